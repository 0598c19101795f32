# Language level, warnings and sanitizers, for every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${NRV_OUTPUT}/lib")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${NRV_OUTPUT}/bin")
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE}")
endif()

# Designated initialisers that leave the other members zero are how records are filled here.
add_compile_options(-Wall -Wextra -Wshadow -Wformat=2 -Wvla -Werror -Wno-missing-field-initializers)
add_compile_definitions(_FILE_OFFSET_BITS=64)

if(NRV_SANITIZE)
    add_compile_options(-fsanitize=${NRV_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -Og -g1)
    add_link_options(-fsanitize=${NRV_SANITIZE})
    find_program(MOLD mold)
    if(MOLD)
        add_link_options(-fuse-ld=mold)
    endif()
endif()

# How the code of the two deliverables is compiled. Unused types stay in the debug information, so that a debugger
# can show any firmware record. GCC clears all of a union that is initialised through its shorter member; Clang must
# be told to, or a request would carry stack bytes.
set(NRV_PRODUCT_OPTIONS
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-strict-aliasing
    -fvisibility=hidden -fvisibility-inlines-hidden
    $<$<CXX_COMPILER_ID:Clang>:-ftrivial-auto-var-init=zero>
    $<$<CONFIG:RelWithDebInfo>:-fno-eliminate-unused-debug-types>)

# The fuzzer is steered by the paths that an input takes through the product, not through the simulator.
if(NRV_FUZZ)
    list(APPEND NRV_PRODUCT_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# Links a deliverable without the C++ run-time library, exporting only what its version script names.
function(nrv_deliverable target version_script)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
    set_target_properties(${target} PROPERTIES LINK_DEPENDS "${version_script}")
    if(NOT NRV_SANITIZE)
        target_link_options(${target} PRIVATE -nodefaultlibs)
        target_link_libraries(${target} PRIVATE c gcc)
    endif()
endfunction()
