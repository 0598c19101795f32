/*
 * Answers the commands that list a fixed table of profiles, report what one can do, choose one for
 * the next reboot and go back to factory settings. A single profile is looked up through
 * find_offer, which trims the entry to the board, and listed_configuration builds a whole
 * Configuration on that. The handlers keep no state of their own: choosing and resetting change
 * the saved and kept configurations in Profiles, so the active one stays as it is until a reboot.
 */
#include "sim/firmware/profile_catalogue.h"

#include "sim/firmware/profiles.h"

namespace sim {
namespace {

constexpr uint8_t profile_id_nic = 0x11;

struct Offer {
    uint8_t id;
    const char* description;
    uint8_t protocols;
};

// The position of an entry is the profile_index that the list command reports, so a new order
// would change what a driver sees.
constexpr Offer offers[] = {
    {Configuration::factory_profile_id, "Factory layout", pf_type_nic | pf_type_iscsi | pf_type_fcoe},
    {profile_id_nic, "NIC only", pf_type_nic},
    {profile_id_internal, "Manufacturing test", pf_type_nic},
    {profile_id_roce, "NIC with RoCE", pf_type_nic | pf_type_roce},
    {profile_id_sriov, "NIC with SR-IOV", pf_type_nic},
};

// The order here is the order of the capacity descriptors in a reply.
constexpr std::pair<FunctionType, CapacityType> capacities[] = {{pf_type_nic, capacity_nic},
                                                                {pf_type_iscsi, capacity_iscsi},
                                                                {pf_type_fcoe, capacity_fcoe},
                                                                {pf_type_roce, capacity_roce}};

// Without its storage protocols on a board that has no functions for them.
std::optional<Offer> find_offer(const Board& board, uint8_t id)
{
    const Offer* found = std::ranges::find(offers, id, &Offer::id);
    if (found == std::end(offers))
        return std::nullopt;
    Offer offer = *found;
    // The iSCSI test decides for both storage protocols: without it the factory entry shrinks from
    // NIC, iSCSI and FCoE to NIC alone.
    if (!board.has(Protocol::iscsi))
        offer.protocols &= pf_type_nic | pf_type_roce;
    return offer;
}

class ProfileCatalogue : public Topic {
public:
    explicit ProfileCatalogue(Firmware& firmware) : board_(firmware.board()), profiles_(firmware.topic<Profiles>())
    {
        if (!board_.is_tidewell())
            firmware.handle(op::common::set_factory_profile_config, this, &ProfileCatalogue::reset);
        // Other chips get the reset at most, with no list to choose from.
        if (board_.chip != ChipKind::orvale)
            return;
        firmware.handle(op::common::get_profile_list, this, &ProfileCatalogue::list);
        firmware.handle(op::common::get_profile_capacities, this, &ProfileCatalogue::get_capacities);
        firmware.handle(op::common::set_active_profile, this, &ProfileCatalogue::choose);
    }

private:
    Status list(Command& command) const
    {
        const size_t first = command.read<GET_PROFILE_LIST_PARAMS>().request.start_profile_index;
        // A start equal to the table's size is valid and gives a count of 0. Anything above would
        // wrap the subtraction below.
        if (first > std::size(offers))
            return illegal_field;

        Bytes answer;
        // The count is of the entries that follow, not of the table: a start of 3 gives 2, and
        // those two keep their indexes 3 and 4.
        append(answer, uint32_t(std::size(offers) - first));
        for (size_t index = first; index < std::size(offers); index++) {
            VHI4_PROFILE_DESC entry{.profile_id = offers[index].id, .profile_index = uint8_t(index)};
            set_text(entry.profile_description_string, offers[index].description);
            append(answer, entry);
        }
        return command.reply_bytes(answer);
    }

