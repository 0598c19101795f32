// Switching VXLAN offload on.
#include "nrvnet/device/vxlan.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/uplink/filters.h"
#include "wire/nic_filters.h"
#include "wire/profiles.h"

namespace {

constexpr uint16_t DEFAULT_VXLAN_PORT = 8472;
constexpr uint32_t FILTER_TABLE_ENTRIES = 64;
constexpr uint32_t NV_TYPE_VXLAN = 3;
constexpr uint8_t PROFILE_CONFIG_VERSION = 1;

} // namespace

int nrvnet_vxlanSetup(nrvnet_adapter& adapter)
{
    const uint16_t hostPort = __builtin_bswap16(vmk_UplinkVXLANPortNBOGet());
    const uint16_t udpPort = hostPort != 0 ? hostPort : DEFAULT_VXLAN_PORT;
    if (adapter.numVfs != 0) {
        NRVNET_ERR(adapter, "vxlan offload cannot be enabled on SR-IOVenabled adapter");
        return VMK_FAILURE;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_VXLAN, 2, "vxlanUdpPort=0x%x", udpPort);

    if (const vmk_Status status = nrvnet_hashAlloc(sizeof(uint32_t), FILTER_TABLE_ENTRIES, adapter.vxlanHashTable)) {
        NRVNET_ERR(adapter, "Initialization of vxlanHashTable failed, status: 0x%x", status);
        return status;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_VXLAN, 0, "Allocation of vxlanHashTable successful");

    if (const int status = nrvnet_setCommonProfileConfig(adapter, udpPort); status != 0 || !adapter.msixEnabled) {
        nrvnet_releaseVxlanTable(adapter);
        return status;
    }
    adapter.featureFlags.set(NRVNET_FEATURE_VXLAN);

    if (const int status =
            nrvnet_cmdManageIfaceFiltersCreate(adapter, TenantOperation::make_tunnel, adapter.defaultIfId)) {
        NRVNET_ERR(adapter,
                   "Unable to create tunnelRx_If status: 0x%x, steering of vxlan rx packets to netqueues will not work",
                   status);
        return status;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_VXLAN, 0,
                 "Successful conversion of Normal to Tunnel Interface for Default ring RxIf: %d", adapter.defaultIfId);
    return 0;
}

int nrvnet_setCommonProfileConfig(nrvnet_adapter& adapter, uint16_t udpPort)
{
    if (udpPort == 0)
        return 0;

    const VHI4_RESC_DESC_PORT port{.res_desc_type = descriptor_port,
                                   .descriptor_length = sizeof(VHI4_RESC_DESC_PORT),
                                   .immediate = 1,
                                   .no_save = 1,
                                   .link_number = adapter.portNum,
                                   .nv_type = NV_TYPE_VXLAN,
                                   .socvid = 1,
                                   .rcvid = 1,
                                   .nv_port_protocol = udpPort};
    const auto descriptors = std::as_bytes(std::span{&port, 1});
    if (const int status = nrvnet_cmdSetProfileConfig(adapter, descriptors, 1, PROFILE_CONFIG_VERSION, 0)) {
        NRVNET_ERR(adapter, "vxlanSetup Failed, vxlan offload may not work");
        return status;
    }
    adapter.vxlanUdpPort = udpPort;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "vxlanSetup successful");
    return 0;
}
