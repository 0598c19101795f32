// The forms in which MAC addresses, IP addresses and iSCSI names travel inside firmware records.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t iscsi_name_size = 224;

// `IPType` and `ip_type` are sets of bits. The firmware may answer with any bit of a family's mask.
inline constexpr uint8_t ip_type_v4 = 0x01;
inline constexpr uint8_t ip_type_v6 = 0x10;
inline constexpr uint8_t ip_type_v4_mask = 0x07;
inline constexpr uint8_t ip_type_v6_mask = 0xF0;

// How an interface came by an address.
inline constexpr uint8_t ip_type_v4_static = 0x03;
inline constexpr uint8_t ip_type_v4_dhcp = 0x05;
inline constexpr uint8_t ip_type_v6_static = 0x30;
inline constexpr uint8_t ip_type_v6_link_local = 0x50;
inline constexpr uint8_t ip_type_v6_automatic = 0x90;

struct [[gnu::packed]] MAC_ADDRESS_FORMAT {
    uint16_t SizeOfStructure;
    uint8_t MACAddress[6];
};
static_assert(sizeof(MAC_ADDRESS_FORMAT) == 8);

struct [[gnu::packed]] IP_ADDRESS_FORMAT {
    uint16_t SizeOfStructure;
    uint8_t Reserved;
    uint8_t IPType;
    uint8_t IPAddress[16]; // an IPv4 address takes the first four bytes
    uint32_t rsvd0;
};
static_assert(sizeof(IP_ADDRESS_FORMAT) == 24);

// Note that the type is byte 2 here and byte 3 in the plain address.
struct [[gnu::packed]] IP_ADDRESS_SUBNET_FORMAT {
    uint16_t SizeOfStructure;
    uint8_t IPType;
    uint8_t IPv6_Prefix_Length;
    uint8_t IPAddress[16];
    uint8_t SubNetMask[16];
    uint32_t rsvd0;
};
static_assert(sizeof(IP_ADDRESS_SUBNET_FORMAT) == 40);

// An address and TCP port at which a target listens.
struct [[gnu::packed]] MGMT_PORTAL {
    IP_ADDRESS_FORMAT ip_address;
    uint16_t port_number;
    uint16_t flags;
};
static_assert(sizeof(MGMT_PORTAL) == 28);