    Status get_capacities(Command& command) const
    {
        const auto offer = find_offer(board_, command.read<GET_PROFILE_CAPACITIES_PARAMS>().request.profile_id);
        if (!offer)
            return illegal_field;

        constexpr uint8_t length = sizeof(VHI4_CAPS_DESC_PCIE);
        const size_t functions = profiles_.saved.functions.size();
        DescriptorList answer{board_.chip};
        // The highest function number is the count less one, so eight functions give 7 here and 8
        // in total_func. The saved configuration must hold at least one.
        answer.add(VHI4_CAPS_DESC_PCIE{.capHeader = {capacity_pcie, length},
                                       .max_pf_num = uint8_t(functions - 1),
                                       .mission_roles = offer->protocols,
                                       .total_func = uint16_t(functions)});
        for (const auto& [protocol, type] : capacities)
            if (offer->protocols & protocol)
                answer.add(VHI4_CAPS_DESC_PCIE{.capHeader = {type, length}});
        return command.reply_bytes(answer.bytes());
    }

    // A profile comes back as it was left, or as it is listed. The functions keep the addresses that they were given.
    Status choose(Command& command)
    {
        const auto request = command.read<SET_ACTIVE_PROFILE_PARAMS>().request;
        const uint8_t id =
            request.factory_default ? Configuration::factory_profile_id : uint8_t(request.active_profile_id);
        // This both checks the id and supplies the configuration for a profile that is neither
        // saved nor kept.
        std::optional<Configuration> chosen = listed_configuration(board_, id);
        if (!chosen)
            return illegal_field;
        if (id == profiles_.saved.profile_id)
            chosen = profiles_.saved;
        else if (const auto left = profiles_.kept.find(id); left != profiles_.kept.end())
            chosen = left->second;
        // Every configuration must have the same function numbers, since at() throws for one that
        // the saved configuration lacks.
        for (auto& [number, function] : chosen->functions)
            function.mac = profiles_.saved.functions.at(number).mac;

        // The saved configuration is put aside before save replaces it. Erasing the chosen id
        // leaves a profile either saved or kept, never both.
        if (id != profiles_.saved.profile_id) {
            profiles_.kept.insert_or_assign(profiles_.saved.profile_id, profiles_.saved);
            profiles_.kept.erase(id);
        }
        profiles_.save(*chosen);
        return success;
    }

    // Profile 0 is the active one.
    Status reset(Command& command)
    {
        const auto request = command.read<SET_FACTORY_PROFILE_CONFIG_PARAMS_V1>().request;
        const bool everything = command.header.version != 0 && request.operation == factory_reset_all;
        // If 0x11 is active but another profile has since been chosen, a request for profile 0
        // means 0x11 and drops its kept copy.
        const uint8_t named = request.profile_id != 0 ? request.profile_id : profiles_.active.profile_id;
        const auto fresh = listed_configuration(board_, everything ? Configuration::factory_profile_id : named);
        if (!fresh)
            return illegal_field;
        if (everything)
            profiles_.kept.clear();
        // A profile that is not the saved one needs only to lose its kept copy, because choose
        // then falls back to the listed configuration.
        if (everything || named == profiles_.saved.profile_id)
            profiles_.save(*fresh);
        else
            profiles_.kept.erase(named);
        profiles_.factory_reset_pending = true;
        return {FW_STATUS_RESET_PENDING};
    }

    const Board& board_;
    Profiles& profiles_;
};

const TopicRegistration<ProfileCatalogue> registration;

} // namespace

std::optional<Configuration> listed_configuration(const Board& board, uint8_t profile_id)
{
    const std::optional<Offer> offer = find_offer(board, profile_id);
    if (!offer)
        return std::nullopt;

    Configuration configuration = Configuration::factory(board);
    configuration.profile_id = profile_id;
    if (profile_id == Configuration::factory_profile_id)
        return configuration;

    for (VHI4_RESC_DESC_PORT& port : configuration.ports)
        port.max_storage_pf_count = port.max_iscsi_pf_count = port.max_fcoe_pf_count = 0;
    for (auto& [number, function] : configuration.functions) {
        // RoCE needs the bit in both the function's own roles and the offer, so under "NIC only"
        // each function becomes a plain NIC.
        const bool roce = function.on_the_board && (function.pcie.mission_roles & offer->protocols & pf_type_roce);
        function.pcie.pf_type = roce ? pf_type_roce : pf_type_nic;
        function.set_sriov(profile_id == profile_id_sriov && function.pcie.sriov_state_chg);
    }
    return configuration;
}

} // namespace sim
