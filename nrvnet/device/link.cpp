// Applying what the firmware reports of the link.
#include "nrvnet/device/link.h"

#include "nrvnet/uplink/shared_data.h"

namespace {

constexpr uint8_t LINK_DOWN_PAUSE_FLOOD = 4;
constexpr uint8_t LINK_DOWN_OVER_TEMPERATURE = 5;

} // namespace

void nrvnet_linkStatusUpdate(nrvnet_adapter& adapter)
{
    if (!adapter.ioStarted)
        return;

    const bool up = adapter.physLinkUp;
    const bool stateChanged = up != adapter.publishedLinkUp;
    if (!stateChanged && (!up || adapter.physLinkSpeed == adapter.publishedLinkSpeed))
        return;

    nrvnet_updateUplinkLinkStatus(adapter, /*forceDown=*/false, /*defer=*/true);
    ++adapter.link_toggle;
    if (stateChanged)
        nrvnet_startStopTxQueues(adapter, up);

    if (up) {
        NRVNET_MODULE_WARN("%s : %s Link up - %d Mbps", adapter.uplinkName, adapter.pciName,
                           adapter.publishedLinkSpeed.get());
        return;
    }
    NRVNET_MODULE_WARN("%s : %s Link Down", adapter.uplinkName, adapter.pciName);
    if (adapter.linkDownType == LINK_DOWN_PAUSE_FLOOD)
        NRVNET_MODULE_WARN("%s : %s Link down because PAUSE flood", adapter.uplinkName, adapter.pciName);
    else if (adapter.linkDownType == LINK_DOWN_OVER_TEMPERATURE)
        NRVNET_MODULE_WARN("%s : %s Link downbecause over temperature", adapter.uplinkName, adapter.pciName);
}
