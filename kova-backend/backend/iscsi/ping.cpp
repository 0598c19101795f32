// An echo request from an iSCSI function, over IPv4 or IPv6.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/iscsi_network.h"
#include "kova-backend/ioctlinterface/iscsi_network.h"

namespace {

constexpr size_t shortest_ipv6_text = sizeof "1::" - 1;

constexpr Reason ping_failed{
    KOVA_STATUS_PING_FAILED,
    "Ping failed. Please check cable and network connections and make sure that the IP address "
    "is valid. For more information, see the Troubleshooting section in Tidewell documentation."};

} // namespace

KOVA_status_t do_Ping(node*, node* command, Params params)
{
    enum { slot_address };
    const char* const text = Arguments(command, params).text(slot_address);
    LOG_INFO("params[0] = %s", text);
    const std::optional<IpAddress> peer = IpAddress::parse(text);
    if (!peer || strlen(text) < shortest_ipv6_text)
        return fail(invalid_value);

    PING_PARAMS ping{.request = {.ip_address = {.IPType = peer->type}}};
    std::ranges::copy(peer->bytes, ping.request.ip_address.IPAddress);
    return or_fail(ioctl_ping(iscsi_address(command), ping), ping_failed);
}
