// A TAP device: the one Ethernet interface of a network namespace, with the test at its other end.
#pragma once

#include "platform/kernel/frame.h"
#include "tests/peers/network_namespace.h"

class Tap {
public:
    static constexpr char name[] = "tap0";

    // Whether the stack may leave checksums and TCP segmentation to the device.
    enum class Offloads { none, checksum_and_segmentation };

    Tap(const NetworkNamespace& network, Offloads offloads);

    int fd() const { return device_.fd(); }

    // The next frame that the stack has sent, with the offloads that it asks for.
    std::optional<kernel::OutgoingFrame> take() const;

    // The stack checks the frame's checksum unless it is said to be verified.
    void give(const std::vector<uint8_t>& frame, bool checksum_verified = false) const;

private:
    Descriptor device_;
};
