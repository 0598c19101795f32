// The checks of values.
#include "kova/validate.h"

#include "kova/address_text.h"
#include "kova/comma_list.h"
#include "kova/last_status.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool within(int64_t number, Bounds bounds)
{
    return number >= bounds.minval && number <= bounds.maxval;
}

KOVA_status_t valid_if(bool valid)
{
    return valid ? KOVA_STATUS_SUCCESS : KOVA_STATUS_INVALID_VALUE;
}

// Four decimal parts, each of which may be empty or start with blanks and a sign.
std::optional<uint32_t> read_lenient_quad(const char* text)
{
    if (strlen(text) > max_dotted_quad_length)
        return std::nullopt;
    uint32_t address = 0;
    for (size_t part = 1; part <= ipv4_bytes; ++part) {
        char* end;
        const long octet = strtol(text, &end, 10);
        if (octet < 0 || octet > UINT8_MAX || *end != (part < ipv4_bytes ? '.' : '\0'))
            return std::nullopt;
        address = address << 8 | static_cast<uint32_t>(octet);
        text = end + 1;
    }
    return address;
}

KOVA_status_t refuse(KOVA_status_t reason, Bounds bounds, const char* parameter_name)
{
    Value prefix;
    if (parameter_name)
        prefix.append_format("%s: ", parameter_name);
    switch (reason) {
    case KOVA_STATUS_INVALID_SIZE:
        return fail(reason, "%sNumber of characters should be from %d to %d.", prefix.c_str(), bounds.minval,
                    bounds.maxval);
    case KOVA_STATUS_VALUE_OUT_OF_RANGE:
        return fail(reason, "%sValue out of range. Valid range is from %d to %d.", prefix.c_str(), bounds.minval,
                    bounds.maxval);
    default:
        return fail(reason, "%sInvalid value.", prefix.c_str());
    }
}

KOVA_status_t refuse_iscsi_name()
{
    return fail(KOVA_STATUS_INVALID_ISCSI_NAME, "Invalid iSCSI name. Please use valid iSCSI name as per RFC 3722.");
}

bool is_iscsi_name_character(char c)
{
    return (to_lower(c) >= 'a' && to_lower(c) <= 'z') || is_digit(c) || c == '-' || c == '.' || c == ':';
}

bool is_control(char c)
{
    return (c >= '\0' && c < ' ') || c == '\x7f';
}

std::optional<int32_t> read_bounded(std::string_view text, Bounds bounds, int base, const char* parameter_name)
{
    std::string_view digits = trim(text);
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        digits.remove_prefix(1);
    const int64_t number = leading_number(text, starts_with_caseless(digits, "0x") ? 16 : base);
    if (within(number, bounds))
        return static_cast<int32_t>(number);
    refuse(KOVA_STATUS_VALUE_OUT_OF_RANGE, bounds, parameter_name);
    return std::nullopt;
}

} // namespace

KOVA_status_t kova_validate(char* value, const ValueRule& rule)
{
    switch (rule.datatype) {
    case KOVA_TYPE_STRING:
        return kova_validate_val_string(value, rule.bounds);
    case KOVA_TYPE_INTEGER:
        return kova_validate_val_integer(value, rule.bounds);
    case KOVA_TYPE_IP_ADDRESS:
        return kova_validate_ip(value);
    case KOVA_TYPE_SUBNET_MASK:
        return kova_validate_subnetmask(value);
    case KOVA_TYPE_LIST:
        return kova_validate_list(value, rule.list);
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t kova_validate_val_string(std::string_view value, Bounds bounds)
{
    return within(static_cast<int64_t>(value.size()), bounds) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_INVALID_SIZE;
}

KOVA_status_t kova_validate_val_integer(const char* value, Bounds bounds)
{
    // Read in 64 bits, a number that overflows 32 lies outside any bounds, whatever the width of long.
    char* end;
    const int64_t number = strtoll(value, &end, 0);
    if (end == value || *end != '\0')
        return KOVA_STATUS_INVALID_VALUE;
    return within(number, bounds) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_VALUE_OUT_OF_RANGE;
}

KOVA_status_t kova_validate_ip(char* value)
{
    if (contains(value, ":") && strlen(value) > strlen("::"))
        return kova_validate_ipv6(value);
    return valid_if(is_host_address(read_lenient_quad(value).value_or(0)));
}

KOVA_status_t kova_validate_ipv6(char* value)
{
    return validateIPv6Address(value);
}

KOVA_status_t kova_validate_subnetmask(const char* value)
{
    return valid_if(is_subnet_mask(read_lenient_quad(value).value_or(0)));
}

KOVA_status_t kova_validate_list(std::string_view value, std::string_view list)
{
    return valid_if(kova_internal_list_search(list, value, Match::caseless) >= 0);
}

KOVA_status_t check_value(char* value, const ValueRule& rule, const char* parameter_name)
{
    // A buffer without an end is not read further, by the checks or by a handler.
    KOVA_status_t reason = rule.datatype == KOVA_TYPE_STRING ? KOVA_STATUS_INVALID_SIZE : KOVA_STATUS_INVALID_VALUE;
    if (strnlen(value, KOVA_VALUE_SIZE) < KOVA_VALUE_SIZE)
        reason = kova_validate(value, rule);
    return reason == KOVA_STATUS_SUCCESS ? reason : refuse(reason, rule.bounds, parameter_name);
}

KOVA_status_t validateISCSIName(const char* name, char* out)
{
    const std::string_view text = name ? std::string_view(name, strnlen(name, iscsi_name_buffer_size)) : "";
    if (text.empty() || text.size() == iscsi_name_buffer_size ||
        !std::all_of(text.begin(), text.end(), is_iscsi_name_character))
        return refuse_iscsi_name();
    *std::transform(text.begin(), text.end(), out, to_lower) = '\0';
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t check_record_field(std::string_view value, FieldKind kind)
{
    const bool blanks_allowed = kind != FieldKind::address && kind != FieldKind::number;
    const auto is_refused = [=](char c) { return c == ',' || is_control(c) || (c == ' ' && !blanks_allowed); };
    if (std::none_of(value.begin(), value.end(), is_refused))
        return KOVA_STATUS_SUCCESS;
    return kind == FieldKind::iscsi_name ? refuse_iscsi_name() : refuse(KOVA_STATUS_INVALID_VALUE, {}, nullptr);
}

std::optional<int32_t> read_number(std::string_view text, Bounds bounds, int base)
{
    return read_bounded(text, bounds, base, nullptr);
}

std::optional<int32_t> read_property_number(const node* property, std::string_view value, int base)
{
    return read_number(value, property->u.prop->rule.bounds, base);
}

std::optional<int32_t> read_param_number(const node* command, ConstParams params, size_t slot, int32_t absent, int base)
{
    const std::span<const Parameter> declared = command->u.act->params;
    if (slot >= declared.size() || params[slot][0] == '\0')
        return absent;
    return read_bounded(params[slot], declared[slot].rule.bounds, base, declared[slot].param_name);
}
