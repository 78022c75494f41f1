# Export for offline playback: the three formats against the player, the generated C
# header through the C and C++ compilers, and the command-line tool.
kolvanto_add_test(motion_export_test LABEL unit
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/MotionExporterTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MotionExportToolTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ExportTestSupport.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ExportTestSupport.h
    LIBS kolvanto_motion_layer kolvanto_link motion_library_test_support kolvanto_test_core_app
         kolvanto_test_resources
    TIMEOUT 240)
add_dependencies(motion_export_test kolvanto_motion_export)
target_compile_definitions(motion_export_test PRIVATE
    KOLVANTO_MOTION_EXPORT_EXE="$<TARGET_FILE:kolvanto_motion_export>"
    KOLVANTO_C_COMPILER="${CMAKE_C_COMPILER}"
    KOLVANTO_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
