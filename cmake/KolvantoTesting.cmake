# kolvanto_add_test(<name> LABEL <label> SOURCES <files...> LIBS <targets...>
#                   [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value...>])
# One ctest entry per test executable: fixtures that start brokers or servers
# are shared by all cases of one binary instead of being restarted per case.
function(kolvanto_add_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES
        LABELS "${T_LABEL}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "KOLVANTO_SOURCE_DIR=${PROJECT_SOURCE_DIR};KOLVANTO_BINARY_DIR=${PROJECT_BINARY_DIR};${T_ENVIRONMENT}")
    # Window tests share one X display: keys, focus and clicks go to whichever window is
    # active, so two of them at once under `ctest -j` would steal each other's input.
    if(T_LABEL STREQUAL "gui")
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display_input)
    endif()
endfunction()
