// The logical link of a function, which a channel may have down while its port is up.
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/bandwidth.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

constexpr Reason cannot_get_logical_link{
    KOVA_STATUS_LOGICAL_LINK_STATUS,
    "Failed to get LogicalLinkStatus.Please check kova2d.log file for more information."};

constexpr CodeName link_states[] = {{0, "Down"}, {1, "Up"}};

// A state that has no name leaves the property as it was.
KOVA_status_t get_logical_link_status(node* property, Driver driver)
{
    uint8_t state = 0;
    if (driver == Driver::iscsi) {
        LINK_STATUS_QUERY_PARAMS_V1 link{};
        if (ioctl_get_link_status_v1(iscsi_address(property), link) != KOVA_STATUS_SUCCESS)
            return fail(cannot_get_logical_link);
        state = link.response.logical_link_status;
        LOG_PLAIN(log_info, "LogicalLinkStatus = %d\n", state);
    } else {
        const std::optional<nrvnet_mgmtDrvInfo> info = read_driver_info(__func__, get_port_number(property));
        if (!info)
            return KOVA_STATUS_FAILURE;
        state = info->logical_link_status;
    }
    return set_cached(property, name_for(link_states, state, cached_value(property)));
}

} // namespace

KOVA_status_t handle_nic_logical_link_status(node* property, char* value, int)
{
    return publish_after(get_logical_link_status(property, Driver::nic), property, value);
}

KOVA_status_t handle_logical_link_status(node* property, char* value, int)
{
    return publish_after(get_logical_link_status(property, Driver::iscsi), property, value);
}
