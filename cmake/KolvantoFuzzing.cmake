# Fuzz builds (clang). scripts/fuzz.sh builds the `fuzzers` target only: the studio and
# the tools do not need to be built to fuzz the readers they share.
add_custom_target(fuzzers)

# Undefined behaviour ends the run like a crash, so a fuzzer reports it with its input
# instead of printing a warning and going on.
set(KOLVANTO_FUZZ_SANITIZE_FLAGS -fno-sanitize-recover=undefined)

# kolvanto_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(kolvanto_add_fuzzer name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
        ${KOLVANTO_FUZZ_SANITIZE_FLAGS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_dependencies(fuzzers ${name})
endfunction()

# kolvanto_instrument_for_fuzzing(<library>...): the library's own code carries coverage
# and sanitizer instrumentation so a fuzzer explores it well; whatever links it also links
# the sanitizer runtimes, so every other target of the fuzz build still links.
function(kolvanto_instrument_for_fuzzing)
    foreach(library ${ARGN})
        target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
            ${KOLVANTO_FUZZ_SANITIZE_FLAGS})
        target_link_options(${library} INTERFACE -fsanitize=address,undefined)
    endforeach()
endfunction()
