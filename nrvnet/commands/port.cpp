// The commands for the link and its port: speed, flow control, the PHY and its optics, and Wake-on-LAN.
#include "nrvnet/commands/command.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/text.h"
#include "wire/pci_ids.h"
#include "wire/ports.h"

#include <algorithm>

namespace {

// Where a transceiver's first EEPROM page holds what the driver keeps of it.
constexpr size_t SFP_CABLE_TYPE = 8;
constexpr size_t QSFP_CABLE_TYPE = 131;
constexpr size_t VENDOR_NAME = 20;
constexpr size_t VENDOR_PART_NUMBER = 40;
constexpr size_t VENDOR_TEXT_SIZE = 16;

// By optics state. The last stands for all further states.
constexpr const char* nrvnet_port_misconfig_evt_desc[] = {
    "Physical Link is functional",
    "Optics faulted/incorrectly installed/not installed – Reseat optics. If issue not resolved, replace",
    "Optics of two types installed – Remove one optic or install matching pair of optics",
    "Incompatible optics – Replace with compatible optics for card to function",
    "Unqualified optics – Replace with Zentra optics for Warranty and Technical Support",
    "Uncertified optics – Replace with Zentra-certified optics to enable link operation",
    "Unrecognized Optics state",
};
constexpr unsigned OPTICS_FIRST_MISMATCH = 2;
constexpr unsigned OPTICS_UNRECOGNIZED = std::size(nrvnet_port_misconfig_evt_desc) - 1;

constexpr const char* nrvnet_port_link_effect_desc[] = {"Link is operational", "Link is non-operational"};

template <typename Send>
int nrvnet_getPortSpeed(nrvnet_adapter& adapter, uint8_t port, uint16_t& cableLength, uint16_t& speed, Send send)
{
    nrvnet_command<GET_LINK_SPEED_PARAMS> command{adapter, op::common::get_link_speed};
    command->request.physical_port = port;
    if (const int status = send(command))
        return status;
    speed = command->response.mac_speed;
    cableLength = command->response.dac_cable_length;
    return 0;
}

int nrvnet_cmdSetLogicalLinkProperties(nrvnet_adapter& adapter, nrvnet_logicalLink link, uint8_t version,
                                       uint8_t domain)
{
    nrvnet_command<LogicalLinkParams> command{
        adapter, op::common::set_logical_link, {.version = version, .domain = domain}};
    command->request.flags = (link.up ? logical_link_up : 0) | (link.followPhysical ? logical_link_follow_physical : 0);
    if (link.optionValid)
        command->request.flags |= logical_link_option_valid | (link.optionOn ? logical_link_option_on : 0);
    return command.poll();
}

int nrvnet_cmdQueryPortName(nrvnet_adapter& adapter, char& name)
{
    const uint32_t port = adapter.physPort;
    if (port >= sizeof(IOCTL_COMMON_GET_PORT_NAME_PARAMS_V1))
        return -VMK_BAD_PARAM;
    nrvnet_command<IOCTL_COMMON_GET_PORT_NAME_PARAMS> command{adapter, op::common::get_port_name};
    if (const int status = command.sleep("QueryPortName"))
        return status;
    name = static_cast<char>(command.payload()[port]);
    return 0;
}

uint32_t linkEventsApplied(nrvnet_adapter& adapter)
{
    const nrvnet_spinGuard guard{adapter.mcc_cq_lock};
    return adapter.linkEvents;
}

} // namespace

int nrvnet_cmdLinkStatusQuery(nrvnet_adapter& adapter, uint8_t domain)
{
    nrvnet_command<LINK_STATUS_QUERY_PARAMS_V1> command{
        adapter,
        op::common::query_link_status,
        {.version = adapter.chip.versions.linkStatus, .domain = domain, .length = sizeof(uint32_t)}};
    const uint32_t eventsBefore = linkEventsApplied(adapter);
    if (const int status = command.poll())
        return status;

    // The answer tells the link as it was when the firmware read it. An event taken while the command was on its way
    // may be newer, and is never older: any change after it has an event of its own, which is still to come.
    const nrvnet_spinGuard guard{adapter.mcc_cq_lock};
    if (adapter.linkEvents != eventsBefore)
        return 0;

    const auto& link = command->response;
    const uint32_t code = link.physical_port_speed;
    const uint32_t portSpeed = code < port_speeds_mbps.size() ? port_speeds_mbps[code] : code;
    const uint32_t speed = link.qos_link_speed != 0 ? link.qos_link_speed * logical_speed_unit_mbps : portSpeed;
    const bool up = link.logical_link_status != 0;
    adapter.physLinkSpeed = up ? speed : 0;
    adapter.physLinkUp = up;
    return 0;
}

int nrvnet_cmdGetPortSpeed(nrvnet_adapter& adapter, uint8_t port, uint16_t& cableLength, uint16_t& speed)
{
    return nrvnet_getPortSpeed(adapter, port, cableLength, speed, [](nrvnet_sender& query) { return query.poll(); });
}

int nrvnet_cmdGetPortSpeedAsync(nrvnet_adapter& adapter, uint8_t port, uint16_t& cableLength, uint16_t& speed)
{
    return nrvnet_getPortSpeed(adapter, port, cableLength, speed,
                               [](nrvnet_sender& query) { return query.sleep("GetPortSpeed"); });
}

