// The trace settings in the model.
// Module instance n stands for the n-th module record of the configuration, and mode instance m for its m-th mode.
#include "kova-backend/backend/maintenance/trace_log.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/trace_config.h"
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/handlers/trace_logs.h"

#include <bit>

namespace {

constexpr char module_class[] = "ExtFATModule";
constexpr char mode_class[] = "ExtFATMode";
constexpr int modes_shown = 2;
constexpr uint32_t max_modes = 4;
constexpr char all_modes[] = "ALL";

constexpr CodeName mode_names[] = {
    {ext_fat_uart, "UART"}, {ext_fat_ram, "RAM"}, {ext_fat_nvram, "NVRAM"}, {ext_fat_tftp, "TFTP"}};
constexpr CodeName supported_mode_bits[] = {{1 << ext_fat_uart, "UART"}, {1 << ext_fat_ram, "RAM"}};
constexpr CodeName logging_types[] = {{ext_fat_synchronous, "synchronous"}, {ext_fat_asynchronous, "asynchronous"}};

constexpr Reason mask_without_prefix{KOVA_STATUS_INVALID_VALUE,
                                     "Invalid value. Value should be in hex-decimal format."};
constexpr Reason mask_not_hexadecimal{KOVA_STATUS_INVALID_VALUE,
                                      "Invalid value. The valid values are 0-9, a-f and A-F."};
constexpr Reason port_mask_too_wide{KOVA_STATUS_INVALID_VALUE,
                                    "Invalid value. Please check MaxLoggingPorts property for valid PortMask."};
constexpr Reason function_mask_too_wide{
    KOVA_STATUS_INVALID_VALUE, "Invalid value. Please check MaxLoggingFunctions property for valid PCIFunctionMask."};
constexpr Reason cannot_enable_logging{
    KOVA_STATUS_ENABLELOGGING,
    "Failed to Perform EnableLoggingOnAllModules. Please check kova2d.log file for more information."};
constexpr Reason cannot_disable_logging{
    KOVA_STATUS_DISABLELOGGING,
    "Failed to Perform DisableLoggingOnAllModules. Please check kova2d.log file for more information."};

Value signed_text(uint32_t number)
{
    return decimal(static_cast<int32_t>(number));
}

void show_capabilities(node* data, const EXT_FAT_CONFIG_PARAMS& head)
{
    const Value modes = names_for_bits(supported_mode_bits, head.supported_modes);
    set_cached(data, {{"MaxLogEntries", signed_text(head.max_log_entries)},
                      {"LogEntrySize", signed_text(head.log_entry_size)},
                      {"LoggingType", name_for(logging_types, head.logging_type, "Unknown")},
                      {"MaxLoggingFunctions", decimal(head.max_logging_functions)},
                      {"MaxLoggingPorts", decimal(head.max_logging_ports)},
                      {"SupportedModes", modes.empty() ? "Unknown" : modes.c_str()},
                      {"NumberOfModules", signed_text(head.num_modules)}});
}

// Returns the module's record, or null when there is none.
const EXT_FAT_MODULE* show_module(node* module, const TraceConfig& config)
{
    const EXT_FAT_MODULE* const record = config.module(instance_number(module));
    if (record)
        set_cached(module,
                   {{"ModuleString", fixed_text(record->module_str)}, {"ModuleId", signed_text(record->module_id)}});
    return record;
}

EXT_FAT_MODE* record_of(node* mode, const TraceConfig& config)
{
    return config.mode(instance_number(mode->parent), instance_number(mode));
}

bool is_writable(node* mode, const TraceConfig& config)
{
    return config.owns_mode(instance_number(mode->parent), instance_number(mode));
}

void show_settings(node* mode, const EXT_FAT_MODE& record)
{
    set_cached(mode, {{"TraceLevel", signed_text(record.trace_level)},
                      {"PortMask", formatted("0x%x", record.port_mask)},
                      {"PCIFunctionMask", formatted("0x%llx", static_cast<unsigned long long>(record.function_mask))}});
}

bool show_mode(node* mode, const TraceConfig& config)
{
    const EXT_FAT_MODE* const record = record_of(mode, config);
    if (!record)
        return false;
    if (const char* const name = name_for(mode_names, record->mode, nullptr))
        set_cached(mode, "Mode", name);
    show_settings(mode, *record);
    return true;
}

KOVA_status_t build_modules(node* data, const TraceConfig& config)
{
    for (uint32_t built = 0; built < config.head().num_modules; ++built) {
        node* const module = initialize_ExtFATModule(data);
        const EXT_FAT_MODULE* const record = module ? show_module(module, config) : nullptr;
        if (!record || record->num_modes > max_modes)
            break;
        for (int number = 0; number < modes_shown; ++number) {
            node* const mode = initialize_ExtFATMode(module);
            if (!mode || !show_mode(mode, config))
                return KOVA_STATUS_FAILURE;
        }
        if (record->num_modes == 0)
            break;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t get_extfat_data(node* mode)
{
    TraceConfig config;
    if (config.read(mode, ext_fat_current) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const EXT_FAT_MODE* const record = record_of(mode, config);
    if (!record)
        return KOVA_STATUS_FAILURE;
    show_settings(mode, *record);
    return KOVA_STATUS_SUCCESS;
}

// Without a result the last status has been set.
std::optional<uint64_t> parse_mask(std::string_view text)
{
    constexpr std::string_view prefix = "0x";
    const bool prefixed = starts_with_caseless(text, prefix);
    const std::string_view digits = slice(text, prefix.size());
    if (!prefixed || !std::ranges::all_of(digits, is_hex_digit)) {
        fail(prefixed ? mask_not_hexadecimal : mask_without_prefix);
        return std::nullopt;
    }
    uint64_t mask = 0;
    for (const char digit : digits)
        mask = mask << 4 | hex_digit_value(digit);
    return mask;
}

// The number that a text stands for in one of a mode's three properties, if the firmware can take it.
std::optional<uint64_t> checked_setting(node* property, std::string_view text)
{
    // A longer function mask is taken as it is, so that all bits can be set whatever the limit.
    constexpr size_t longest_checked_mask = 16;

    node* const data = find_ancestor(property, "ExtFATData");
    const std::optional<Value> functions = read_property(data, "MaxLoggingFunctions");
    const std::optional<Value> ports = read_property(data, "MaxLoggingPorts");
    if (!functions || !ports)
        return std::nullopt;
    if (has_name(property, "TraceLevel"))
        return leading_number(text);

    const bool of_ports = has_name(property, "PortMask");
    const std::optional<uint64_t> mask = parse_mask(text);
    const int64_t usable_bits = leading_number(of_ports ? *ports : *functions);
    if (mask && text.size() <= longest_checked_mask && static_cast<int>(std::bit_width(*mask)) > usable_bits) {
        fail(of_ports ? port_mask_too_wide : function_mask_too_wide);
        return std::nullopt;
    }
    return mask;
}

KOVA_status_t set_extfat_data(node* property, std::string_view text)
{
    node* const mode = property->parent;
    const std::optional<uint64_t> setting = checked_setting(property, text);
    TraceConfig config;
    if (!setting || config.read(mode, ext_fat_current) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    EXT_FAT_MODE* const record = record_of(mode, config);
    if (!record)
        return KOVA_STATUS_FAILURE;
    if (!is_writable(mode, config))
        return fail(cannot_set_trace_config);

    if (has_name(property, "TraceLevel"))
        record->trace_level = static_cast<uint32_t>(*setting);
    else if (has_name(property, "PortMask"))
        record->port_mask = static_cast<uint16_t>(*setting);
    else
        record->function_mask = *setting;
    return config.write();
}

KOVA_status_t update_trace_level_for_mode(node* data, std::string_view chosen, TraceConfig& config, uint32_t level)
{
    for (node* module : instances(data, module_class)) {
        for (node* mode : instances(module, mode_class)) {
            const std::optional<Value> name = read_property(mode, "Mode");
            if (!name)
                return KOVA_STATUS_FAILURE;
            if (chosen != all_modes && !equal_caseless(*name, chosen))
                continue;
            EXT_FAT_MODE* const record = record_of(mode, config);
            if (!record)
                return KOVA_STATUS_FAILURE;
            if (is_writable(mode, config))
                record->trace_level = level;
        }
    }
    return KOVA_STATUS_SUCCESS;
}

// Empty when no mode is chosen. Naming only one mode leaves the other alone.
std::string_view chosen_mode(std::string_view uart, std::string_view ram)
{
    if ((uart.empty() && ram.empty()) || (is_yes(uart) && is_yes(ram)))
        return all_modes;
    return is_yes(uart) ? "UART" : is_yes(ram) ? "RAM" : "";
}

KOVA_status_t set_extfat_modes(node* data, std::string_view uart, std::string_view ram, uint32_t level)
{
    if (equal_caseless(uart, "No") && equal_caseless(ram, "No"))
        return KOVA_STATUS_SUCCESS;

    TraceConfig config;
    if (config.read(data, ext_fat_current) != KOVA_STATUS_SUCCESS ||
        update_trace_level_for_mode(data, chosen_mode(uart, ram), config, level) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return config.write();
}

} // namespace

KOVA_status_t KOVA_extfat_modules(node* adapter)
{
    const ChipType chip = get_tw_type(adapter);
    if (chip == chip_korrin)
        return fail(unsupported_on_korrin);

    node* const data = find_group(adapter, "ExtFATData");
    TraceConfig config;
    if (chip == chip_undetermined || !data || config.read(adapter, ext_fat_default) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    show_capabilities(data, config.head());
    return build_modules(data, config);
}

KOVA_status_t handle_current_mode_properties(node* property, char* value, int operation)
{
    if (operation == op_set)
        return set_extfat_data(property, value);
    if (get_extfat_data(property->parent) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return publish_cached(property, value);
}

KOVA_status_t do_EnableLoggingOnAllModules(node* data, node* command, Params params)
{
    enum { slot_level, slot_uart, slot_ram };
    const Arguments arguments(command, params);
    const auto level = static_cast<uint32_t>(leading_number(arguments.text(slot_level)));
    return or_fail(set_extfat_modes(data, arguments.text(slot_uart), arguments.text(slot_ram), level),
                   cannot_enable_logging);
}

KOVA_status_t do_DisableLoggingOnAllModules(node* data, node* command, Params params)
{
    enum { slot_uart, slot_ram };
    const Arguments arguments(command, params);
    return or_fail(set_extfat_modes(data, arguments.text(slot_uart), arguments.text(slot_ram), trace_level_disabled),
                   cannot_disable_logging);
}

KOVA_status_t do_SetDefaultLoggingConfiguration(node* data, node*, Params)
{
    TraceConfig config;
    if (config.read(data, ext_fat_default) != KOVA_STATUS_SUCCESS || config.write() != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    show_capabilities(data, config.head());
    if (!get_first_instance(data, module_class))
        return KOVA_STATUS_FAILURE;
    for (node* module : instances(data, module_class)) {
        if (!show_module(module, config) || !get_first_instance(module, mode_class))
            return KOVA_STATUS_FAILURE;
        for (node* mode : instances(module, mode_class))
            if (!show_mode(mode, config))
                return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}
