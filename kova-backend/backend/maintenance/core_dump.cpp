// The core-dump command: which kind of dump is taken, and which components go into it.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/core_dump_segments.h"
#include "kova-backend/backend/maintenance/pci_attributes.h"
#include "kova-backend/hm_data/handlers/dumps.h"
#include "kova-backend/ioctlinterface/diagnostics.h"

namespace {

using Properties = decltype(IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS::response);

// Korrin keeps its dump in the failure log, so its file only says what it is.
constexpr Properties korrin_properties{.low_version = 1, .vhi_intf = 0xC0010A40};

// write_components skips these numbers without marking the file incomplete.
constexpr uint32_t components_left_out[] = {5, 6};

// Stands for an interface word that is present but matches no known family. A word of 0 gives
// chip_other instead.
constexpr auto asic_unknown = static_cast<ChipType>(0);

struct DumpType {
    // The text is not owned. It may point to the command's own argument, so it must last until the
    // trailer is written.
    const char* name;
    bool test;
    bool dead;
};

// The table holds all four combinations of test and dead. resolve_type depends on that, because it
// uses the result of its search without checking that something was found.
constexpr DumpType dump_types[] = {
    {"live", false, false},
    {"Dead", false, true},
    {"Test live", true, false},
    {"Test Dead", true, true},
};

// Without a word, and for "Test", the chip's state decides.
DumpType resolve_type(const char* asked, uint8_t chip_state)
{
    for (const DumpType& type : dump_types)
        if (equal_caseless(asked, type.name))
            return {asked, type.test, type.dead};
    // A word that matches no row ends up here too and is treated like an empty one. "Test" on a
    // chip that is not alive gives "Test Dead"; an empty word on a living chip gives "live".
    return *std::ranges::find_if(dump_types, [&](const DumpType& type) {
        return type.test == equal_caseless(asked, "Test") && type.dead == (chip_state != chip_state_alive);
    });
}

ChipType KOVA_get_asic_type(const Properties& properties)
{
    // This index counts from the left of the printed number, so it names a fixed place only for a
    // word with all eight digits. 0xC0010A40 prints as "c0010a40", whose sixth digit is "a", and
    // that means Korrin.
    constexpr size_t family_digit = 5;
    constexpr uint32_t orvale_a0 = 0x410, orvale_b0 = 0x411;

    if (properties.vhi_intf == 0)
        return chip_other;
    switch (formatted("%x", properties.vhi_intf).c_str()[family_digit]) {
    case '0':
        return chip_tidewell2;
    case '1':
        return chip_tidewell3;
    case 'a':
    case 'b':
        return chip_korrin;
    case '2':
    case 'f':
        // The digit alone does not settle these two cases; the chip's identifier must also be one
        // of the two known for Orvale.
        return properties.vhi_asic_id == orvale_a0 || properties.vhi_asic_id == orvale_b0 ? chip_orvale : asic_unknown;
    default:
        return asic_unknown;
    }
}

// Empty for a chip that has none.
DumpTemplate chip_template(ChipType asic)
{
    if (is_tidewell(asic))
        return asic == chip_tidewell2 ? tw2_template : tw3_template;
    return asic == chip_orvale ? ovk_template : DumpTemplate{};
}

// This platform lets only the driver read configuration space, so a chip that does not answer stays unidentified.
KOVA_status_t kova_get_vhi_intf(Properties& properties)
{
    // With the word at 0, KOVA_get_asic_type gives chip_other.
    properties.vhi_intf = 0;
    properties.vhi_asic_id = 0;
    return KOVA_STATUS_SUCCESS;
}

// A refusal leaves whatever the firmware has filled in.
Properties read_properties(const Address& to)
{
    IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS params{};
    if (ioctl_get_coredump_props(to, params) == KOVA_STATUS_FAILURE) {
        params.response = {.low_version = 1, .chip_state = chip_state_dead, .max_components = dump_component_count};
        kova_get_vhi_intf(params.response);
    }
    return params.response;
}

// The command's own domain and port, with the function's row of the port table.
Address through_function(node* command, node* function)
{
    Address to = nic_address(command);
    to.tw_port_number = get_port_number(function);
    return to;
}

void KOVA_get_byte_code_info(const DumpRun& run, ChipType asic, const DumpType& type, uint8_t chip_state)
{
    // Korrin has no registers to write this way, and for the others function zero must know its
    // bus and device numbers. Otherwise the step is left out and the rest of the dump continues.
    if (asic == chip_korrin || !read_property(run.function_zero, "PCI/BusNumber") ||
        !read_property(run.function_zero, "PCI/DeviceNumber"))
        return;
    write_template_segments(run, type.test ? test_template : chip_template(asic),
                            type.dead || chip_state == chip_state_dead);
}

void write_components(const DumpRun& run, const Properties& properties, const DumpType& type)
{
    // Signed like the counts of segments and instances, so that the all-ones of a failing chip mean none.
    uint32_t count = std::max(static_cast<int32_t>(properties.max_components), 0);
    // A count above the limit is not believed: the usual number is used instead, and the file is
    // marked to show that something may be absent. All ones, read as -1, has already become 0
    // above and writes nothing.
    if (count > most_dump_items) {
        run.file.mark_incomplete();
        count = dump_component_count;
    }
    for (uint32_t component = dump_component_registers; component < count; ++component) {
        // These two are left out when the dump's type is dead. It is the type that decides and not
        // the chip's state, so asking for "live" on a dead chip still requests them.
        const bool needs_firmware = component == dump_component_firmware || component == dump_component_cli;
        if (component == dump_component_registers)
            KOVA_get_byte_code_info(run, KOVA_get_asic_type(properties), type, properties.chip_state);
        else if (!(needs_firmware && type.dead) && std::ranges::count(components_left_out, component) == 0)
            write_firmware_segments(run, component);
    }
}

KOVA_status_t write_trailer(CoreDumpFile& file, const Properties& properties, const DumpType& type)
{
    // A dead type is recorded as a dead chip, whatever state the firmware reported. That covers
    // "Test Dead" on a living chip, for which dump_chip leaves the state alone.
    RECORD_CORE_DUMP trailer{.asic_state = type.dead ? chip_state_dead : properties.chip_state,
                             .vhi_intf = properties.vhi_intf,
                             .vhi_asic_id = properties.vhi_asic_id,
                             .ioctl_low_version = properties.low_version,
                             .ioctl_high_version = properties.high_version};
    set_fixed_text(trailer.commandline, type.name);
    return file.KOVA_record_core_dump(trailer);
}

// The properties are taken by value because the state in them may be changed for this dump.
KOVA_status_t dump_chip(const DumpRun& run, Properties properties, const char* asked)
{
    // Without components the type is never resolved: the trailer gets the word as given, and both
    // flags stay false.
    DumpType type{asked};
    if (properties.max_components != 0) {
        type = resolve_type(asked, properties.chip_state);
        // Must come before the components are written, since the state then reaches the template
        // segments, the trailer and the reboot decision. A test dump keeps the real state, so
        // "Test Dead" on a living chip asks for no reboot.
        if (type.dead && !type.test)
            properties.chip_state = chip_state_dead;
        write_components(run, properties, type);
    }
    if (write_trailer(run.file, properties, type) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    // A chip cannot be trusted to run on after its memories have been read out.
    const bool read_out =
        properties.chip_state == chip_state_dead && !chip_template(KOVA_get_asic_type(properties)).empty();
    // The reboot message needs both a dead state and a chip with a template of its own.
    return read_out ? succeed_with(reboot_immediately) : KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t do_RetrieveVeltrixCoreDump(node* adapter, node* command, Params params)
{
    enum { slot_file, slot_type };
    const Arguments arguments(command, params);

    CoreDumpFile file(arguments.text(slot_file));
    if (file.start() != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    // Korrin is settled before any function is looked up, so its file can be written even when the
    // adapter has no NIC function.
    if (get_tw_type(adapter) == chip_korrin)
        return write_trailer(file, korrin_properties, {arguments.text(slot_type)});

    node* const first_function = get_first_instance(adapter, nic_function_class);
    // There are two ways to have no function zero: an empty optional means that the search failed
    // and ends the command, while a null pointer inside it leads to a shorter dump further down.
    const std::optional<node*> searched = nic_function_zero(__func__, adapter);
    if (!first_function || !searched)
        return KOVA_STATUS_FAILURE;
    node* const function_zero = *searched;

    const Address queries = through_function(command, first_function);
    const Properties properties = read_properties(queries);
    if (!function_zero) {
        // Without function zero the file holds no components, only the trailer, and an absent type
        // is recorded as "live".
        file.mark_incomplete();
        return write_trailer(file, properties, {arguments.text(slot_type, "live")});
    }
    // The run carries two addresses, one through the adapter's first function, which also served
    // for the properties, and one through function zero.
    return dump_chip({adapter, function_zero, queries, through_function(command, function_zero), file}, properties,
                     arguments.text(slot_type));
}
