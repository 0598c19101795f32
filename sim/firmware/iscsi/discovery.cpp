/*
 * Keeps two separate views of targets for each function. The SendTargets path asks the remote side
 * over a logged-in session, stores the whole answer, and lets the host fetch it again in pages
 * through retrieve_targets. The listing path joins the targets of the normal sessions with those
 * last fetched from iSNS, and list_targets gives each name a number that report_target later
 * accepts. A target therefore has to be listed before it can be reported. Parameters outlive a
 * reboot, the rest does not, and an erase of the iSCSI configuration drops both.
 */
#include "sim/firmware/iscsi/discovery.h"

#include "sim/firmware/flash.h"
#include "wire/flash.h"

namespace sim {
namespace {

const TopicRegistration<IscsiDiscovery> registration;

constexpr uint32_t first_target_id = 0x40;
constexpr std::string_view send_targets_key = "SendTargets=";

std::vector<Portal> servers_of(const MGMT_ISNS_PARAMS& isns)
{
    std::vector<Portal> servers;
    // Bounded by the array as well as by the count, so that a count larger than the list does not
    // read past its end.
    for (size_t i = 0; i < std::min<size_t>(isns.srv_count, std::size(isns.srv_list)); ++i)
        servers.push_back({Ip(isns.srv_list[i].ipaddr), isns.srv_list[i].tcp_port});
    return servers;
}

Bytes parsed_record(const TargetListing& target)
{
    MGMT_ISCSI_SEND_TARGET_PARSED_DATA head{.num_addr_entries = static_cast<uint32_t>(target.portals.size())};
    set_text(head.target_name, target.name);
    Bytes record;
    append_head(record, head, offsetof(MGMT_ISCSI_SEND_TARGET_PARSED_DATA, address_entry));
    for (const auto& [portal, tag] : target.portals)
        append(record, MGMT_ISCSI_DISCOVERED_PORTAL_ENTRY{portal.record(), tag});
    // A target with few or no portals still fills the whole fixed structure, so a record is never
    // shorter than that. More portals than the structure has room for make the record longer.
    record.resize(std::max(record.size(), sizeof head));
    return record;
}

// A cut answer holds whole targets only, and counts those.
Status reply_parsed(Command& command, std::span<const TargetListing> targets)
{
    Bytes answer(sizeof(uint32_t));
    uint32_t count = 0;
    for (const TargetListing& target : targets) {
        std::ranges::copy(parsed_record(target), std::back_inserter(answer));
        // The answer only grows, so once a record overruns the host's buffer no later one is
        // counted. With room for 1000 bytes and records of 400, the sizes run 404, 804, 1204 and
        // the count stops at 2.
        count += answer.size() <= command.payload.size();
    }
    std::ranges::copy(bytes_of(count), answer.begin());
    return command.reply_list<SEND_TARGETS_PARSED_DATA>(answer);
}

void merge(std::vector<TargetListing>& targets, const TargetListing& added)
{
    auto target = std::ranges::find_if(targets, [&](const TargetListing& t) { return same_name(t.name, added.name); });
    if (target == targets.end())
        target = targets.insert(target, {added.name});
    // Portals are compared by address and port without the group tag, so when two sources disagree
    // on a tag, the one merged first stays.
    for (const TaggedPortal& portal : added.portals)
        if (std::ranges::find(target->portals, portal.portal, &TaggedPortal::portal) == target->portals.end())
            target->portals.push_back(portal);
}

// Readers take the groups at a fixed stride, so only the last may hold more than one portal.
Bytes target_report(uint32_t id, const TargetListing& target)
{
    const std::vector<TaggedPortal>& portals = target.portals;
    // Starts with one group per portal, then folds the trailing portals that share the last one's
    // tag into a single group. Tags 1, 2, 2 give two groups, of one and two portals. Equal tags
    // earlier in the list stay separate groups, and a target without portals has none.
    size_t group_count = portals.size();
    while (group_count > 1 && portals[group_count - 2].group_tag == portals.back().group_tag)
        --group_count;

    MGMT_TARGET_INFO head{.target_id = id, .pg_count = static_cast<uint32_t>(group_count)};
    set_text(head.target_name, target.name);
    Bytes report;
    append_head(report, head, offsetof(MGMT_TARGET_INFO, pg_list));
    for (size_t i = 0; i < portals.size(); ++i) {
        const MGMT_PORTAL_ENTRY entry{.portal = portals[i].portal.record()};
        // The last group takes all the portals that remain: with three portals and two groups, the
        // one at index 1 announces 3 - 1 = 2. Its further portals follow as bare entries without a
        // group header.
        const auto in_group = static_cast<uint16_t>(i + 1 == group_count ? portals.size() - i : 1);
        if (i < group_count)
            append(report, MGMT_PORTAL_GROUP{portals[i].group_tag, in_group, {entry}});
        else
            append(report, entry);
    }
    return report;
}

uint32_t id_of(IscsiDiscovery::Function& function, const std::string& name)
{
    // A number is the name's position plus the base, so names are only ever appended: the third
    // name listed is 0x42. Removing or sorting entries would make numbers that the host already
    // holds point to other targets.
    std::vector<std::string>& names = function.names_by_id;
    auto known = std::ranges::find_if(names, [&](const std::string& own) { return same_name(own, name); });
    if (known == names.end())
        known = names.insert(known, name);
    return first_target_id + static_cast<uint32_t>(known - names.begin());
}

} // namespace

IscsiDiscovery::IscsiDiscovery(Firmware& firmware) : sessions_(firmware.topic<IscsiSessions>())
{
    firmware.handle(op::iscsi_common::get_discovery_parameters, this, &IscsiDiscovery::get_parameters);
    firmware.handle(op::iscsi_common::set_discovery_parameters, this, &IscsiDiscovery::set_parameters);
    firmware.handle(op::iscsi_initiator::send_targets, this, &IscsiDiscovery::send_targets);
    firmware.handle(op::iscsi_initiator::retrieve_parsed_targets, this, &IscsiDiscovery::retrieve_targets);
    firmware.handle(op::iscsi_initiator::get_all_target_ids, this, &IscsiDiscovery::list_targets);
    firmware.handle(op::iscsi_initiator::report_target, this, &IscsiDiscovery::report_target);
    firmware.topic<Flash>().on_erase(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI, [this] { functions_.clear(); });
}

void IscsiDiscovery::reboot()
{
    // Assigning a fresh value that carries over just the parameters also empties the names, so
    // numbering starts again from the base.
    for (auto& [number, function] : functions_)
        function = {.parameters = function.parameters};
}

Status IscsiDiscovery::get_parameters(Command& command)
{
    return command.reply(of(command.function.number).parameters);
}

Status IscsiDiscovery::set_parameters(Command& command)
{
    constexpr uint16_t server_source = isns_server_configured | isns_server_through_dhcp;
    const auto request = command.read<DISCOVERY_PARAMS>();
    DISCOVERY_PARAMS& stored = of(command.function.number).parameters;
    MGMT_ISNS_PARAMS& isns = stored.isns_param;
    if (request.isns_param.srv_count > std::size(isns.srv_list))
        return illegal_field;

    // A request that names no source of servers leaves the stored servers and their source bits
    // alone, and changes only the SLP settings, the other iSNS flags and the entity.
    if (!(request.isns_param.flags & server_source)) {
        stored.slp_param = request.slp_param;
        isns.flags = (isns.flags & server_source) | request.isns_param.flags;
        isns.entity = request.isns_param.entity;
        return success;
    }

    // Stored before the servers are tried, so the new settings stay in force even when the status
    // below is a failure. The reference isns points into this record and sees the new values from
    // here on.
    stored = request;
    if (isns.flags & isns_server_through_dhcp) {
        // Drops whatever servers the host sent along and sets their count to zero, so that the one
        // from DHCP lands in the first place.
        isns = {.flags = isns.flags, .entity = isns.entity};
        if (!isns_server_from_dhcp)
            return failed(FW_DETAIL_HOST_UNREACHABLE);
        isns.srv_list[isns.srv_count++] = {isns_server_from_dhcp->address.record(), isns_server_from_dhcp->port};
    }
    // One missing server is enough to fail. An empty list passes, since there is nothing to reach.
    const bool answered =
        std::ranges::all_of(servers_of(isns), [&](const Portal& server) { return isns_servers.contains(server); });
    return answered ? success : failed(FW_DETAIL_HOST_UNREACHABLE);
}

Status IscsiDiscovery::send_targets(Command& command)
{
    const auto request = command.read<ISCSI_SEND_TARGETS_PARAMS>().request;
    const std::string key = text_of(request.textkey);
    const Session* const session = sessions_.of(command.function.number).find(request.session_handle);
    if (!session)
        return invalid_session;
    // The session is still known but not logged in, so there is no link to send the request over.
    if (!session->login)
        return failed(FW_DETAIL_SESSION_CLOSED);
    if (request.parse_data != 1 || !key.starts_with(send_targets_key))
        return illegal_field;

    std::optional<std::vector<TargetListing>> targets = sessions_.remote->discover(session->login->link);
    if (!targets)
        return failed(FW_DETAIL_HOST_UNREACHABLE);
    if (const std::string wanted = key.substr(send_targets_key.size()); wanted != "All")
        std::erase_if(*targets, [&](const TargetListing& target) { return !same_name(target.name, wanted); });
    // The assignment yields the stored list, so the reply is built from the same data that
    // retrieve_targets pages through. Only the reply is cut to the host's buffer.
    return reply_parsed(command, of(command.function.number).send_targets = std::move(*targets));
}

Status IscsiDiscovery::retrieve_targets(Command& command)
{
    const auto request = command.read<ISCSI_RETRIEVE_PARSED_TARGET_INFO_PARAMS>().request;
    const std::span<const TargetListing> all = of(command.function.number).send_targets;
    // An index equal to the size is allowed and gives an empty answer, which lets a host page
    // until nothing is left. A larger one would put subspan out of range.
    if (request.target_inf_flags != retrieve_parsed_data || request.target_index > all.size())
        return illegal_field;
    const auto rest = all.subspan(request.target_index);
    // With five stored targets, index 3 and a request for ten, the last two are returned.
    return reply_parsed(command, rest.first(std::min<size_t>(rest.size(), request.num_of_targets)));
}

void IscsiDiscovery::query_isns(Function& function) const
{
    const MGMT_ISNS_PARAMS& isns = function.parameters.isns_param;
    // Cleared before the flag is looked at, so a query with iSNS disabled leaves an empty list and
    // not the old one.
    function.from_isns.clear();
    for (const Portal& server : servers_of(isns))
        if ((isns.flags & isns_enabled) && isns_servers.contains(server))
            for (const TargetListing& target : isns_servers.at(server))
                merge(function.from_isns, target);
}

std::vector<TargetListing> IscsiDiscovery::known_targets(uint8_t function, std::optional<std::string_view> only)
{
    const auto is_wanted = [&](std::string_view name) { return !only || same_name(name, *only); };
    std::vector<TargetListing> targets;
    for (const auto& [handle, session] : sessions_.of(function).sessions) {
        // A session that is not logged in has no group tag to show and gets 0. As sessions are
        // merged before the iSNS targets, their tags take precedence for the same portal.
        const TaggedPortal portal{session.key.portal, session.login ? session.login->group_tag : uint16_t{0}};
        if (!session.is_discovery() && is_wanted(session.key.target_name))
            merge(targets, {session.key.target_name, {portal}});
    }
    for (const TargetListing& target : of(function).from_isns)
        if (is_wanted(target.name))
            merge(targets, target);
    return targets;
}

Status IscsiDiscovery::list_targets(Command& command)
{
    Function& function = of(command.function.number);
    // Without this flag the listing uses the iSNS targets of the previous query, however old.
    if (command.read<GET_ALL_DISCOVERED_TARGET_ID_PARAMS>().request.perform_discovery)
        query_isns(function);

    const std::vector<TargetListing> targets = known_targets(command.function.number);
    Bytes answer;
    append(answer, static_cast<uint32_t>(targets.size()));
    // Calling id_of here is what assigns numbers to new names; nothing else does.
    for (const auto& [name, portals] : targets)
        append(answer, MGMT_TARGET_ID_PORTAL_COUNT{id_of(function, name), static_cast<uint32_t>(portals.size())});
    return command.reply_list<GET_ALL_DISCOVERED_TARGET_ID_PARAMS>(answer);
}

Status IscsiDiscovery::report_target(Command& command)
{
    const uint32_t id = command.read<REPORT_A_TARGET_PARAMS>().request.target_id;
    const std::vector<std::string>& names = of(command.function.number).names_by_id;
    // The subtraction is unsigned, so a number below the base wraps to a huge value and this one
    // test rejects both ends. For instance, 0x3F becomes 0xFFFFFFFF.
    if (id - first_target_id >= names.size())
        return failed(FW_DETAIL_TARGET_NOT_FOUND);
    // The name keeps its number even when its session is gone and iSNS no longer lists it, so a
    // valid number can still find nothing.
    const std::vector<TargetListing> found = known_targets(command.function.number, names[id - first_target_id]);
    return found.empty() ? failed(FW_DETAIL_TARGET_NOT_FOUND)
                         : command.reply_list<MGMT_TARGET_INFO>(target_report(id, found.front()));
}

} // namespace sim
