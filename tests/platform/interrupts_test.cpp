// Registers, interrupts and netpolls.
#include "tests/platform/toy_host.h"

namespace {

// One vector whose handler activates a netpoll, as a network driver has it.
struct Ring {
    // Both registrations keep `this` as their data, so a Ring must stay where it is while either
    // callback can still run. The netpoll is made before the interrupt is registered, because the
    // handler activates it.
    explicit Ring(ToyHost& host)
    {
        uint32_t granted = 0;
        EXPECT_EQ(vmk_PCIAllocIntrCookie(host.pci, VMK_PCI_INTERRUPT_TYPE_MSIX, 1, 1, &cookie, &granted), VMK_OK);
        const vmk_NetPollProperties polling{.poll = poll, .priv = this, .device = host.device};
        EXPECT_EQ(vmk_NetPollCreate(&polling, &netpoll), VMK_OK);
        const vmk_IntrProps handling{
            .acknowledgeInterrupt = [](void*) { return VMK_OK; }, .handler = handle, .handlerData = this};
        EXPECT_EQ(vmk_IntrRegister(cookie, &handling), VMK_OK);
    }

    static void handle(void* data)
    {
        Ring& ring = *static_cast<Ring*>(data);
        ++ring.interrupts;
        vmk_NetPollActivate(ring.netpoll);
    }

    // Returns true when the budget is used up, which asks for another poll. That holds even if the
    // last frame has just gone; the next poll then delivers nothing and returns false.
    static bool poll(void* data, uint32_t budget)
    {
        Ring& ring = *static_cast<Ring*>(data);
        ++ring.polls;
        ring.in_poll();
        for (; budget != 0 && ring.frames != 0; --budget, --ring.frames)
            vmk_NetPollRxPktQueue(ring.netpoll, kernel::make_packet({.bytes = {1}}));
        return budget == 0;
    }

    // Enables both the vector and the netpoll first, so that one raised interrupt leads through
    // handle() to poll().
    void fire(ToyHost& host)
    {
        vmk_IntrEnable(cookie);
        vmk_NetPollEnable(netpoll);
        host.function.raise_interrupt(0);
        host.clock.run_until_idle();
    }

    vmk_IntrCookie cookie = VMK_INVALID_INTRCOOKIE;
    vmk_NetPoll netpoll = nullptr;
    std::function<void()> in_poll = [] {};
    unsigned frames = 0;
    unsigned interrupts = 0;
    unsigned polls = 0;
};

vmk_VA map_registers(ToyHost& host)
{
    vmk_VA registers = 0;
    size_t length = 0;
    EXPECT_EQ(vmk_PCIMapIOResource(host.pci, 0, &registers, &length), VMK_OK);
    return registers;
}

} // namespace

TEST(KernelInterrupts, NothingIsLostWhileVectorOrNetpollIsDisabled)
{
    ToyHost host;
    Ring ring{host};
    ring.frames = 100;

    // Two interrupts on a disabled vector are kept as one: enabling it below runs the handler
    // once, not twice.
    host.function.raise_interrupt(0);
    host.function.raise_interrupt(0);
    host.clock.run_until_idle();
    EXPECT_EQ(ring.interrupts, 0);

    vmk_IntrEnable(ring.cookie);
    host.clock.run_until_idle();
    EXPECT_EQ(ring.interrupts, 1);
    // The handler has activated the netpoll, but that is still disabled. The activation has to
    // wait for the enable and must not be dropped.
    EXPECT_EQ(ring.polls, 0);

    vmk_NetPollEnable(ring.netpoll);
    EXPECT_EQ(host.plugged.uplink().take_received().size(), 100);
    // The first poll uses up its budget and returns true; the second gets to the end of the 100
    // frames and returns false.
    EXPECT_EQ(ring.polls, 2);
    EXPECT_EQ(host.kernel.count(kernel::Resource::packet), 0);
}

TEST(KernelInterrupts, DisablingWaitsForTheRunningCallback)
{
    constexpr kernel::Duration work{500};
    ToyHost host;
    Ring ring{host};
    ring.in_poll = [&] { vmk_DelayUsecs(work.count()); };
    const kernel::Duration start = host.clock.now();
    ring.fire(host);

    vmk_NetPollDisable(ring.netpoll);

    // The clock moved by exactly one poll's 500 microseconds, so the disable did not return before
    // the running poll had ended.
    EXPECT_EQ(host.clock.now() - start, work);
}

TEST(KernelInterrupts, GrantsFollowTheFunctionAndTheLimits)
{
    // A request gets as many vectors as the function and the limits allow, or none if that is
    // below what it requires: with a limit of 2, a request that needs 3 gets 0. The short grant
    // breaks this rule on purpose and hands out 2 where 3 are required.
    const struct {
        kernel::Limits limits;
        uint32_t requested;
        uint32_t required;
        uint32_t granted;
    } cases[] = {
        {{}, 8, 1, ToyFunction::vectors}, {{}, 8, 8, 0}, {{.msix_vectors = 2}, 3, 3, 0}, {{.msix_vectors = 0}, 1, 1, 0},
        {{.short_grant = 2}, 3, 3, 2},
    };
    for (const auto& row : cases) {
        ToyHost host;
        host.plugged.limits = row.limits;
        vmk_IntrCookie cookies[ToyFunction::vectors];
        uint32_t granted = 0;
        // The status is not checked, since some rows are meant to fail. The count tells the result
        // in either case.
        vmk_PCIAllocIntrCookie(host.pci, VMK_PCI_INTERRUPT_TYPE_MSIX, row.requested, row.required, cookies, &granted);
        EXPECT_EQ(granted, row.granted) << "case " << &row - cases;
        // The function's own count must agree, so a refused request leaves no vector allocated.
        EXPECT_EQ(host.function.allocated_vectors(), row.granted);
    }
}

TEST(KernelInterruptsDeathTest, NetpollMayNotSleep)
{
    // `host` is not declared here; EXPECT_STOP provides it to the statements it runs.
    EXPECT_STOP(
        Ring ring{host}; ring.in_poll = [] { vmk_WorldSleep(1); }; ring.fire(host), "called from a netpoll");
}

TEST(KernelRegistersDeathTest, AccessOutsideAMappedBarStopsTheRun)
{
    // The write covers 4 bytes but starts 2 before the end, so its first half lies inside the BAR.
    // The check has to cover the whole access, not just its address.
    EXPECT_STOP(vmk_MmioWrite32(map_registers(host) + ToyFunction::register_bytes - 2, 0), "outside every mapped BAR");
    // The address was good until the unmap, so the mapping has to be checked at the time of the
    // access.
    EXPECT_STOP(const vmk_VA registers = map_registers(host); vmk_PCIUnmapIOResource(host.pci, 0);
                vmk_MmioRead8(registers), "outside every mapped BAR");
}
