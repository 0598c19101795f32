# nrv_folder(<target> <folder> [PRODUCT] [EXCLUDE <regex>] [USES <target>...])
#
# Makes one target of a folder and all below it. Headers are included by their path from the project's root, but the
# root itself is on no include path: each target publishes a directory that holds a link to its own folder alone. An
# include that points the wrong way therefore does not compile.
function(nrv_folder target folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "PRODUCT" "EXCLUDE" "USES")

    set(view "${PROJECT_BINARY_DIR}/include/${target}")
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY "${view}/${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${view}/${folder}" SYMBOLIC)

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    if(arg_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
    endif()

    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${view}")
    target_link_libraries(${target} INTERFACE ${arg_USES})
    if(sources)
        add_library(${target}_objects OBJECT ${sources})
        target_link_libraries(${target}_objects PRIVATE ${target})
        if(arg_PRODUCT)
            target_compile_options(${target}_objects PRIVATE ${NRV_PRODUCT_OPTIONS})
        endif()
    endif()
endfunction()

# Links the code of the named folders into a library or a program.
function(nrv_link_folders target)
    foreach(folder IN LISTS ARGN)
        target_link_libraries(${target} PRIVATE ${folder} $<TARGET_NAME_IF_EXISTS:${folder}_objects>)
    endforeach()
endfunction()
