#include "kova-backend/backend/config/mac_addresses.h"

#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/nic_functions.h"

KOVA_status_t handle_NICPhysicalHBA_MACAddress(node* property, char* value, int operation)
{
    if (operation == op_set)
        return KOVA_set_nic_macaddress();
    if (KOVA_get_nic_macaddress(property->parent) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return publish_cached(property, value);
}
