// Adds a boot session's TLVs to the flash regions, and takes them out again.
#include "kova-backend/backend/iscsi/boot_region.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/isid.h"
#include "kova-backend/backend/iscsi/sessions.h"

namespace {

// Views into a session's record. Both are empty for a side that does not authenticate.
struct Credentials {
    ByteView name;
    ByteView secret;
};

struct ChapSettings {
    Credentials target;
    Credentials initiator;
};

const MGMT_AUTH_METHOD_FORMAT& authentication_of(const MGMT_SESSION_INFO& session)
{
    return session.conn_list[0].negotiated_login_options.auth_data;
}

BootChap chap_mode(const MGMT_SESSION_INFO& session)
{
    const MGMT_AUTH_METHOD_FORMAT& auth = authentication_of(session);
    if (auth.auth_method_type != auth_method_chap)
        return BootChap::none;
    const uint32_t flags = auth.chap_srp_format.chap.flags;
    if (flags == chap_mutual)
        return BootChap::mutual;
    return flags == chap_one_way ? BootChap::one_way : BootChap::none;
}

// A TLV gives each length one byte.
bool take_credentials(Credentials& taken, ByteView name, size_t name_length, ByteView secret, size_t secret_length)
{
    taken = {clip(name, 0, name_length), clip(secret, 0, secret_length)};
    return name_length <= UINT8_MAX && secret_length <= secret.size();
}

// There are none when the record's lengths are more than a TLV can hold.
std::optional<ChapSettings> chap_settings(const MGMT_SESSION_INFO& session)
{
    const MGMT_AUTH_METHOD_FORMAT& auth = authentication_of(session);
    const MGMT_CHAP_FORMAT& chap = auth.chap_srp_format.chap;
    ChapSettings settings;
    if (auth.auth_method_type == auth_method_chap &&
        !take_credentials(settings.target, raw_bytes(chap.target_chap_name), chap.target_chap_name_length,
                          raw_bytes(chap.target_secret), chap.target_secret_length))
        return std::nullopt;
    if (chap_mode(session) == BootChap::mutual &&
        !take_credentials(settings.initiator, raw_bytes(chap.intr_chap_name), chap.intr_chap_name_length,
                          raw_bytes(chap.intr_secret), chap.intr_secret_length))
        return std::nullopt;
    return settings;
}

bool is_over_ipv6(const MGMT_SESSION_INFO& session)
{
    return session.conn_list[0].dest_ipaddr.IPType == ip_type_v6;
}

ByteView target_address(const MGMT_SESSION_INFO& session)
{
    const IP_ADDRESS_FORMAT& address = session.conn_list[0].dest_ipaddr;
    if (is_over_ipv6(session))
        return address.IPAddress;
    return ByteView(address.IPAddress).first(address.IPType == ip_type_v4 ? ipv4_bytes : 0);
}

ByteView target_name(const MGMT_SESSION_INFO& session)
{
    const ByteView field = raw_bytes(session.target_name);
    return field.first(text_in(field).size());
}

uint8_t length_of(ByteView field)
{
    return static_cast<uint8_t>(field.size());
}

bool KOVA_create_TLV(Region& region, const MGMT_SESSION_INFO& session, const ChapSettings& chap, BootPriority priority,
                     uint8_t target_number)
{
    const MGMT_CONN_INFO& connection = session.conn_list[0];
    const ISCSI_TGT_BOOT_TLV fixed{
        .status = tlv_status_added,
        .target_num = target_number,
        .priority = priority,
        .connectivity = 1,
        .chap_auth = chap_mode(session),
        .isid_qualifier = isid_qualifier_of(session),
        .header_digest = connection.negotiated_login_options.header_digest,
        .data_digest = connection.negotiated_login_options.data_digest,
        .tcp_port_tlv = connection.dest_port,
        .ip_ver = is_over_ipv6(session),
        .tgt_iscsi_iqn_name_len = length_of(target_name(session)),
        .tgt_chap_id_len = length_of(chap.target.name),
        .tgt_chap_secret_len = length_of(chap.target.secret),
    };
    const uint8_t initiator_lengths[] = {length_of(chap.initiator.name), length_of(chap.initiator.secret)};
    return region.append(tlv_boot_target, {raw_bytes(fixed).subspan(sizeof fixed.head), target_address(session),
                                           target_name(session), chap.target.name, chap.target.secret,
                                           initiator_lengths, chap.initiator.name, chap.initiator.secret});
}

bool is_boot_target(const ISCSI_GENERIC_TLV& tlv)
{
    return tlv.type() == tlv_boot_target || tlv.type() == tlv_found_boot_target;
}

bool belongs_to(const ISCSI_GENERIC_TLV& tlv, const MGMT_SESSION_INFO& session)
{
    const auto* const fixed = tlv.as<ISCSI_TGT_BOOT_TLV>();
    const uint32_t mark = tlv.type() == tlv_boot_target ? session_flag_boot : session_flag_found_boot;
    if (!fixed || !(session.session_flags & mark))
        return false;

    const ByteView address = target_address(session);
    const ByteView name = clip(tlv.bytes, sizeof *fixed + address.size(), fixed->tgt_iscsi_iqn_name_len);
    return equal_caseless(text_in(name), fixed_text(session.target_name)) &&
           fixed->isid_qualifier == isid_qualifier_of(session) && fixed->ip_ver == is_over_ipv6(session) &&
           std::ranges::equal(clip(tlv.bytes, sizeof *fixed, address.size()), address);
}

// Those of one session, or all of them without one.
void KOVA_remove_boot_tlv(Region& region, const MGMT_SESSION_INFO* session = nullptr)
{
    region.remove_if(
        [&](const ISCSI_GENERIC_TLV& tlv) { return is_boot_target(tlv) && (!session || belongs_to(tlv, *session)); });
}

bool holds_boot_target(const Region& region)
{
    bool found = false;
    region.for_each([&](const ISCSI_GENERIC_TLV& tlv) { found = found || is_boot_target(tlv); });
    return found;
}

bool boots_with_mutual_chap(const Region& region)
{
    bool found = false;
    region.for_each([&](const ISCSI_GENERIC_TLV& tlv) {
        const auto* const target = tlv.as<ISCSI_TGT_BOOT_TLV>();
        found = found || (is_boot_target(tlv) && target && target->chap_auth == BootChap::mutual);
    });
    return found;
}

// Reads a region, lets `edit` change its TLVs, and writes it back with a fresh pad unless the edit fails. With
// `before`, that receives the region as it was read.
template <typename Edit>
KOVA_status_t edit_region(const Address& to, IscsiRegion number, Edit edit, std::optional<Region>* before = nullptr)
{
    std::optional<Region> region = Region::read_filled(to, number);
    if (!region || (before && !(*before = region->copy())))
        return KOVA_STATUS_FAILURE;
    KOVA_remove_pad_tlv(*region);
    const bool written = edit(*region) && KOVA_add_pad_tlv(*region) && region->write() == KOVA_STATUS_SUCCESS;
    return written ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

void KOVA_delete_initiator_chap_tlv(Region& region)
{
    region.remove_if(
        [](const ISCSI_GENERIC_TLV& tlv) { return tlv.type() == tlv_chap_name || tlv.type() == tlv_chap_secret; });
}

bool KOVA_add_initiator_chap_tlv(Region& region, const Credentials& initiator)
{
    return region.append(tlv_chap_name, {raw_bytes(tlv_status_added), initiator.name}) &&
           region.append(tlv_chap_secret, {raw_bytes(tlv_status_added), initiator.secret});
}

KOVA_status_t KOVA_update_initiator_chap_region(const Address& to, const Credentials& initiator,
                                                std::optional<Region>* before)
{
    return edit_region(
        to, iscsi_initiator_region,
        [&](Region& region) {
            KOVA_delete_initiator_chap_tlv(region);
            return KOVA_add_initiator_chap_tlv(region, initiator);
        },
        before);
}

KOVA_status_t KOVA_delete_initiator_chap_region(const Address& to)
{
    return edit_region(to, iscsi_initiator_region, [](Region& region) {
        KOVA_delete_initiator_chap_tlv(region);
        return true;
    });
}

// The boot targets and the initiator's credentials are two regions, which the boot code reads together: when the
// credentials cannot follow, the boot targets are written back as they were.
KOVA_status_t write_back(const Region& region, IscsiRegion number)
{
    const KOVA_status_t status = region.write();
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Region %d could not be written back as it was.", static_cast<int>(number));
    return status;
}

KOVA_status_t put_back_unless(KOVA_status_t credentials, const Region& boot_targets)
{
    if (credentials != KOVA_STATUS_SUCCESS)
        write_back(boot_targets, iscsi_boot_region);
    return credentials;
}

} // namespace

KOVA_status_t BootRegionsBefore::put_back() const
{
    const bool targets = !boot_targets || write_back(*boot_targets, iscsi_boot_region) == KOVA_STATUS_SUCCESS;
    const bool credentials = !initiator || write_back(*initiator, iscsi_initiator_region) == KOVA_STATUS_SUCCESS;
    return targets && credentials ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_add_boottarget_tlv(node* session, BootPriority priority, uint8_t target_number,
                                      BootRegionsBefore* before)
{
    const std::optional<MGMT_SESSION_INFO> record = session_record(session);
    if (!record)
        return KOVA_STATUS_FAILURE;
    return KOVA_add_boottarget_tlv(iscsi_address(session), *record, priority, target_number, before);
}

KOVA_status_t KOVA_add_boottarget_tlv(const Address& to, const MGMT_SESSION_INFO& record, BootPriority priority,
                                      uint8_t target_number, BootRegionsBefore* before)
{
    const std::optional<ChapSettings> chap = chap_settings(record);
    if (!chap) {
        LOG_ERROR("A CHAP name or secret is too long for the boot target TLV.");
        return KOVA_STATUS_FAILURE;
    }

    const bool mutual = chap_mode(record) == BootChap::mutual;
    const bool first_targets = before && !before->boot_targets;
    std::optional<Region> targets_before;
    KOVA_status_t status = edit_region(
        to, iscsi_boot_region,
        [&](Region& region) {
            KOVA_remove_boot_tlv(region);
            return KOVA_create_TLV(region, record, *chap, priority, target_number);
        },
        mutual || first_targets ? &targets_before : nullptr);
    if (status != KOVA_STATUS_SUCCESS)
        return status;
    if (mutual)
        status = put_back_unless(KOVA_update_initiator_chap_region(
                                     to, chap->initiator, before && !before->initiator ? &before->initiator : nullptr),
                                 *targets_before);
    if (first_targets)
        before->boot_targets = std::move(targets_before);
    return status;
}

KOVA_status_t KOVA_delete_boottarget_tlv(const Address& to, const MGMT_SESSION_INFO& session,
                                         std::optional<BootPlace>* removed, BeforeBootTargetRemoval before_write,
                                         bool* others_stay)
{
    // A port has one set of initiator credentials, which may by now be those of another session's boot target.
    bool credentials_in_use = false;
    const bool mutual = chap_mode(session) == BootChap::mutual;
    std::optional<Region> before;
    const auto edit = [&](Region& region) {
        if (removed)
            region.for_each([&](const ISCSI_GENERIC_TLV& tlv) {
                const auto* const fixed = tlv.as<ISCSI_TGT_BOOT_TLV>();
                if (is_boot_target(tlv) && fixed && belongs_to(tlv, session))
                    *removed = BootPlace{fixed->priority, fixed->target_num};
            });
        if (!before_write(removed ? *removed : std::nullopt))
            return false;
        KOVA_remove_boot_tlv(region, &session);
        credentials_in_use = boots_with_mutual_chap(region);
        if (others_stay)
            *others_stay = holds_boot_target(region);
        return true;
    };
    const KOVA_status_t status = edit_region(to, iscsi_boot_region, edit, mutual ? &before : nullptr);
    if (status != KOVA_STATUS_SUCCESS || !mutual || credentials_in_use)
        return status;
    return put_back_unless(KOVA_delete_initiator_chap_region(to), *before);
}

std::optional<BootPlace> find_boot_place(const Region& region, const MGMT_SESSION_INFO& session)
{
    std::optional<BootPlace> place;
    region.for_each([&](const ISCSI_GENERIC_TLV& tlv) {
        const auto* const fixed = tlv.as<ISCSI_TGT_BOOT_TLV>();
        if (!place && fixed && tlv.type() == tlv_boot_target && belongs_to(tlv, session))
            place = BootPlace{fixed->priority, fixed->target_num};
    });
    return place;
}

ISCSI_TGT_BOOT_TLV* find_boot_target(const Region& region, node* session)
{
    const uint16_t qualifier = parse_qualifier(cached_value(session, "ISIDQualifier"));
    return region.find<ISCSI_TGT_BOOT_TLV>(
        tlv_boot_target, [&](const ISCSI_TGT_BOOT_TLV& target) { return target.isid_qualifier == qualifier; });
}
