# nrvnet, and the simulated host that loads it.

find_package(Threads REQUIRED)

nrv_folder(platform_kernel platform/kernel USES platform_api platform_link Threads::Threads ${CMAKE_DL_LIBS})
nrv_folder(sim sim EXCLUDE "/sim/(nrvsim|libiscsi)/" USES wire platform_kernel)
nrv_folder(driver nrvnet PRODUCT USES wire platform_api)

# The module is unloaded and loaded again, which a symbol of the "unique" kind would prevent.
target_compile_options(driver_objects PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
# A kernel resolves a module's calls at load, so they need no stubs.
target_compile_options(driver_objects PRIVATE -fno-plt)
add_library(nrvnet MODULE)
set_target_properties(nrvnet PROPERTIES PREFIX "")
nrv_link_folders(nrvnet driver)
nrv_deliverable(nrvnet "${PROJECT_SOURCE_DIR}/nrvnet/nrvnet.map")

nrv_folder(nrvsim_program sim/nrvsim USES sim)
add_executable(nrvsim)
nrv_link_folders(nrvsim nrvsim_program sim platform_kernel platform_link)
# The module finds the platform's calls in the program that loads it.
set_target_properties(nrvsim PROPERTIES ENABLE_EXPORTS ON)
