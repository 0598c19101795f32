#include "sim/firmware/iscsi/memory_targets.h"

namespace sim {
namespace {

constexpr uint32_t ethernet_segment_size = 1460;

bool authenticates(const Demands& demands, const MGMT_AUTH_METHOD_FORMAT& offer)
{
    if (offer.auth_method_type != auth_method_chap)
        return !demands.chap;

    const MGMT_CHAP_FORMAT& chap = offer.chap_srp_format.chap;
    return (!demands.chap || demands.chap == Credentials::presented_in(chap)) &&
           (chap.flags != chap_mutual || demands.mutual == Credentials::expected_in(chap));
}

bool accepts(Digest demand, uint8_t offer)
{
    return demand != (offer == digest_crc32c ? Digest::refused : Digest::required);
}

// Security is negotiated before the operational keys, so a login that is wrong in both fails on its authentication.
LoginAnswer negotiate(const Demands& demands, const MGMT_LOGIN_OPTIONS& offer)
{
    const MGMT_CONN_LOGIN_OPTIONS& connection = offer.conn_login_opts;
    if (!authenticates(demands, connection.auth_data))
        return {.refusal = FW_DETAIL_AUTHENTICATION_FAILED};
    if (!accepts(demands.header_digest, connection.header_digest) ||
        !accepts(demands.data_digest, connection.data_digest))
        return {.refusal = FW_DETAIL_DIGEST_REJECTED};

    LoginAnswer answer{.negotiated = offer};
    answer.negotiated.conn_login_opts.tcp_mss = ethernet_segment_size;
    if (!demands.chap && !demands.mutual)
        answer.negotiated.conn_login_opts.auth_data.auth_method_type = auth_method_none;
    return answer;
}

const TaggedPortal* portal_of(const MemoryTarget& target, const Portal& portal)
{
    const auto found = std::ranges::find(target.portals, portal, &TaggedPortal::portal);
    return found == target.portals.end() ? nullptr : &*found;
}

} // namespace

MemoryTarget* MemoryTargets::find(std::string_view name)
{
    const auto found = std::ranges::find_if(targets, [&](const MemoryTarget& t) { return same_name(t.name, name); });
    return found == targets.end() ? nullptr : &*found;
}

size_t MemoryTargets::open_links() const
{
    const std::lock_guard held{mutex_};
    return links_.size();
}

std::vector<TargetListing> MemoryTargets::listed_at(const Portal& portal) const
{
    std::vector<TargetListing> listing;
    for (const MemoryTarget& target : targets)
        if (portal_of(target, portal))
            listing.push_back({target.name, target.portals});
    return listing;
}

LoginAnswer MemoryTargets::answer_login(const LoginRequest& request)
{
    const auto service = discovery.find(request.portal);
    if (service == discovery.end() && listed_at(request.portal).empty())
        return {.refusal = FW_DETAIL_HOST_UNREACHABLE};
    if (request.target_name.empty())
        return negotiate(service == discovery.end() ? Demands{} : service->second.demands, request.options);

    const MemoryTarget* const target = find(request.target_name);
    const TaggedPortal* const portal = target ? portal_of(*target, request.portal) : nullptr;
    if (!portal)
        return {.refusal = FW_DETAIL_TARGET_NOT_FOUND};

    LoginAnswer answer = negotiate(target->demands, request.options);
    answer.group_tag = portal->group_tag;
    answer.target_alias = target->alias;
    answer.redirected_to = target->redirect_to;
    if (!target->immediate_data)
        answer.negotiated.sess_login_opts.flags &= ~option_immediate_data;
    return answer;
}

LoginAnswer MemoryTargets::log_in(const LoginRequest& request)
{
    const std::lock_guard held{mutex_};
    LoginAnswer answer = answer_login(request);
    if (answer.refusal == FW_DETAIL_NONE) {
        answer.link = next_link_++;
        answer.tsih = static_cast<uint16_t>(answer.link);
        links_[answer.link] = request;
    }
    return answer;
}

void MemoryTargets::log_out(uint32_t link)
{
    const std::lock_guard held{mutex_};
    links_.erase(link);
}

std::optional<std::vector<TargetListing>> MemoryTargets::discover(uint32_t link)
{
    const std::lock_guard held{mutex_};
    if (!links_.contains(link))
        return std::nullopt;
    const Portal& portal = links_[link].portal;
    const auto service = discovery.find(portal);
    return service != discovery.end() && service->second.listing ? service->second.listing : listed_at(portal);
}

std::optional<ScsiResult> MemoryTargets::run(uint32_t link, const ScsiCommand& command)
{
    const std::lock_guard held{mutex_};
    MemoryTarget* const target = links_.contains(link) ? find(links_[link].target_name) : nullptr;
    if (!target)
        return std::nullopt;
    return run_scsi_command(target->luns, command);
}

} // namespace sim
