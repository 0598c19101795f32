// Waiting for the firmware to come up.
#include "nrvnet/device/ready.h"

#include "nrvnet/clock.h"
#include "wire/registers.h"

namespace {

constexpr int POST_POLLS = 20;
constexpr uint32_t POST_POLL_MS = 2000;
constexpr int KORRIN_READY_POLLS = 30;
constexpr uint32_t KORRIN_READY_POLL_MS = 1000;

vmk_Status nrvnet_cmdPOST(nrvnet_adapter& adapter)
{
    uint32_t stage = 0;
    for (int poll = 0; poll < POST_POLLS; ++poll) {
        const uint32_t value = adapter.csrBar.read32(csr::post_stage);
        stage = value & csr::post_stage_mask;
        if (value & csr::post_error) {
            NRVNET_ERR(adapter, "POST error; stage=0x%x", stage);
            return VMK_FAILURE;
        }
        if (stage == csr::post_stage_ready)
            return VMK_OK;
        if (nrvnet_sleepMs(POST_POLL_MS) != VMK_OK) {
            NRVNET_ERR(adapter, "POST cmd aborted");
            return VMK_ABORTED;
        }
    }
    NRVNET_ERR(adapter, "POST timeout; stage=0x%x", stage);
    return VMK_FAILURE;
}

} // namespace

vmk_Status nrvnet_waitKorrinReady(nrvnet_adapter& adapter)
{
    for (int poll = 0; poll < KORRIN_READY_POLLS; ++poll) {
        if (adapter.dbBar.read32(korrin::port_status) & korrin::port_status_ready)
            return VMK_OK;
        nrvnet_sleepMs(KORRIN_READY_POLL_MS);
    }
    return VMK_TIMEOUT;
}

vmk_Status nrvnet_testAndSetKorrinReadyState(nrvnet_adapter& adapter)
{
    constexpr uint32_t troubleBits = korrin::port_status_error | korrin::port_status_reset_needed;

    if (const vmk_Status status = nrvnet_waitKorrinReady(adapter); status != VMK_OK)
        return status;

    uint32_t trouble = adapter.dbBar.read32(korrin::port_status) & troubleBits;
    if (trouble == troubleBits) {
        adapter.dbBar.write32(korrin::port_control, korrin::port_control_reset);
        if (nrvnet_waitKorrinReady(adapter) != VMK_OK)
            return VMK_FAILURE;
        trouble = adapter.dbBar.read32(korrin::port_status) & troubleBits;
    }
    return trouble == 0 ? VMK_OK : VMK_FAILURE;
}

vmk_Status nrvnet_firmwareWaitReady(nrvnet_adapter& adapter)
{
    if (!adapter.chip.isKorrin())
        return nrvnet_cmdPOST(adapter);

    const vmk_Status status = nrvnet_testAndSetKorrinReadyState(adapter);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Korrin Adapter in non recoverable error");
    return status;
}