int nrvnet_cmdSetPortSpeedV1(nrvnet_adapter& adapter, uint8_t port, uint16_t speed)
{
    nrvnet_command<SET_LINK_SPEED_PARAMS_V1> command{adapter, op::common::set_link_speed, {.version = 1}};
    command->request = {.physical_port = port, .virtual_port = port, .mac_speed = speed};
    const int status = command.sleep("SetPortSpeedV1");
    const uint16_t detail = command.header().response.additional_status;
    return detail == FW_DETAIL_INSUFFICIENT_PRIVILEGE ? detail : status;
}

int nrvnet_cmdSetFlowControl(nrvnet_adapter& adapter, bool txPause, bool rxPause)
{
    nrvnet_command<SetFlowControlParams> command{adapter, op::common::set_flow_control, {.version = 1}};
    command->request = {.tx_flow_control = txPause, .rx_flow_control = rxPause};
    return command.poll();
}

int nrvnet_cmdGetFlowControl(nrvnet_adapter& adapter, uint32_t& txPause, uint32_t& rxPause)
{
    nrvnet_command<decltype(IOCTL_COMMON_GET_FLOW_CONTROL::response)> command{adapter, op::common::get_flow_control};
    if (const int status = command.sleep("GetFlowControl"))
        return status;
    txPause = command->tx_flow_control;
    rxPause = command->rx_flow_control;
    return 0;
}

int nrvnet_setLogicalLinkProperties(nrvnet_adapter& adapter, nrvnet_logicalLink link, uint8_t domain)
{
    if (adapter.chip.isTidewell2())
        return 0;
    const int status = nrvnet_cmdSetLogicalLinkProperties(adapter, link, 2, domain);
    if (status == 0)
        return 0;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0,
                 "SET_LOGICAL_LINK_CONFIG V2 failed for domain %dwith status 0x%x, trying V1", domain, status);
    return nrvnet_cmdSetLogicalLinkProperties(adapter, link, 1, domain);
}

int nrvnet_cmdGetPhyInfo(nrvnet_adapter& adapter)
{
    nrvnet_dmaCommand<GET_PHY_DETAILS_PARAMS> command{adapter, op::common::get_phy_details};
    if (!command)
        return -VMK_NO_MEMORY;
    if (const int status = command.poll())
        return status;
    const auto& details = command->response;
    adapter.phy.phy_type = details.phy_type;
    adapter.phy.interface_type = details.interface_type;
    adapter.phy.auto_speeds_supported = details.auto_speeds_supported;
    adapter.phy.fixed_speeds_supported = details.fixed_speeds_supported;
    return 0;
}

int nrvnet_cmdReadTransreceiverData(nrvnet_adapter& adapter)
{
    using Params = IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS;
    nrvnet_dmaCommand<Params> command{adapter, op::common::read_transceiver};
    if (!command)
        return -VMK_NO_MEMORY;
    command->request = {.page_num = transceiver_page_identity, .port = adapter.portNum};
    if (const int status = command.poll())
        return status;

    const char* page = reinterpret_cast<const char*>(command.payload() + offsetof(Params, response.page_data));
    const uint16_t interface = adapter.phy.interface_type;
    adapter.transceiver.cableType = interface == phy_interface_sfp_plus ? page[SFP_CABLE_TYPE]
                                    : interface == phy_interface_qsfp   ? page[QSFP_CABLE_TYPE]
                                                                        : 0;
    nrvnet_copyText(adapter.transceiver.vendorName, page + VENDOR_NAME, VENDOR_TEXT_SIZE);
    nrvnet_copyText(adapter.transceiver.partNumber, page + VENDOR_PART_NUMBER, VENDOR_TEXT_SIZE);
    return 0;
}

void nrvnet_checkSFPs(nrvnet_adapter& adapter)
{
    if (adapter.chip.isTidewell())
        return;
    const unsigned state = adapter.opticsState;
    const char* effect = nrvnet_port_link_effect_desc[adapter.opticsLinkEffect & 1];
    const char* description = nrvnet_port_misconfig_evt_desc[std::min(state, OPTICS_UNRECOGNIZED)];

    nrvnet_cmdReadTransreceiverData(adapter);
    char port = static_cast<char>('0' + adapter.physPort);
    nrvnet_cmdQueryPortName(adapter, port);

    if (state >= OPTICS_UNRECOGNIZED)
        NRVNET_ERR(adapter, "Port %c: %s:0x%x", port, description, state);
    else if (state >= OPTICS_FIRST_MISMATCH)
        NRVNET_ERR(adapter, "Port %c: %s-%s", port, description, effect);
    else
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Port %c: %s", port, description);
}

int nrvnet_cmdSetEmiCanceller(nrvnet_adapter& adapter, bool enable)
{
    nrvnet_command<EmiCancellerParams> command{adapter, op::common::set_emi_canceller};
    command->request = {.port = adapter.physPort, .enable = enable};
    return command.poll();
}

int nrvnet_cmdEnableMagicWol(nrvnet_adapter& adapter, const nrvnet_mac& mac, nrvnet_dmaBuffer& buffer)
{
    nrvnet_dmaCommand<MagicWolParams> command{adapter, op::nic::configure_wake_on_lan, {}, std::move(buffer)};
    std::ranges::copy(mac, command->request.mac);
    return command.poll();
}

int nrvnet_cmdGetAcpiWolCap(nrvnet_adapter& adapter)
{
    if (is_listed(pci_subsystems_without_wol, adapter.pciIds.subDeviceID))
        return 0;
    nrvnet_dmaCommand<WolCapabilityParams> command{adapter, op::nic::configure_wake_on_lan, {.version = 1}};
    if (!command)
        return -VMK_NO_MEMORY;
    command->request.query = wol_query_capabilities;
    if (const int status = command.mailbox())
        return status;
    adapter.wolCap = command->response.capabilities;
    return 0;
}
