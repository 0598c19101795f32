// What discovery addresses and static targets share, and the outcome of rediscovery.
#pragma once

#include "ima/logins.h"

namespace ima {

// Zero until a step of a rediscovery fails. Nothing clears it.
extern IMA_VMW_STATUS discover_status;

// The host name is not consulted: the adapter resolves none.
Endpoint endpoint_of(const IMA_TARGET_ADDRESS& address);
void set_address(IMA_TARGET_ADDRESS& address, const Endpoint& endpoint);

// Whether the model's text of an endpoint is the one that it was given. It may write IPv6 digits in either case.
inline bool is_as_given(const Endpoint& stored, const Endpoint& given)
{
    return stored.address.is_caseless(given.address) && stored.port.is(given.port);
}

} // namespace ima
