// The identity and the versions of an adapter and its functions, as the firmware reports them.
#pragma once

#include "kova-backend/backend/common/addressing.h"
#include "kova-backend/backend/common/refusals.h"
#include "wire/controller.h"

inline constexpr Reason cannot_get_oem_attributes{KOVA_STATUS_OEM_PARAMS,
                                                  "Failed to obtain OEM attributes. Application internal error "
                                                  "occurred. Please check kova2d.log file for more information."};
inline constexpr Reason cannot_get_attributes{KOVA_STATUS_CNTR_ATTRIBS_FAILED,
                                              "Failed to obtain controller attributes. Application internal error "
                                              "occurred. Please check kova2d.log file for more information."};
inline constexpr Reason cannot_get_additional_attributes{
    KOVA_STATUS_CNTR_ADDITIONAL_ATTRIBS_FAILED,
    "Failed to obtain additional controller attributes. Application internal error occurred. Please check kova2d.log "
    "file for more information."};

KOVA_status_t KOVA_get_cntr_attribs(const Address& to, MGMT_CONTROLLER_ATTRIBUTES& attributes);

// Each takes null for attributes that could not be read. A NIC function then still gets what its driver knows.
KOVA_status_t KOVA_update_cntr_attribs(node* adapter, const MGMT_CONTROLLER_ATTRIBUTES* attributes);
KOVA_status_t KOVA_update_driver_attribs(node* function, const MGMT_CONTROLLER_ATTRIBUTES* attributes);

KOVA_status_t KOVA_update_cntr_additional_attribs(node* adapter);
KOVA_status_t KOVA_update_oem_props(node* adapter);

// The chip family. Failing to tell it is logged in the caller's name.
std::optional<ChipType> logged_tw_type(const char* caller, node* adapter);

// Answers with the cached value if the refresh that gave `status` worked, and logs in the caller's name if not.
KOVA_status_t publish_refreshed(const char* caller, KOVA_status_t status, const node* property, char* value);
