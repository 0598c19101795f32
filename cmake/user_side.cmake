# libnrvima, and the platform's user-space library that it runs on.

nrv_folder(platform_user platform/user USES platform_api platform_link)

add_library(kova_api INTERFACE)
target_include_directories(kova_api INTERFACE kova/include)

nrv_folder(kova kova PRODUCT USES kova_api platform_api)
nrv_folder(kova_linux kova-backend/linux PRODUCT USES kova wire z)
nrv_folder(kova_ioctl kova-backend/ioctlinterface PRODUCT USES kova_linux)
nrv_folder(kova_schema kova-backend/hm_data PRODUCT USES kova)
nrv_folder(kova_handlers kova-backend/backend PRODUCT USES kova_ioctl kova_schema)
nrv_folder(ima ima PRODUCT USES kova_api platform_api)
set(NRV_LIBRARY_FOLDERS kova kova_linux kova_ioctl kova_schema kova_handlers ima)

# The tests link these folders themselves.
if(NOT NRV_TESTS)
    add_library(vmkuser SHARED)
    nrv_link_folders(vmkuser platform_user platform_link)

    add_library(nrvima SHARED)
    nrv_link_folders(nrvima ${NRV_LIBRARY_FOLDERS})
    target_link_libraries(nrvima PRIVATE vmkuser)
    target_link_options(nrvima PRIVATE LINKER:--no-undefined)
    set_target_properties(nrvima PROPERTIES INSTALL_RPATH $ORIGIN BUILD_WITH_INSTALL_RPATH ON)
    nrv_deliverable(nrvima "${PROJECT_SOURCE_DIR}/ima/libnrvima.map")

    add_subdirectory(examples)
    add_subdirectory(tests/clients)
endif()
