// The operations of the software-initiator mode. OPEN_ISCSI_DRIVER_LOADED, which selects that mode, is never set on
// this platform, so they do nothing and have no caller.
#include "kova_api.h"

// clang-format off
#define IDLE_OPERATION(name) KOVA_status_t name() { return KOVA_STATUS_SUCCESS; }
#define IDLE_BUILDER(name) void* name() { return nullptr; }

IDLE_BUILDER(KOVA_op_setup_connection)
IDLE_BUILDER(KOVA_op_setup_session)
IDLE_OPERATION(KOVA_add_open_iscsi_target)
IDLE_OPERATION(KOVA_delete_open_iscsi_target)
IDLE_OPERATION(KOVA_convert_mac)
IDLE_OPERATION(KOVA_get_iscsi_iface)
IDLE_OPERATION(KOVA_delete_open_iscsi_tpg)
IDLE_OPERATION(KOVA_op_iscsi_login)
IDLE_OPERATION(KOVA_discover_op_targets)
IDLE_OPERATION(KOVA_list_op_iscsi_targets)
IDLE_OPERATION(KOVA_list_op_sessions_luns)
IDLE_OPERATION(KOVA_op_iscsi_logout)
IDLE_OPERATION(KOVA_op_get_all_luns)
IDLE_OPERATION(KOVA_op_configure_chap)
IDLE_OPERATION(KOVA_op_delete_chap)
IDLE_OPERATION(KOVA_get_BlockSize)
IDLE_OPERATION(KOVA_get_LUNSize)
IDLE_OPERATION(delete_op_iscsi_STP)
IDLE_OPERATION(KOVA_op_add_sendtaregtportal)
IDLE_OPERATION(KOVA_op_get_lun_props)
IDLE_OPERATION(KOVA_discover_isns_targets)
IDLE_OPERATION(delete_op_iscsi_isns)
IDLE_OPERATION(KOVA_op_add_isns)
IDLE_OPERATION(KOVA_get_all_op_isns)
IDLE_OPERATION(KOVA_op_iscsi_check_session)
IDLE_OPERATION(KOVA_op_get_session_attribs)
IDLE_OPERATION(KOVA_op_get_session_details)
IDLE_OPERATION(KOVA_op_set_session_connection_login_options)
IDLE_OPERATION(KOVA_op_set_intr_name)
IDLE_OPERATION(KOVA_op_refresh_session_attribs)
IDLE_OPERATION(KOVA_op_get_isid)
