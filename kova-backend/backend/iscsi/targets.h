// The Target and TargetPortal groups of a logical HBA.
#pragma once

#include "kova/model.h"
#include "wire/addresses.h"

#include <optional>

// The tag of a portal that comes from a command or a record, and not from the target itself.
inline constexpr char no_group_tag[] = "0";

enum TargetType { target_static, target_discovered };

// Null also when a target of that name exists.
node* setup_target(node* logical_hba, const char* name, const Origin& origin, TargetType type);

node* setup_portal(node* target, const char* address, const char* port, const char* group_tag,
                   const Origin& origin = {});

// The extended time-out that a target shows while it has no session. There is none when the firmware does not answer.
std::optional<Value> default_eto(node* logical_hba);

// The name is compared in any case.
node* find_target(node* logical_hba, const char* name);

// An empty address or port matches any.
node* find_target_portal(node* target, const char* address, const char* port);

// The instance number of the first portal with this address, and with this port unless that is empty.
std::optional<int> validate_target_portal(node* target, const char* address, const char* port);

// Where a portal or a connection leads, as the model shows it.
struct Destination {
    Value address;
    Value port;

    bool operator==(const Destination& other) const
    {
        return equal_caseless(address, other.address) && equal_caseless(port, other.port);
    }
};

// Read through the handlers. A session leads where its first connection does.
std::optional<Destination> portal_destination(node* portal);
std::optional<Destination> session_destination(node* session);

// The model keeps an IPv6 address in its full form, so the length of a text tells the version.
bool is_ipv6_text(std::string_view address);
IP_ADDRESS_FORMAT portal_address_record(std::string_view address);

// Brings the targets that the firmware knows into the model and the record file.
KOVA_status_t get_all_targets(node* logical_hba, bool discover);

// Whether the firmware's list of targets names this one, in any case, as a listing without discovery gives it. None
// when the list or a target's report cannot be read; the last status then says so.
std::optional<bool> firmware_lists_target(node* logical_hba, const char* name);
