/*
 * Wraps the IMA calls so that tests work with vectors of ids and simulator addresses instead of
 * the plug-in's own lists and records. A Plugin initialises the plug-in, then finds the ids of the
 * first function by walking from each object to the next, and its add helpers use the ids found
 * there. Failed calls are recorded as test failures and do not stop the test by themselves.
 */
#include "tests/support/plugin.h"

#include "ima/discovery.h"

namespace {

// Copies the ids out and then frees the list, which the caller owns. The callers start the pointer
// at null, so a failed call that leaves it alone gives no ids.
Oids take(IMA_STATUS status, IMA_OID_LIST* list)
{
    EXPECT_IMA_OK(status);
    if (!list)
        return {};
    Oids oids(list->oids, list->oids + list->oidCount);
    IMA_FreeMemory(list);
    return oids;
}

} // namespace

bool operator==(const IMA_OID& a, const IMA_OID& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

std::ostream& operator<<(std::ostream& stream, const IMA_OID& oid)
{
    return stream << "type " << oid.objectType << " owner " << oid.ownerId << " tag " << oid.objectSequenceNumber;
}

Oids listed(IMA_STATUS (*call)(IMA_OID_LIST**))
{
    IMA_OID_LIST* list = nullptr;
    // A separate statement, since the order in which arguments are evaluated is not fixed: inside
    // the call to `take`, the list could be read before it was filled.
    const IMA_STATUS status = call(&list);
    return take(status, list);
}

Oids listed(IMA_STATUS (*call)(IMA_OID, IMA_OID_LIST**), IMA_OID oid)
{
    IMA_OID_LIST* list = nullptr;
    const IMA_STATUS status = call(oid, &list);
    return take(status, list);
}

IMA_IP_ADDRESS ima_address(const sim::Ip& address)
{
    IMA_IP_ADDRESS record{.ipv4Address = !address.v6};
    std::ranges::copy(address.bytes, record.ipAddress);
    return record;
}

std::string text_of(const IMA_IP_ADDRESS& address)
{
    sim::Ip ip;
    ip.v6 = !address.ipv4Address;
    ip.bytes = std::to_array(address.ipAddress);
    return ip.text();
}

IMA_TARGET_ADDRESS target_address(const sim::Ip& address, uint16_t port)
{
    return {.hostnameIpAddress = {.id = {.ipAddress = ima_address(address)}}, .portNumber = port};
}

IMA_STATIC_DISCOVERY_TARGET static_target(const std::string& name, const sim::Ip& address, uint16_t port)
{
    IMA_STATIC_DISCOVERY_TARGET target{.targetAddress = target_address(address, port)};
    // The rest of the record is zero, so a name shorter than the field is terminated.
    std::ranges::copy(name, target.targetName);
    return target;
}

Plugin::Plugin(Host& /*host*/)
{
    // The plug-in keeps this for the life of a process, but a new host is a new process.
    ima::discover_status = 0;
    open();
}

Plugin::~Plugin()
{
    IMA_VMW_PluginCleanup();
}

void Plugin::open()
{
    EXPECT_IMA_OK(IMA_VMW_PluginInit(owner_id));
    const Oids functions = listed(IMA_GetPhbaOidList);
    // Without an iSCSI function the ids keep what they had: zeros in a new Plugin, the earlier ids
    // after a restart.
    if (functions.empty())
        return;
    phba = functions[0];
    // The order matters, as each id is the argument for a later listing. An empty list makes `at`
    // throw.
    lhba = listed(IMA_VMW_GetLhbaOidList, phba).at(0);
    pnp = listed(IMA_GetPnpOidList, phba).at(0);
    lnp = listed(IMA_VMW_GetLnpOidList, pnp).at(0);
    network_portal = listed(IMA_GetNetworkPortalOidList, lnp).at(0);
}

void Plugin::restart()
{
    IMA_VMW_PluginCleanup();
    open();
}

IMA_OID Plugin::add_discovery_address(const sim::Ip& address, uint16_t port) const
{
    IMA_OID added{};
    EXPECT_IMA_OK(IMA_AddDiscoveryAddress(lhba, target_address(address, port), &added));
    return added;
}

IMA_OID Plugin::add_static_target(const std::string& name, const sim::Ip& address, uint16_t port) const
{
    IMA_OID added{};
    EXPECT_IMA_OK(IMA_AddStaticDiscoveryTarget(lhba, static_target(name, address, port), &added));
    return added;
}

sim::MemoryTarget& PluginTest::serve_two_portals(const char* first, const char* second)
{
    sim::MemoryTarget& target = serve_target(host, disk_name, first);
    // The first portal comes from `serve_target`; this adds the second with group tag 2.
    target.portals.push_back({{second}, 2});
    return target;
}

std::vector<std::string> PluginTest::logged_in_at()
{
    // An address appears once for each logged-in session, so two sessions on one portal give it
    // twice.
    std::vector<std::string> addresses;
    for (const sim::Session& session : firmware_sessions(host))
        if (session.login)
            addresses.push_back(session.key.portal.address.text());
    return addresses;
}
