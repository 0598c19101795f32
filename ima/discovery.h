// What discovery addresses and static targets share, and the outcome of rediscovery.
#pragma once

#include "ima/logins.h"

namespace ima {

// Zero until a step of a rediscovery fails. Nothing clears it.
extern IMA_VMW_STATUS discover_status;

// Of an address given by its IP address: the adapter resolves no host name, and `given_by_ip` refuses one, with the
// reason as the last status, as a step of the node's walk.
bool given_by_ip(Node node, const IMA_TARGET_ADDRESS& address);
Endpoint endpoint_of(const IMA_TARGET_ADDRESS& address);
void set_address(IMA_TARGET_ADDRESS& address, const Endpoint& endpoint);

// Whether the model's text of an endpoint is the one that it was given. It may write IPv6 digits in either case.
inline bool is_as_given(const Endpoint& stored, const Endpoint& given)
{
    return stored.address.is_caseless(given.address) && stored.port.is(given.port);
}

} // namespace ima
