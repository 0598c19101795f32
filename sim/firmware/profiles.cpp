/*
 * Holds the configuration that the adapter runs beside the saved one, and answers the commands
 * that read and write them. A third copy, booted_, is the yardstick by which reset_needed judges
 * whether the saved configuration still waits for a reboot. Driver writes are worked out on copies
 * and moved in only when every descriptor has been accepted, while reboot carries the saved
 * configuration into the other two. When a write changes a function's channel VLAN, or a test
 * presets one, its driver is told by events sent through Hardware.
 */
#include "sim/firmware/profiles.h"

#include "sim/firmware/boot_choices.h"
#include "sim/firmware/domains.h"
#include "sim/firmware/hardware.h"
#include "sim/firmware/profile_catalogue.h"
#include "wire/controller.h"
#include "wire/nic_filters.h"

namespace sim {
namespace {

const TopicRegistration<Profiles> registration;

// How firmware from before the profiles answers their commands.
constexpr Status no_profiles{FW_STATUS_ILLEGAL_REQUEST, FW_DETAIL_INVALID_OPCODE};

// In these modes the VLAN is kept in channel_id and wraps the frame's own tag. set_channel and
// channel_vlan both ask here, so that one reads the field that the other wrote.
bool wraps_frames(uint8_t mc_type)
{
    return mc_type == mc_type_qsweave || mc_type == mc_type_vqm1 || mc_type == mc_type_zqp ||
           mc_type == mc_type_qsweave_qbg;
}

// A mode in neither group has no channel VLAN, whatever the fields hold.
bool tags_untagged_frames(uint8_t mc_type)
{
    return mc_type == mc_type_qmx || mc_type == mc_type_vqm2 || mc_type == mc_type_qsqmx;
}

// References to the functions stay good.
void overwrite(Configuration& configuration, const Configuration& with)
{
    configuration.profile_id = with.profile_id;
    configuration.ports = with.ports;
    // Assigning element by element keeps the map's nodes, which replacing the map would not
    // promise. Both maps must have the same function numbers, as at() throws for a missing one.
    for (auto& [number, function] : configuration.functions)
        function = with.functions.at(number);
}

// Says which counts and capabilities a driver may set.
Configuration changeable_view(Configuration configuration)
{
    for (auto& [number, function] : configuration.functions) {
        for (VHI4_RESC_DESC_NIC* nic : {&function.nic, &function.vf_template}) {
            change_counts(*nic, *nic, [](uint16_t, uint16_t) { return count_unchanged; });
            // RSS is the only interface capability left in the view, whatever the function itself
            // can do.
            nic->iface_caps_flags = interface_rss;
        }
    }
    return configuration;
}

// The descriptors of a write, as many as its count says. There is no result when they pass the end.
std::optional<std::vector<std::span<const uint8_t>>> written_descriptors(const Command& command)
{
    std::vector<std::span<const uint8_t>> descriptors;
    size_t offset = offsetof(decltype(SET_PROFILE_CONFIG_PARAMS::request), resources);
    while (descriptors.size() < command.read<SET_PROFILE_CONFIG_PARAMS>().request.resource_descriptor_count) {
        const size_t length = command.read<VHI4_RESC_DESC_PCIE>(offset).descriptor_length;
        // A zero length would yield the same bytes again for each remaining count. A descriptor
        // may end exactly at the payload's end: in 100 bytes, one at offset 68 may be 32 long but
        // not 33.
        if (length == 0 || offset + length > command.payload.size())
            return std::nullopt;
        // The spans point into the command's payload and are good only as long as it is.
        descriptors.push_back(command.payload.subspan(offset, length));
        offset += length;
    }
    return descriptors;
}

} // namespace

// The other two copies are made from active, which must therefore stay declared before them. All
// three start equal.
Profiles::Profiles(Firmware& firmware)
    : active(Configuration::factory(firmware.board())), saved(active), firmware_(firmware), booted_(active)
{
    firmware.handle(op::common::get_reset_needed,
                    [this](Command& command) { return command.reply(GET_RESET_NEEDED_PARAMS{{reset_needed()}}); });
    if (!firmware.board().is_tidewell())
        firmware.handle(op::common::get_function_config, this, &Profiles::get_function_config);

    // Boards without profiles still answer the two commands above, but refuse these three as
    // unknown opcodes.
    if (!firmware.board().knows_profiles) {
        for (const Opcode opcode :
             {op::common::get_profile_config, op::common::set_profile_config, op::common::get_active_profile})
            firmware.refuse(opcode, no_profiles);
        return;
    }
    firmware.handle(op::common::get_profile_config, this, &Profiles::get_profile_config);
    firmware.handle(op::common::set_profile_config, this, &Profiles::set_profile_config);
    firmware.handle(op::common::get_active_profile, [this](Command& command) {
        return command.reply(GET_ACTIVE_PROFILE_PARAMS{{active.profile_id, saved.profile_id}});
    });
}

void Profiles::reboot()
{
    // Here overwrite is used because of() hands out references into active. The kept profiles are
    // left alone and outlast the reboot.
    overwrite(active, saved);
    booted_ = saved;
    factory_reset_pending = false;
}

void Profiles::preset(const std::function<void(Configuration&)>& change)
{
    // set_channel already holds this lock when it calls preset, so the same thread must be able to
    // take it twice.
    const auto held = firmware_.lock();
    change(active);
    change(saved);
    // With booted_ changed as well, a preset does not by itself make reset_needed true. The
    // callback runs once for each copy and must do the same to each.
    change(booted_);
}

void Profiles::save(const Configuration& configuration)
{
    overwrite(saved, configuration);
}

bool Profiles::reset_needed() const
{
    const ChipKind chip = firmware_.chip();
    const BootChoices& choices = firmware_.topic<BootChoices>();
    // The descriptors are compared, not the fields, so a difference that describe does not write
    // out asks for no reset. That is also why the profile id is compared separately.
    return factory_reset_pending || saved.profile_id != booted_.profile_id ||
           saved.describe(chip, true) != booted_.describe(chip, true) ||
           choices.link_config.next != choices.link_config.active ||
           choices.max_function_number.next != choices.max_function_number.active;
}

void Profiles::set_channel(uint8_t function, MultiChannelType type, uint16_t vlan_id)
{
    const auto held = firmware_.lock();
    preset([&](Configuration& configuration) {
        configuration.set_mc_type(type);
        // Only the field that the mode uses is written; the other keeps its old value, which
        // channel_vlan ignores in this mode.
        ChannelSettings& channel = configuration.functions.at(function).channel;
        (wraps_frames(type) ? channel.channel_id : channel.vlan_id) = vlan_id;
    });
    announce_channel(function);
}

std::optional<ChannelVlan> Profiles::channel_vlan(uint8_t function)
{
    const ChannelSettings& channel = of(function).channel;
    const uint8_t mc_type = port(of(function).port).mc_type;
    // An id of 0 means that no VLAN was given.
    if (wraps_frames(mc_type) && channel.channel_id != 0)
        return ChannelVlan{channel.channel_id, true};
    if (tags_untagged_frames(mc_type) && channel.vlan_id != 0)
        return ChannelVlan{channel.vlan_id, false};
    return std::nullopt;
}

void Profiles::announce_channel(uint8_t function)
{
    const std::optional<ChannelVlan> vlan = channel_vlan(function);
    const FunctionPlan* plan = firmware_.board().find_function(function);
    if (!vlan || !plan || plan->protocol != Protocol::nic)
        return;

    Hardware& hardware = firmware_.topic<Hardware>();
    // Both events carry the same id with opposite enabled flags. For id 100 in a wrapping mode,
    // the pvid event says disabled and the qnq event says enabled.
    hardware.post_event(function, EventCode::group5, event_type_pvid,
                        {.vlan = {.enabled = !vlan->outer, .vlan_id = vlan->id}});
    hardware.post_event(function, EventCode::qnq, event_type_qnq,
                        {.vlan = {.enabled = vlan->outer, .vlan_id = vlan->id}});
}

Status Profiles::get_profile_config(Command& command)
{
    if (command.header.domain != 0)
        return get_vf_config(command);

    const auto request = command.read<GET_PROFILE_CONFIG_PARAMS>().request;
    std::optional<Configuration> asked;
    if (request.config_type == profile_config_saved)
        asked = saved;
    else if (request.config_type == profile_config_active)
        asked = active;
    else if (request.config_type == profile_config_listed)
        asked = listed_configuration(firmware_.board(), request.profile_id);
    // An unknown config_type ends here too, as does a listed profile that the board does not
    // offer.
    if (!asked)
        return illegal_field;

    if (request.changeable)
        asked = changeable_view(*asked);
    return command.reply_bytes(asked->describe(firmware_.chip(), request.census_mode));
}

Status Profiles::get_vf_config(Command& command)
{
    if (!firmware_.topic<Domains>().find(command))
        return illegal_field;

    // A virtual function has no entry of its own: it sees its parent's template from the active
    // configuration, relabelled with its domain number.
    VHI4_RESC_DESC_NIC nic = of(command.function.number).vf_template;
    nic.vf_template = 0;
    nic.vf_number = command.header.domain;
    DescriptorList list{firmware_.chip()};
    list.add(nic);
    return command.reply_bytes(list.bytes());
}

Status Profiles::get_function_config(Command& command)
{
    DescriptorList list{firmware_.chip()};
    list.add_function(of(command.function.number));
    return command.reply_bytes(list.bytes());
}

// All of a write holds, or none of it.
Status Profiles::set_profile_config(Command& command)
{
    const auto request = command.read<SET_PROFILE_CONFIG_PARAMS>().request;
    const auto descriptors = written_descriptors(command);
    if (!descriptors || (request.ISAP && !listed_configuration(firmware_.board(), request.profile_id)))
        return illegal_field;

    // `settled` is the saved configuration with only those changes that wait for no reset.
    Configuration running = active, settled = saved, next = saved, booted = booted_;
    if (request.ISAP) {
        next.profile_id = request.profile_id;
        for (auto& [number, function] : next.functions)
            function.channel = {};
    }
    for (const std::span<const uint8_t> descriptor : *descriptors) {
        const auto flags = record_at<VHI4_RESC_DESC_PCIE>(descriptor);
        // Without the immediate flag a change waits for the reboot. With it the change also runs
        // now, and no_save then keeps it out of the saved configuration.
        std::vector<Configuration*> targets{&next};
        if (flags.immediate)
            targets = flags.no_save ? std::vector{&running} : std::vector{&running, &settled, &next};
        // A failure returns while only local copies have changed, which is what makes the write
        // all or nothing.
        for (Configuration* target : targets)
            if (const Status status = apply_descriptor(*target, firmware_.chip(), descriptor); status != success)
                return status;
        // An immediate change that is also saved needs no reboot, so the yardstick of reset_needed
        // moves with it.
        if (flags.immediate && !flags.no_save)
            apply_descriptor(booted, firmware_.chip(), descriptor);
    }

    // A profile that is left keeps its configuration for when it is chosen again.
    if (next.profile_id != saved.profile_id) {
        // This has to happen while saved still holds the profile being left.
        kept.insert_or_assign(saved.profile_id, saved);
        kept.erase(next.profile_id);
    }
    const Configuration before = active;
    overwrite(active, running);
    overwrite(saved, settled);
    booted_ = std::move(booted);
    save(next);
    // The announcement reads the active configuration, so it must follow the overwrite; the copy
    // taken before it shows which VLANs changed.
    for (const auto& [number, function] : before.functions)
        if (function.channel.vlan_id != of(number).channel.vlan_id)
            announce_channel(number);
    return success;
}

} // namespace sim
