// The little that the packet paths need to know of frames, and of the tags that the multi-channel modes put on them.
#pragma once

#include "wire/profiles.h"

#include <cstdint>

inline constexpr uint32_t ETH_ADDRESSES_LEN = 12; // the destination and the source, ahead of any tag
inline constexpr uint32_t ETH_HEADER_LEN = 14;
inline constexpr uint32_t ETH_MIN_FRAME_LEN = 60;
inline constexpr uint16_t ETH_TYPE_ARP = 0x0806;
inline constexpr uint16_t ETH_TYPE_VLAN = 0x8100;

inline constexpr uint32_t VLAN_TAG_LEN = 4;
inline constexpr uint16_t VLAN_ID_MASK = 0x0FFF;
inline constexpr uint16_t VLAN_ID_AND_CFI_MASK = 0x1FFF;
inline constexpr unsigned VLAN_PRIORITY_SHIFT = 13;

enum nrvnet_ipProto : uint8_t {
    IP_PROTO_HOP_BY_HOP = 0,
    IP_PROTO_TCP = 6,
    IP_PROTO_UDP = 17,
    IP_PROTO_ROUTING = 43,
    IP_PROTO_FRAGMENT = 44,
    IP_PROTO_ESP = 50,
    IP_PROTO_AUTHENTICATION = 51,
    IP_PROTO_NONE = 59,
    IP_PROTO_DESTINATION_OPTIONS = 60,
    IP_PROTO_MOBILITY = 135,
};

// Between host and network byte order.
constexpr uint16_t nrvnet_swap16(uint16_t value)
{
    return __builtin_bswap16(value);
}

// The channel is named by an outer tag, which goes ahead of the frame's own.
constexpr bool nrvnet_isOuterTagMode(uint8_t mcMode)
{
    return mcMode == mc_type_qsweave || mcMode == mc_type_vqm1 || mcMode == mc_type_zqp ||
           mcMode == mc_type_qsweave_qbg;
}

// The channel is named by the frame's only tag.
constexpr bool nrvnet_isPortVlanMode(uint8_t mcMode)
{
    return mcMode == mc_type_qmx || mcMode == mc_type_vqm2 || mcMode == mc_type_qsqmx;
}

// Every frame leaves with a tag.
constexpr bool nrvnet_isQnqMode(uint8_t mcMode)
{
    return nrvnet_isOuterTagMode(mcMode) || nrvnet_isPortVlanMode(mcMode);
}
