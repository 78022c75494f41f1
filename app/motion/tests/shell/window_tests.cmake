# The studio window, shown under Xvfb with real OpenGL. The link test adds a private
# broker, the independent paho robot and the simulated robot.
set(SHELL_WINDOW_TEST_LIBS kolvanto_shell kolvanto_test_studio_app kolvanto_test_studio Qt6::Test)

kolvanto_add_test(shell_window_test LABEL gui TIMEOUT 300
    SOURCES MainWindowConstructionTest.cpp MainWindowEditingTest.cpp MainWindowExportTest.cpp
            DialogReadabilityTest.cpp MainWindowBalanceTest.cpp MainWindowFeasibilityTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)

kolvanto_add_test(shell_window_undo_test LABEL gui TIMEOUT 300
    SOURCES MainWindowUndoTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)

kolvanto_add_test(shell_window_link_test LABEL gui TIMEOUT 600
    SOURCES StudioLinkSupport.cpp StudioLinkSupport.h MainWindowLinkTest.cpp
            MainWindowStreamingTest.cpp MainWindowLinkSafetyTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
target_compile_definitions(shell_window_link_test PRIVATE
    ROBOT_SIM_EXE="$<TARGET_FILE:kolvanto_robot_sim>")
add_dependencies(shell_window_link_test kolvanto_robot_sim)

# The "Tracking" tab against the simulated robot, its lag checked against the servo model.
kolvanto_add_test(shell_window_tracking_test LABEL gui TIMEOUT 600
    SOURCES StudioLinkSupport.cpp StudioLinkSupport.h MainWindowTrackingTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS} kolvanto_robot_sim_servo
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
target_compile_definitions(shell_window_tracking_test PRIVATE
    ROBOT_SIM_EXE="$<TARGET_FILE:kolvanto_robot_sim>")
add_dependencies(shell_window_tracking_test kolvanto_robot_sim)
