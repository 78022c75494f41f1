# Update dialog and the window's update integration, against a real HTTPS server on
# loopback and a small installed program that the update really replaces.
set(UPDATE_TEST_LIBS kolvanto_shell kolvanto_test_gui_app kolvanto_test_widgets Qt6::Widgets)

kolvanto_add_test(shell_update_dialog_tests LABEL gui
    SOURCES UpdateTestSupport.h SelfUpdateDialogRenderTest.cpp SelfUpdateDialogControllerTest.cpp
            SelfUpdateDialogScreenshotTest.cpp
    LIBS ${UPDATE_TEST_LIBS}
    TIMEOUT 120)

kolvanto_add_test(shell_update_window_tests LABEL gui
    SOURCES UpdateTestSupport.h MainWindowUpdateTest.cpp
    LIBS ${UPDATE_TEST_LIBS} kolvanto_test_resources selfupdate_test_support
    TIMEOUT 240
    ENVIRONMENT LIBGL_ALWAYS_SOFTWARE=1)
target_compile_definitions(shell_update_window_tests PRIVATE
    MARKER_APP_V1="$<TARGET_FILE:selfupdate_marker_app_1_0_0>"
    MARKER_APP_V2="$<TARGET_FILE:selfupdate_marker_app_2_0_0>")
add_dependencies(shell_update_window_tests
    selfupdate_marker_app_1_0_0 selfupdate_marker_app_2_0_0)
target_compile_definitions(shell_update_dialog_tests PRIVATE
    SHELL_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../data/shell")
