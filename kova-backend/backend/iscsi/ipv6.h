// An iSCSI function's IPv6 addresses and default gateway. Each `ipv6` is its IPv6Configuration group.
#pragma once

#include "kova-backend/backend/iscsi/ip_stack.h"

inline constexpr const char* routable_address_names[] = {"InitiatorRoutableAddress1", "InitiatorRoutableAddress2"};

// The address of a kind at `place`, counted from 0, in its full form. It is empty when the interface has no such one.
std::optional<IpText> KOVA_get_IPv6configuration_properties(const Address& to, uint8_t ip_type, size_t place);

// Caches that address in the routable address of the same place, and logs it in the caller's name. When it cannot be
// read, the cached value stays and the last status says why.
KOVA_status_t load_routable_address(const char* caller, node* ipv6, uint8_t ip_type, size_t place);

// Each deletes what a property shows now, and succeeds when it shows nothing.
KOVA_status_t KOVA_delete_IPv6Gateway(node* ipv6);
KOVA_status_t KOVA_delete_ipv6_address(const IpInterface& interface, node* ipv6, const char* property_name,
                                       uint8_t ip_type);

// Deletes both routable addresses as static ones, and goes on after a failure.
void delete_static_routable_addresses(const IpInterface& interface, node* ipv6);
