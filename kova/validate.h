// The checks of a value against its datatype, and the further checks that handlers make before they use one.
#pragma once

#include "kova/model.h"

#include <optional>

// Each gives KOVA_STATUS_SUCCESS, _INVALID_VALUE, _VALUE_OUT_OF_RANGE or _INVALID_SIZE, and sets no last status.
// A valid IPv6 address is rewritten to its full form, so its buffer holds at least 40 bytes.
KOVA_status_t kova_validate(char* value, const ValueRule& rule);
KOVA_status_t kova_validate_val_string(std::string_view value, Bounds bounds);
KOVA_status_t kova_validate_val_integer(const char* value, Bounds bounds);
KOVA_status_t kova_validate_ip(char* value);
KOVA_status_t kova_validate_ipv6(char* value);
KOVA_status_t kova_validate_subnetmask(const char* value);
KOVA_status_t kova_validate_list(std::string_view value, std::string_view list);

// kova_validate for a client: a refusal gives KOVA_STATUS_FAILURE and a last status that says why. The message starts
// with the name of the parameter, when one is given.
KOVA_status_t check_value(char* value, const ValueRule& rule, const char* parameter_name = nullptr);

inline constexpr size_t iscsi_name_buffer_size = 224;

// Copies a name in lower case into `out`, of iscsi_name_buffer_size bytes. An invalid one fails and sets the last
// status.
KOVA_status_t validateISCSIName(const char* name, char* out);

enum class FieldKind { text, address, number, iscsi_name };

// For every value that is bound for a record file, before anything changes. Refuses what would add a field or a line
// there: a comma or a control character, and white space in an address or a number. A refusal gives
// KOVA_STATUS_FAILURE and sets the last status.
KOVA_status_t check_record_field(std::string_view value, FieldKind kind);

// The base that takes a leading "0" for octal, as validation does.
inline constexpr int any_base = 0;

// How handlers read a number. A "0x" text is hexadecimal; any other is read in `base`, as strtol does. Validation may
// have read the text in another base, so the bounds are checked again: outside them there is no result, and the last
// status says so. Record the number, not the text.
std::optional<int32_t> read_number(std::string_view text, Bounds bounds, int base = 10);

// The same with the bounds that the model declares. A parameter that was left out reads as `absent`.
std::optional<int32_t> read_property_number(const node* property, std::string_view value, int base = 10);
std::optional<int32_t> read_param_number(const node* command, ConstParams params, size_t slot, int32_t absent = 0,
                                         int base = 10);
