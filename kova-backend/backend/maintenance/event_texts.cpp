#include "kova-backend/backend/maintenance/event_texts.h"

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/backend/common/values.h"
#include "wire/events.h"

namespace {

// Each is a format that takes as many of an entry's five numbers as it names.
constexpr CodeName tw_event_desc[] = {
    {GEN_LOG_FIRMWARE_LOAD_SUCCESS, "Management firmware load successful"},
    {GEN_LOG_OUT_OF_PREALLOC_RESOURES, "Management firmware out of pre allocated resources"},
    {GEN_LOG_OUT_OF_DYNAMIC_MEMORY, "Management firmware out of dynamic memory"},
    {GEN_LOG_INVALID_IRB, "Invalid IRB:%x"},
    {GEN_LOG_INVALID_CIB, "Invalid CIB:%x"},
    {IOCTL_LOG_IOCTL_TIMEOUT, "Ioctl with page code:%x timed out, IRB:%x"},
    {IOCTL_LOG_SESSION_RECOVERY, "Session with session_id:%x is in recovery"},
    {IOCTL_LOG_IOCTL_FAILED, "Ioctl failed: page code:%x, subsystem:%x, IRB:%x, status:%x, addnl status:%x"},
    {CFG_LOG_CRC_MISMATCH, "CRC mismatch stored:%x, calc:%x"},
    {CFG_LOG_FLASH_ERASED, "Configuration area in flash erased"},
    {CFG_LOG_MULTIPLE_SPARE, "Multiple spare sector"},
    {CFG_LOG_MISSING_SPARE, "Missing spare sector"},
    {CFG_LOG_INVALID_SECTOR, "Invalid Sector #:%x"},
    {CFG_LOG_INVALID_STATE, "Invalid State #:%x"},
    {CFG_LOG_INVALID_ENTRY, "Invalid Entry"},
    {CFG_LOG_SESSION_COUNT_MISMATCH, "Session count mismatch Error stored:%x, calculated:%x"},
    {CFG_LOG_INITIALIZED, "Config Data Initialized"},
    {ISNS_LOG_INIT_ERR, "ISNS initialization error"},
    {ISNS_LOG_RESUME_FAILED, "ISNS resume failed"},
    {ISNS_LOG_TERM_ERR, "ISNS terminate failed"},
    {ISNS_LOG_SERVER_ADD_ERR, "Server add failed ip address:%x"},
    {ISNS_LOG_INIT_DONE, "Initialization Success"},
    {ISCSI_LOG_TGT_REDIRECTED, "Target redirected to new portal ip Address:%x, port:%x"},
    {ISCSI_LOG_INI_ERR, "Initiator Error in Login Response Status Class:%x, Status Detail:%x"},
    {ISCSI_LOG_TGT_ERR, "Target Error in Login Response Status Class:%x, Status Detail:%x"},
    {ISCSI_LOG_CHECK_CONDITION, "Check Condition received from target for SCSI CMD opcode:%x"},
    {ISCSI_LOG_CHAP_FAILED, "CHAP Negotiation Failed for Target Ip Address:%x, port:%x"},
    {ISCSI_LOG_PDU_FORMAT_ERR, "ISCSI PDU Format Error for session id:%x"},
    {ISCSI_LOG_CONNECTION_CLOSED, "Connection closed unexpectedly for session id:%x"},
    {ISCSI_LOG_PROTOCOL_ERR, "iSCSI Protocol Error, Connection Reset"},
    {ISCSI_LOG_CMD_NOT_FOUND, "No reference to this command:%x"},
    {SLP_LOG_INVALID_REQ, "Invalid URL in SLP request"},
    {SLP_LOG_REG_FAILED, "SLP Registration failed, error code:%x"},
    {SLP_LOG_DREG_FAILED, "SLP DeRegistration failed, error code:%x"},
    {SLP_LOG_FIND_ATTR_FAILED, "SLP FindAttr command failed, error code:%x"},
    {SLP_LOG_FIND_SRVS_FAILED, "SLP FindSrvs command failed, error code:%x"},
    {RTOS_LOG_TASK_CREATE_ERR, "Nucleus failed to create Task"},
    {RTOS_LOG_QUEUE_CREATE_ERR, "Nucleus failed to create Queue"},
    {RTOS_LOG_QUEUE_SEND_ERR, "Send message to queue failed"},
    {RTOS_LOG_QUEUE_RECV_ERR, "Receive message from queue failed"},
    // These two read against their names. Clients know them by these texts.
    {NETDRVR_LOG_LINKUP_STATE, "Ethernet link is down on Port :%d"},
    {NETDRVR_LOG_LINKDOWN_STATE, "Ethernet link is up on Port :%d"},
    {NETDRVR_LOG_OUT_OF_NET_BUFFER, "No more NET Buffer"},
    {NUNET_LOG_DHCP_RENEW_NAK, "DHCP Renew request was NAK'd; But, continue to use current IP"},
    {NUNET_LOG_DHCP_LEASE_OUT, "DHCP IP Lease expired; But, continue to use current IP"},
    {NUNET_LOG_FAILOVER_SUCCESS, "Port failover to %d success"},
    {NUNET_LOG_FAILOVER_FAILED, "Port failover to %d failed"},
    {NUNET_LOG_FAILOVER_INFO, "Port failover info: 0x%x %d %d %d"},
    {IPSEC_LOG_XML_LOADED, "Tidesec: XML Loaded: %d bytes"},
    {IPSEC_LOG_POLICY_LOADED, "Tidesec: Policy rules loaded"},
    {IPSEC_LOG_POLICY_FAIL, "Tidesec: Reconfiguration failed"},
    {IPSEC_LOG_XML_EK_QUERY, "Tidesec: XML: Could not query EK providers"},
    {IPSEC_LOG_XML_IKE_ALGORITHM, "Tidesec: XML: Unknown IKE algorithm"},
    {IPSEC_LOG_XML_TRANSFORM_OPTION, "Tidesec: XML: Unsupported transform option"},
    {IPSEC_LOG_XML_TRANSFORM_FLAG, "Tidesec: XML: Unknown transform flag"},
    {IPSEC_LOG_XML_TUNNEL_CREATE, "Tidesec: XML: Could not create tunnel object"},
    {IPSEC_LOG_XML_TUNNEL_ALLOCATE, "Tidesec: XML: Could not allocate tunnel object"},
    {IPSEC_LOG_XML_UNKNOWN_ALGORITHM, "Tidesec: XML: Unknown algorithm"},
    {IPSEC_LOG_XML_ALGORITHM_PROPERTIES, "Tidesec: XML: Could not set algorithm properties"},
    {IPSEC_LOG_XML_POLICY_RULE, "Tidesec: XML: Could not create policy rule"},
    {IPSEC_LOG_XML_IKE_GROUP, "Tidesec: XML: Invalid IKE group specified"},
    {IPSEC_LOG_P1_COMPLETE_3, "Tidesec: Diffie-Hellman group %u (%u bits)"},
    {IPSEC_LOG_P1_COMPLETE_4, "Tidesec: Lifetime: %u seconds"},
    {IPSEC_LOG_IKE_SA_DESTROYED, "Tidesec: IKE SA Destroyed"},
    {IPSEC_LOG_P2_DESTROY_1, "Tidesec: IPSec SA destroyed:"},
    {IPSEC_LOG_P2_DESTROY_2, "Tidesec: AH inbound [%08x] | outbound [%08x]"},
    {IPSEC_LOG_P2_DESTROY_3, "Tidesec: ESP inbound [%08x] | outbound [%08x]"},
    {IPSEC_LOG_RULE_SELECTION_FAIL, "Tidesec: Rule selection failure, mask[%04x]"},
    {IPSEC_LOG_SA_SELECTION_FAIL, "Tidesec: SA selection failure, mask[%04x]"},
    {IPSEC_LOG_CMI_SELECTION_FAIL, "Tidesec: CMI selection failure, mask[%04x]"},
    {IPSEC_LOG_MAX_P1_SA, "Tidesec: The maximum number of active Phase-1 SAs reached"},
    {IPSEC_LOG_MAX_P1_NEGOTIATIONS, "Tidesec: The maximum number of active Phase-1 negotiations reached"},
    {IPSEC_LOG_MAX_P2_NEGOTIATIONS, "Tidesec: Maximum QMode negotiations reached, rekey not done"},
    {IPSEC_LOG_MAX_P2_NEGOTIATIONS_2, "Tidesec: Maximum QMode negotiations reached, incoming rejected"},
    {IPSEC_LOG_IPSEC_SA, "Tidesec: IPSec SA negotiations: %u done, %u successful, %u failed"},
    {IPSEC_LOG_XML_RULE_COMMIT_FAIL, "Tidesec: Rule commit fail"},
    {IPSEC_LOG_UNUSED_RULES_FAIL, "Tidesec: Removing unused rules failed"},
    {IPSEC_LOG_XML_OVERLAPPING_POLICY, "Tidesec: Overlapping policy block"},
    {IPSEC_LOG_XML_POLICY_SIZE, "Tidesec: Too large policy block: size=%u, available size=%u"},
    {IPSEC_LOG_XML_SERVICE_CREATE_FAIL, "Tidesec: Could not create service object"},
    {IPSEC_LOG_XML_SERVICE_ALLOCATE_FAIL, "Tidesec: Could not allocate service object"},
    {IPSEC_LOG_XML_CA_FLAG, "Tidesec: Unknown CA flag"},
    {IPSEC_LOG_XML_CERT_NAME, "Tidesec: Could not store certificate name"},
    {IPSEC_LOG_XML_GET_CERT_FAIL, "Tidesec: Get certificate failed"},
    {IPSEC_LOG_XML_GET_CERT_OK, "Tidesec: Get certificate o.k."},
    {IPSEC_LOG_XML_CERT_ADD, "Tidesec: Error adding certificate"},
    {IPSEC_LOG_XML_CRL_ADD, "Tidesec: Error adding CRL"},
    {IPSEC_LOG_XML_CERT_TUNNEL, "Tidesec: Could not set certificate for tunnel"},
    {IPSEC_LOG_XML_AGGR_PSK, "Tidesec: Could not add aggressive mode secret"},
    {IPSEC_LOG_XML_MAX_AGGR_MODE, "Tidesec: Too many active aggressive mode negotiations"},
    {IPSEC_LOG_P1_CERT_RESULT, "Tidesec: Could not store certificate request result"},
    {IPSEC_LOG_P1_AUTH_KEY, "Tidesec: No more authentication keys available"},
    {IPSEC_LOG_P1_ID_MEM, "Tidesec: Out of memory while allocating local Phase-1 responder ID"},
    {IPSEC_LOG_XML_P1_ABORT, "Tidesec: Aborting negotiation"},
    {IPSEC_LOG_XML_P1_CERT_START, "Tidesec: Could not start certificate request operation"},
};
static_assert(std::size(tw_event_desc) == TW_MAX_EVENTS);

} // namespace

Value event_description(const EVENT_LOG& entry)
{
    const char* const format = name_for(tw_event_desc, entry.error_code, nullptr);
    if (!format)
        return fixed_text(entry.event.err_str).view();

    const EVENTLOG_ENTRY numbers = entry.event.event_entry;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral" // the format is the table's, never the device's
    return formatted(format, numbers.p1, numbers.p2, numbers.p3, numbers.p4, numbers.p5);
#pragma GCC diagnostic pop
}
