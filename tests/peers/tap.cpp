/*
 * Opens a TAP device inside a network namespace and passes whole Ethernet frames between its stack
 * and the test. A small header before each frame carries the offloads: on the way out it says
 * whether a checksum or segmentation is still to be done, and on the way in whether the checksum
 * has been verified. Reads do not block, so the caller can poll the descriptor and then take
 * frames until none is left.
 */
#include "tests/peers/tap.h"

#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/uio.h>

namespace {

// What stands before each frame. <linux/virtio_net.h> has it too, but does not compile as C++.
struct OffloadHeader {
    static constexpr uint8_t needs_checksum = 1, checksum_valid = 2;
    static constexpr uint8_t no_segmentation = 0;

    uint8_t flags;
    uint8_t segmentation;
    uint16_t headers_size;
    uint16_t segment_size;
    uint16_t checksum_start;
    uint16_t checksum_offset;
};

// With segmentation left to the device, the stack may hand over one packet of up to 64 KiB, and
// the Ethernet header comes on top.
constexpr size_t longest_frame = 65536 + ETH_HLEN;

// A device belongs to the namespace in which it was opened.
Descriptor open_device(const NetworkNamespace& network)
{
    const NetworkNamespace::Visit inside{network};
    return {open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC), "/dev/net/tun"};
}

} // namespace

Tap::Tap(const NetworkNamespace& network, Offloads offloads) : device_(open_device(network))
{
    ifreq request{};
    std::strcpy(request.ifr_name, name);
    // IFF_VNET_HDR puts the offload header before each frame, and IFF_NO_PI leaves out the
    // driver's own prefix, which would shift everything.
    request.ifr_flags = IFF_TAP | IFF_NO_PI | IFF_VNET_HDR;
    checked(ioctl(fd(), TUNSETIFF, &request), "making a TAP device");
    // Unless this is asked for, the stack completes checksums and cuts segments itself.
    if (offloads == Offloads::checksum_and_segmentation)
        checked(ioctl(fd(), TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6), "offering offloads");
}

std::optional<kernel::OutgoingFrame> Tap::take() const
{
    OffloadHeader header;
    uint8_t bytes[longest_frame];
    const iovec pieces[] = {{&header, sizeof header}, {bytes, sizeof bytes}};
    const ssize_t size = readv(fd(), pieces, std::size(pieces));
    if (size < 0 && errno == EAGAIN)
        return std::nullopt;

    // The size read includes the header, which is not part of the frame.
    kernel::OutgoingFrame frame{.bytes = {bytes, bytes + checked(size, "reading a frame") - sizeof header},
                                .checksum = (header.flags & OffloadHeader::needs_checksum) != 0};
    if (header.segmentation != OffloadHeader::no_segmentation)
        frame.mss = header.segment_size;
    return frame;
}

void Tap::give(const std::vector<uint8_t>& frame, bool checksum_verified) const
{
    OffloadHeader header{.flags = checksum_verified ? OffloadHeader::checksum_valid : uint8_t{}};
    // An iovec has no const form, but writev just reads from the buffer.
    const iovec pieces[] = {{&header, sizeof header}, {const_cast<uint8_t*>(frame.data()), frame.size()}};
    checked(writev(fd(), pieces, std::size(pieces)), "writing a frame");
}
