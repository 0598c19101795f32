// The kernel side of management calls.
#include "tests/platform/toy_host.h"

#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr uint32_t version = 0x01000000;
constexpr uint32_t swap_id = 16;
constexpr uint32_t slow_id = 17;
constexpr vmk_Status swap_result = 5;
// This is time on the host's clock, in microseconds when counted, so the tests do not really wait
// for it.
constexpr kernel::Duration slow_time = 36s;

vmk_Status swap(vmk_MgmtCookies*, vmk_MgmtEnvelope*, void* first, void* second)
{
    // The second parameter is declared as output only, yet it is read here too. The test expects
    // its old value, 2, to end up in the first.
    std::swap(*static_cast<uint32_t*>(first), *static_cast<uint32_t*>(second));
    // This is not VMK_OK, so the test can tell that the parameters are copied back even when the
    // callback reports another status.
    return swap_result;
}

vmk_Status slow(vmk_MgmtCookies*, vmk_MgmtEnvelope*, void*, void*)
{
    return vmk_WorldSleep(slow_time.count());
}

const kernel::InterfaceName name{"toy", "maker", version};

// The signature lives no longer than the registration call.
vmk_MgmtHandle offer(ToyHost& host)
{
    // The sizes of 4 are those of uint32_t, and the arguments of a call are checked against them.
    const vmk_MgmtCallbackInfo callbacks[] = {
        {VMK_MGMT_CALLBACK_KERNEL, swap, 1, 2, {4, 4}, {VMK_MGMT_PARMTYPE_INOUT, VMK_MGMT_PARMTYPE_OUT}, swap_id},
        {VMK_MGMT_CALLBACK_KERNEL, slow, 1, 0, {}, {}, slow_id},
    };
    const vmk_MgmtApiSignature signature{version, {"toy"}, {"maker"}, std::size(callbacks), callbacks};
    const vmk_MgmtProps properties{.heap = host.heap, .signature = &signature};
    vmk_MgmtHandle handle = nullptr;
    EXPECT_EQ(vmk_MgmtInit(&properties, &handle), VMK_OK);
    return handle;
}

} // namespace

TEST(KernelManagement, ChecksTheCallAndCopiesBackWhateverTheResult)
{
    ToyHost host;
    offer(host);
    kernel::Management& management = host.kernel.management();
    uint32_t first = 1;
    uint32_t second = 2;
    uint64_t wide = 0;

    EXPECT_EQ(management.invoke({"other", "maker", version}, swap_id, first, second), VMK_NOT_FOUND);
    EXPECT_EQ(management.invoke({"toy", "Maker", version}, swap_id, first, second), VMK_NOT_FOUND);
    // A known name and vendor with another version gives a different error from a name that is not
    // known at all.
    EXPECT_EQ(management.invoke({"toy", "maker", version + 1}, swap_id, first, second), VMK_NOT_SUPPORTED);
    // Cut down to 32 bits, this id would be 16 again and reach swap, so it has to be compared in
    // full width.
    EXPECT_EQ(management.invoke(name, swap_id + (uint64_t{1} << 32), first, second), VMK_NOT_FOUND);
    // The 8 bytes of `wide` do not match the declared 4, in either position.
    EXPECT_EQ(management.invoke(name, swap_id, wide, second), VMK_BAD_PARAM);
    EXPECT_EQ(management.invoke(name, swap_id, first, wide), VMK_BAD_PARAM);
    EXPECT_EQ(management.invoke(name, swap_id, {}), VMK_BAD_PARAM);

    EXPECT_EQ(management.invoke(name, swap_id, first, second), swap_result);
    // The values 1 and 2 have changed places just once, so none of the refused calls above ran the
    // callback.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

TEST(KernelManagement, CallFromAnOutsideThreadMovesTime)
{
    ToyHost host;
    offer(host);
    const kernel::Duration start = host.clock.now();

    host.clock.outside([&] {
        // The thread is joined at the end of this function, so outside() does not return before
        // the call is over.
        const std::jthread caller{[&] { EXPECT_EQ(host.kernel.management().invoke(name, slow_id, {}), VMK_OK); }};
    });

    EXPECT_EQ(host.clock.now() - start, slow_time);
}

TEST(KernelManagement, DestroyWaitsForRunningCalls)
{
    ToyHost host;
    const vmk_MgmtHandle handle = offer(host);
    const kernel::Duration start = host.clock.now();
    const kernel::Thread caller{[&] { EXPECT_EQ(host.kernel.management().invoke(name, slow_id, {}), VMK_OK); }};
    // Lets the caller get into its sleep, so that the destroy finds a running call to wait for.
    host.clock.run_until_idle();

    vmk_MgmtDestroy(handle);

    // The destroy took the whole 36 seconds of the call, and after it the interface can no longer
    // be found.
    EXPECT_EQ(host.clock.now() - start, slow_time);
    EXPECT_EQ(host.kernel.management().find(name), VMK_NOT_FOUND);
}
