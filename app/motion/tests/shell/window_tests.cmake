# The studio window, shown under Xvfb with real OpenGL. Link tests add a private broker,
# the independent paho robot and the simulated robot.
set(SHELL_WINDOW_TEST_LIBS kolvanto_shell kolvanto_test_studio_app kolvanto_test_studio Qt6::Test)

# kolvanto_add_window_test(name SOURCES ... [TIMEOUT s] [LIBS ...] [STARTS_STUDIO]
#                          [STARTS_ROBOT_SIM])
# STARTS_STUDIO and STARTS_ROBOT_SIM build the program first and pass its path as
# KOLVANTO_MOTION_EXE or ROBOT_SIM_EXE.
function(kolvanto_add_window_test name)
    cmake_parse_arguments(ARG "STARTS_STUDIO;STARTS_ROBOT_SIM" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    kolvanto_add_test(${name} LABEL gui TIMEOUT ${ARG_TIMEOUT}
        SOURCES ${ARG_SOURCES}
        LIBS ${SHELL_WINDOW_TEST_LIBS} ${ARG_LIBS}
        ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
    if(ARG_STARTS_STUDIO)
        target_compile_definitions(${name} PRIVATE
            KOLVANTO_MOTION_EXE="$<TARGET_FILE:kolvanto_motion_app>")
        add_dependencies(${name} kolvanto_motion_app)
    endif()
    if(ARG_STARTS_ROBOT_SIM)
        target_compile_definitions(${name} PRIVATE
            ROBOT_SIM_EXE="$<TARGET_FILE:kolvanto_robot_sim>")
        add_dependencies(${name} kolvanto_robot_sim)
    endif()
endfunction()

kolvanto_add_window_test(shell_window_test
    SOURCES MainWindowConstructionTest.cpp MainWindowEditingTest.cpp MainWindowExportTest.cpp
            DialogReadabilityTest.cpp MainWindowBalanceTest.cpp MainWindowFeasibilityTest.cpp)

kolvanto_add_window_test(shell_window_undo_test
    SOURCES MotionEditorDriver.cpp MotionEditorDriver.h MainWindowUndoTest.cpp)

kolvanto_add_window_test(shell_window_keyframe_edit_test
    SOURCES MotionEditorDriver.cpp MotionEditorDriver.h MainWindowKeyframeEditTest.cpp)

# Files: the File menu, recent files, properties, command-line files (also through the
# program itself) and drops.
kolvanto_add_window_test(shell_window_files_test
    SOURCES MotionEditorDriver.cpp MotionEditorDriver.h MainWindowFilesTest.cpp STARTS_STUDIO)

kolvanto_add_window_test(shell_window_link_test TIMEOUT 600
    SOURCES StudioLinkSupport.cpp StudioLinkSupport.h MainWindowLinkTest.cpp
            MainWindowStreamingTest.cpp MainWindowLinkSafetyTest.cpp MainWindowTeachTest.cpp
    STARTS_ROBOT_SIM)

# The viewer's grounded option, rendered under Xvfb.
kolvanto_add_window_test(shell_window_grounded_test SOURCES MainWindowGroundedViewTest.cpp)

# Copy, paste and mirror of poses through the window.
kolvanto_add_window_test(shell_window_pose_tools_test SOURCES MainWindowPoseToolsTest.cpp)

# Autosave and crash recovery; the crash kills the studio program itself.
kolvanto_add_window_test(shell_window_recovery_test
    SOURCES MainWindowRecoveryTest.cpp STARTS_STUDIO)

# The "Tracking" tab against the simulated robot, its lag checked against the servo model.
kolvanto_add_window_test(shell_window_tracking_test TIMEOUT 600
    SOURCES StudioLinkSupport.cpp StudioLinkSupport.h MainWindowTrackingTest.cpp
    LIBS kolvanto_robot_sim_servo
    STARTS_ROBOT_SIM)

# The physics preview from the window: a run on the worker, the verdict in the status bar.
kolvanto_add_window_test(shell_window_physics_test TIMEOUT 400 SOURCES MainWindowPhysicsTest.cpp)

# Fit to Servo Speed, Fix Balance and the library's verdict badges through the window.
kolvanto_add_window_test(shell_window_fit_test TIMEOUT 600
    SOURCES MotionEditorDriver.cpp MotionEditorDriver.h MainWindowFitTest.cpp)

# Shows: built from library motions, undo and redo, saved, reopened, baked.
kolvanto_add_window_test(shell_window_show_test
    SOURCES MotionEditorDriver.cpp MotionEditorDriver.h MainWindowShowTest.cpp)

# The music track: Add Music, waveform, beats and snapping, and playback through a real audio
# output (the test command starts a sound server with a null sink).
kolvanto_add_window_test(shell_window_music_test TIMEOUT 400 SOURCES MainWindowMusicTest.cpp
    LIBS kolvanto_test_audio)
