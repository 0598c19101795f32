// The table that gives each firmware status its meaning in the library.
#include "kova-backend/ioctlinterface/status_mapping.h"

#include "kova/last_status.h"
#include "wire/opcodes.h"

namespace {

constexpr uint32_t any = UINT32_MAX;

// Stands for FW_STATUS_ILLEGAL_REQUEST too: after either, the additional status tells the reason.
constexpr uint32_t failed = FW_STATUS_FAILED;

struct Response {
    uint32_t status;
    uint32_t additional_status = any;
    uint32_t opcode = any;
};

struct Mapping {
    Response when;
    KOVA_status_t result;
    KOVA_status_t last_status = KOVA_STATUS_SUCCESS;
    const char* message = nullptr;
};

// The first row that matches holds. A row with an opcode also holds for that number in every other subsystem, and
// callers rely on that. A DHCP failure counts as success on purpose: it only leaves its message.
constexpr Mapping mappings[] = {
    {{FW_STATUS_SUCCESS}, KOVA_STATUS_SUCCESS},
    {{FW_STATUS_ILLEGAL_FIELD, any, op::common::set_link_speed.number}, KOVA_STATUS_SET_PORTSPEED_NOT_SUPPORTED},
    {{FW_STATUS_INSUFFICIENT_BUFFER}, KOVA_STATUS_INSUFFICIENT_BUFFER},
    {{FW_STATUS_UNAUTHORIZED, FW_DETAIL_NONE},
     KOVA_STATUS_NOT_SUPPORTED_FOR_VF,
     KOVA_STATUS_NOT_SUPPORTED_FOR_VF,
     "IOCTL is not supported for the VF at all."},
    {{FW_STATUS_UNAUTHORIZED, FW_DETAIL_INSUFFICIENT_PRIVILEGE},
     KOVA_STATUS_INSUFFICIENT_PRIVILEGE,
     KOVA_STATUS_INSUFFICIENT_PRIVILEGE,
     "IOCTL is not supported with the current privilege level."},
    {{FW_STATUS_UNAUTHORIZED}, KOVA_STATUS_UNKNOWN_ERROR},
    {{FW_STATUS_TOO_MANY_TARGETS, any, op::iscsi_initiator::login.number},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_TGTTBL_FULL,
     "The Target count exceeded the configured maximum limit."},
    {{FW_STATUS_RESET_PENDING, any, op::common::set_factory_profile_config.number}, KOVA_STATUS_REBOOT_REQUIRED},
    {{FW_STATUS_RESET_PENDING}, KOVA_STATUS_UNKNOWN_ERROR},
    {{FW_STATUS_INVALID_SESSION, any, op::iscsi_initiator::logout.number}, KOVA_STATUS_SUCCESS},
    {{FW_STATUS_INVALID_SESSION, any, op::iscsi_initiator::delete_persistent_login.number}, KOVA_STATUS_SUCCESS},
    {{FW_STATUS_INVALID_SESSION}, KOVA_STATUS_INVALID_SESSION_ID},
    {{FW_STATUS_REBOOT_REQUIRED}, KOVA_STATUS_REBOOT_REQUIRED},
    {{FW_STATUS_NO_IP_CONFIGURATION, FW_DETAIL_NONE},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_IPADDRESS_NOT_SET,
     "The Tidewell iSCSI initiator TCP/IP settings are not configured. Please configure the TCP/IP settings before "
     "issuing this command."},
    {{FW_STATUS_NO_IP_CONFIGURATION}, KOVA_STATUS_UNKNOWN_ERROR},
    {{FW_STATUS_IO_PENDING},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_TARGET_BUSY,
     "The target logout request did not complete because IOs were pending. Please quiesce IO to the device and "
     "re-attempt the logout."},
    {{FW_STATUS_NOT_SUPPORTED, FW_DETAIL_BEACON_ALREADY_ACTIVE, op::common::set_beacon.number},
     KOVA_STATUS_BEACON_OPERATION_ALREADY_ACTIVE},
    {{FW_STATUS_NOT_SUPPORTED, any, op::phy_diagnostics::get_statistics.number}, KOVA_STATUS_NOT_SUPPORTED},
    {{FW_STATUS_NOT_SUPPORTED, any, op::phy_diagnostics::get_nvp.number}, KOVA_STATUS_NOT_SUPPORTED},
    {{FW_STATUS_NOT_SUPPORTED, any, op::common::set_beacon.number}, KOVA_STATUS_NOT_SUPPORTED},
    {{FW_STATUS_NOT_SUPPORTED, any, op::common::get_beacon_state.number}, KOVA_STATUS_NOT_SUPPORTED},
    {{FW_STATUS_NOT_SUPPORTED, any, op::common::read_transceiver.number}, KOVA_STATUS_NOT_SUPPORTED},
    {{FW_STATUS_NOT_SUPPORTED},
     KOVA_STATUS_NOT_SUPPORTED,
     KOVA_STATUS_NOT_SUPPORTED,
     "This Operation is not supported."},

    {{failed, FW_DETAIL_NONE}, KOVA_STATUS_INTERNAL_ERROR},
    {{failed, FW_DETAIL_SESSIONS_ACTIVE},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_ERASE_CONFIG_FAILED,
     "Active session(s) present. Please log out of all sessions before clearing configuration. For systems booting "
     "from an iSCSI target, configuration can only be cleared using the iSCSI Brixel Utility."},
    {{failed, FW_DETAIL_SESSION_ALREADY_OPEN},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_SESSION_ALREADY_EXISTS,
     "Session already opened."},
    {{failed, FW_DETAIL_SESSION_CLOSED},
     KOVA_STATUS_SESSION_ALREADY_CLOSED,
     KOVA_STATUS_SESSION_ALREADY_CLOSED,
     "Failed to get session related info, because session is in closed state."},
    {{failed, FW_DETAIL_HOST_UNREACHABLE, op::iscsi_common::set_discovery_parameters.number},
     KOVA_STATUS_DEST_HOST_UNREACHABLE},
    {{failed, FW_DETAIL_HOST_UNREACHABLE},
     KOVA_STATUS_DEST_HOST_UNREACHABLE,
     KOVA_STATUS_DEST_HOST_UNREACHABLE,
     "Destination host not reachable. Please check cable and network connections and make sure IP address is valid. "
     "For more information, see Troubleshooting section in Tidewell documentation."},
    {{failed, FW_DETAIL_TCP_CONNECT_FAILED},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_CONNECTION_FAILED,
     "TCP Connect Failure. Please make sure that the target is enabled and operational."},
    {{failed, FW_DETAIL_INSUFFICIENT_RESOURCES}, KOVA_STATUS_EXCEED_ROUTE_ENTRIES},
    {{failed, FW_DETAIL_LINK_DOWN},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_LINK_DOWN,
     "The Link Status is Down. Please check the cable."},
    {{failed, FW_DETAIL_DHCP_FAILED},
     KOVA_STATUS_SUCCESS,
     KOVA_STATUS_DHCP_ERROR,
     "An error occurred changing the DHCP setting. Please check the configuration on the network and the DHCP server."},
    {{failed, FW_DETAIL_INVALID_OPCODE}, KOVA_STATUS_INVALID_OPCODE},
    {{failed, FW_DETAIL_INITIATOR_ERROR},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_INITIATOR_ERROR,
     "Initiator error. Please make sure your initiator is configured and enabled at the target."},
    {{failed, FW_DETAIL_AUTHENTICATION_FAILED, op::iscsi_initiator::login.number}, KOVA_STATUS_AUTHENTICATION_FAILURE},
    {{failed, FW_DETAIL_AUTHENTICATION_FAILED, op::iscsi_initiator::add_persistent_login.number},
     KOVA_STATUS_AUTHENTICATION_FAILURE},
    {{failed, FW_DETAIL_AUTHENTICATION_FAILED},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_AUTHENTICATION_FAILURE,
     "Authentication failure. Please make sure your initiator is properly enabled for authentication at the target."},
    {{failed, FW_DETAIL_AUTHORIZATION_FAILED},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_AUTHORIZATION_FAILURE,
     "Authorization failure. Please make sure you are using the correct CHAP username and secret."},
    {{failed, FW_DETAIL_TARGET_NOT_FOUND},
     KOVA_STATUS_LOGIN_NOT_FOUND,
     KOVA_STATUS_LOGIN_NOT_FOUND,
     "The requested target does not exist at this address."},
    {{failed, FW_DETAIL_SERVICE_UNAVAILABLE},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_LOGIN_SERVICE_UNAVAILABLE,
     "Login Service not available. Please make sure that the target is operational."},
    {{failed, FW_DETAIL_SECRETS_EQUAL},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_SAME_CHAP_SECRET,
     "Initiator CHAP secret is same as target CHAP secret. Please set a different initiator CHAP secret from the "
     "target CHAP secret."},
    {{failed, FW_DETAIL_INVALID_SECRET_LENGTH},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_INVALID_SECRET_LENGTH,
     "Invalid Secret Length. Please make sure that the secret is over 12 characters and less than 16 characters in "
     "length."},
    {{failed, FW_DETAIL_INVALID_REQUEST, op::common::set_link_speed.number}, KOVA_STATUS_SET_PORTSPEED_NOT_SUPPORTED},
    {{failed, FW_DETAIL_INVALID_REQUEST, op::common::query_mac.number}, KOVA_STATUS_INVALID_OPCODE},
    {{failed, FW_DETAIL_INVALID_REQUEST}, KOVA_STATUS_INVALID_REQUEST},
    {{failed, FW_DETAIL_FLASH_CRC_MISMATCH},
     KOVA_STATUS_FAILURE,
     KOVA_STATUS_CRC_MISMATCH,
     "Unable to flash the firmware image as there is a CRC mismatch."},
    {{failed, FW_DETAIL_UNKNOWN_PERSONALITY}, KOVA_STATUS_PERSONALITY_NOT_SUPPORTED},
    {{failed, FW_DETAIL_PERSONALITY_NOT_SUPPORTED}, KOVA_STATUS_PERSONALITY_NOT_SUPPORTED},
    {{failed, FW_DETAIL_LOOPBACK_NOT_SUPPORTED},
     KOVA_STATUS_LOOPBACK_MODE_NOT_SUPPORTED,
     KOVA_STATUS_LOOPBACK_MODE_NOT_SUPPORTED,
     "This LoopBack type is not supported on this Tidewell controller."},
    {{failed, FW_DETAIL_ALREADY_IN_LOOPBACK},
     KOVA_STATUS_LOOPBACK_MODE_ALREADY_IN_LOOPBACK,
     KOVA_STATUS_LOOPBACK_MODE_ALREADY_IN_LOOPBACK,
     "The given port is already in loopback state, only after exiting this loopback mode, a new loopback type can be "
     "applied."},
    {{failed, FW_DETAIL_LOOPBACK_NOT_SET}, KOVA_STATUS_LOOPBACK_MODE_NOT_SET},
    {{failed, FW_DETAIL_NO_TRANSCEIVER}, KOVA_STATUS_LOOPBACK_MODE_NO_MODULE},
    {{failed, FW_DETAIL_DIGEST_REJECTED}, KOVA_STATUS_LOGIN_DIGEST_ERROR},
    {{failed, FW_DETAIL_QMX_ENABLED}, KOVA_STATUS_QMX_ENABLED},
    {{failed, FW_DETAIL_UNSUPPORTED_VERSION, op::common::query_mac.number}, KOVA_STATUS_INVALID_OPCODE},
    {{failed, FW_DETAIL_INCOMPATIBLE_IMAGE}, KOVA_STATUS_INCOMPATIBLE_IMAGE},
    {{failed}, KOVA_STATUS_UNKNOWN_ERROR},
};

bool matches(const Response& pattern, const Response& response)
{
    return pattern.status == response.status &&
           (pattern.additional_status == any || pattern.additional_status == response.additional_status) &&
           (pattern.opcode == any || pattern.opcode == response.opcode);
}

} // namespace

KOVA_status_t KovaStatusFromIOCTLResponse(uint32_t status, uint32_t additional_status, uint8_t opcode)
{
    const Response response{status == FW_STATUS_ILLEGAL_REQUEST ? failed : status, additional_status, opcode};
    for (const Mapping& mapping : mappings) {
        if (!matches(mapping.when, response))
            continue;
        if (mapping.message)
            kova_set_last_status(mapping.last_status, mapping.message);
        return mapping.result;
    }
    return KOVA_STATUS_FAILURE;
}
