// The few facts of Ethernet, IP, TCP, UDP and VXLAN that the stand-in's packet calls and a simulated device need.
// Offsets count from the start of their header.
#pragma once

#include <cstdint>

namespace kernel::protocol {

namespace ethernet {
inline constexpr unsigned type = 12;
inline constexpr unsigned size = 14;
inline constexpr unsigned tag_size = 4;
inline constexpr uint16_t type_ipv4 = 0x0800;
inline constexpr uint16_t type_ipv6 = 0x86dd;
inline constexpr uint16_t type_vlan = 0x8100;
inline constexpr uint16_t type_service_vlan = 0x88a8;
} // namespace ethernet

// IPv4 and TCP give their header's length as four bits that count words.
inline constexpr unsigned word_size = 4;
inline constexpr unsigned nibble_bits = 4;
inline constexpr unsigned nibble_mask = 0xf;

namespace ipv4 {
inline constexpr unsigned version = 4;
inline constexpr unsigned total_length = 2;
inline constexpr unsigned identification = 4;
inline constexpr unsigned fragment = 6;
inline constexpr unsigned protocol = 9;
inline constexpr unsigned checksum = 10;
inline constexpr unsigned addresses = 12;
inline constexpr unsigned addresses_size = 8;
inline constexpr unsigned size = 20;
inline constexpr uint16_t fragment_offset_mask = 0x1fff;
inline constexpr uint16_t more_fragments = 0x2000;
} // namespace ipv4

namespace ipv6 {
inline constexpr unsigned version = 6;
inline constexpr unsigned payload_length = 4;
inline constexpr unsigned next_header = 6;
inline constexpr unsigned addresses = 8;
inline constexpr unsigned addresses_size = 32;
inline constexpr unsigned size = 40;
inline constexpr unsigned extension_unit = 8;
inline constexpr uint8_t hop_by_hop = 0;
inline constexpr uint8_t routing = 43;
inline constexpr uint8_t destination_options = 60;
} // namespace ipv6

namespace tcp {
inline constexpr uint8_t number = 6;
inline constexpr unsigned sequence = 4;
inline constexpr unsigned data_offset = 12;
inline constexpr unsigned flags = 13;
inline constexpr unsigned checksum = 16;
inline constexpr unsigned size = 20;
inline constexpr uint8_t fin = 0x01;
inline constexpr uint8_t push = 0x08;
inline constexpr uint8_t window_reduced = 0x80;
} // namespace tcp

namespace udp {
inline constexpr uint8_t number = 17;
inline constexpr unsigned destination_port = 2;
inline constexpr unsigned length = 4;
inline constexpr unsigned checksum = 6;
inline constexpr unsigned size = 8;
inline constexpr uint16_t no_checksum = 0;
} // namespace udp

namespace icmpv6 {
inline constexpr uint8_t number = 58;
inline constexpr unsigned size = 4;
} // namespace icmpv6

namespace vxlan {
inline constexpr uint16_t standard_port = 4789;
inline constexpr uint16_t early_port = 8472;
inline constexpr unsigned id = 4;
inline constexpr unsigned size = 8;
} // namespace vxlan

} // namespace kernel::protocol
