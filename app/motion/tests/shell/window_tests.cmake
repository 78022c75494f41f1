# The studio window, shown under Xvfb with real OpenGL. The link test adds a private
# broker, the independent paho robot and the simulated robot.
set(SHELL_WINDOW_TEST_LIBS kolvanto_shell kolvanto_test_studio_app kolvanto_test_studio Qt6::Test)

kolvanto_add_test(shell_window_test LABEL gui TIMEOUT 300
    SOURCES MainWindowConstructionTest.cpp MainWindowEditingTest.cpp MainWindowExportTest.cpp
            DialogReadabilityTest.cpp MainWindowBalanceTest.cpp MainWindowFeasibilityTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)

kolvanto_add_test(shell_window_undo_test LABEL gui TIMEOUT 300
    SOURCES MotionEditorDriver.cpp MotionEditorDriver.h MainWindowUndoTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)

kolvanto_add_test(shell_window_keyframe_edit_test LABEL gui TIMEOUT 300
    SOURCES MotionEditorDriver.cpp MotionEditorDriver.h MainWindowKeyframeEditTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)

# Files: the File menu, recent files, properties, command-line files (also through the
# program itself) and drops.
kolvanto_add_test(shell_window_files_test LABEL gui TIMEOUT 300
    SOURCES MainWindowFilesTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
target_compile_definitions(shell_window_files_test PRIVATE
    KOLVANTO_MOTION_EXE="$<TARGET_FILE:kolvanto_motion_app>")
add_dependencies(shell_window_files_test kolvanto_motion_app)

kolvanto_add_test(shell_window_link_test LABEL gui TIMEOUT 600
    SOURCES StudioLinkSupport.cpp StudioLinkSupport.h MainWindowLinkTest.cpp
            MainWindowStreamingTest.cpp MainWindowLinkSafetyTest.cpp MainWindowTeachTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
target_compile_definitions(shell_window_link_test PRIVATE
    ROBOT_SIM_EXE="$<TARGET_FILE:kolvanto_robot_sim>")
add_dependencies(shell_window_link_test kolvanto_robot_sim)

# The viewer's grounded option, rendered under Xvfb.
kolvanto_add_test(shell_window_grounded_test LABEL gui TIMEOUT 300
    SOURCES MainWindowGroundedViewTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)

# Copy, paste and mirror of poses through the window.
kolvanto_add_test(shell_window_pose_tools_test LABEL gui TIMEOUT 300
    SOURCES MainWindowPoseToolsTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)

# Autosave and crash recovery; the crash kills the studio program itself.
kolvanto_add_test(shell_window_recovery_test LABEL gui TIMEOUT 300
    SOURCES MainWindowRecoveryTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
target_compile_definitions(shell_window_recovery_test PRIVATE
    KOLVANTO_MOTION_EXE="$<TARGET_FILE:kolvanto_motion_app>")
add_dependencies(shell_window_recovery_test kolvanto_motion_app)

# The "Tracking" tab against the simulated robot, its lag checked against the servo model.
kolvanto_add_test(shell_window_tracking_test LABEL gui TIMEOUT 600
    SOURCES StudioLinkSupport.cpp StudioLinkSupport.h MainWindowTrackingTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS} kolvanto_robot_sim_servo
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
target_compile_definitions(shell_window_tracking_test PRIVATE
    ROBOT_SIM_EXE="$<TARGET_FILE:kolvanto_robot_sim>")
add_dependencies(shell_window_tracking_test kolvanto_robot_sim)

# The physics preview from the window: a run on the worker, the verdict in the status bar.
kolvanto_add_test(shell_window_physics_test LABEL gui TIMEOUT 400
    SOURCES MainWindowPhysicsTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)

# The music track: Add Music, waveform, beats and snapping, and playback through a real audio
# output (the test command starts a sound server with a null sink).
kolvanto_add_test(shell_window_music_test LABEL gui TIMEOUT 400
    SOURCES MainWindowMusicTest.cpp
    LIBS ${SHELL_WINDOW_TEST_LIBS}
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
