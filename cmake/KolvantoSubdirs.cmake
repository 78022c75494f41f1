# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt, so a new
# benchmark, fuzzer or tool is picked up without editing a list.
function(kolvanto_add_child_folders)
    file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(dir ${children})
        if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()
