// A port's DCBX configuration: the one firmware record behind its PFC, priority-group, application and QCN settings.
// It is read in the administrator's, the peer's or the operational view, and changed by writing the first one back.
#pragma once

#include "kova-backend/backend/common/handler.h"
#include "wire/dcb.h"

inline constexpr char priority_group_class[] = "PG";
inline constexpr char application_tlv_class[] = "ApplicationTLV";

inline constexpr Reason cannot_get_dcbx{KOVA_STATUS_GET_DCBX_FAILED,
                                        "Cannot obtain DCBX properties. Application internal error occurred. Please "
                                        "check kova2d.log file for more information."};
inline constexpr Reason cannot_set_dcbx{KOVA_STATUS_SET_DCBX_FAILED,
                                        "Cannot set DCBX properites. Application internal error occurred. Please check "
                                        "kova2d.log file for more information."};

// Older firmware knows only the basic layout. Read in that one, the QCN fields are 0, and a write leaves QCN alone.
enum class DcbxLayout { basic, with_qcn };

// The view that a setting group, or an instance in one, shows. Any other group shows the operational one.
DcbxView dcbx_view_of(const node* group);

// Both go to the port at or above the node, and neither logs a failure nor gives a reason for it.
KOVA_status_t read_dcbx(node* n, DcbxView view, DcbxLayout layout, DcbxConfig& config);
KOVA_status_t write_dcbx(node* n, DcbxLayout layout, const DcbxConfig& config);

// The same with the usual log line, in the caller's name, and the usual reason.
KOVA_status_t fetch_dcbx(const char* caller, node* n, DcbxView view, DcbxConfig& config);
KOVA_status_t store_dcbx(const char* caller, node* n, DcbxLayout layout, const DcbxConfig& config);

// Shows a feature's state word in those of the flag properties that the setting group has.
void show_feature_state(node* setting, uint32_t state);

// The word with the flag that the property stands for set to "Yes" or "No". A property that is no flag changes nothing.
uint32_t with_feature_flag(uint32_t state, const node* property, std::string_view value);

// Clients see priorities as a bit each, where the firmware has a byte each.
uint8_t priority_bitmap(const uint8_t (&priorities)[dcbx_priorities]);
void set_priorities(uint8_t (&priorities)[dcbx_priorities], uint32_t bitmap);

// The priorities that belong to a priority group, and moving some into one.
uint8_t members_of(const DcbxConfig& config, int priority_group);
void move_priorities(DcbxConfig& config, uint32_t bitmap, int priority_group);

Value dcbx_hex(uint32_t number);

// A number whose prefix gives its base; an empty text is 0. Without a result the last status, which starts with
// `label`, says so.
std::optional<uint32_t> parse_dcbx_number(const char* text, const char* label = "");
