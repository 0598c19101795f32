// The pending settings of ConfiguredProfile, which wait in config_prof.txt until they are saved.
//
// Each function has a record. One that runs NIC with RoCE has two, of which the second counts.
#pragma once

#include "kova-backend/backend/common/record_store.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova/model.h"

enum ProfileField : size_t {
    profile_field_serial,
    profile_field_bus,
    profile_field_id,
    profile_field_mc_type,
    profile_field_function,
    profile_field_protocol,
    profile_field_sriov,
};

inline constexpr Reason setting_not_recorded{
    KOVA_STATUS_SET_PROFILE_CONFIG_FAILED,
    "Failed to set profile config. Please check kova2d.log file for more information."};
inline constexpr Reason settings_lost{
    KOVA_STATUS_SET_PROFILE_CONFIG_FAILED,
    "The records held no pending settings of the adapter, so what was set here is gone. They are written anew from "
    "what the adapter is to run: please set them again, then save."};
inline constexpr Reason settings_missing{
    KOVA_STATUS_SET_PROFILE_CONFIG_FAILED,
    "The records hold no pending settings of the adapter, and they could not be written anew from what it is to run. "
    "Please check kova2d.log file for more information."};
inline constexpr Reason settings_written_anew{
    KOVA_STATUS_SET_PROFILE_CONFIG_FAILED,
    "The pending settings no longer hold what was set here: another process has changed them or written them anew "
    "from the adapter. Please set them again, then save."};

// What the records of the adapter at or above a node start with.
std::optional<RecordLine> profile_key(node* n);

// Each takes a Function of ConfiguredProfile for that function's records, or null for all of the adapter's.
std::optional<RecordLine> KOVA_get_config_prof_prop(node* adapter, node* function);
KOVA_status_t KOVA_set_config_prof_prop(node* adapter, node* function, ProfileField field, std::string_view text);

// The same for every function of a port, in one change.
KOVA_status_t set_port_prof_prop(node* adapter, node* port, ProfileField field, std::string_view text);

inline KOVA_status_t KOVA_delete_cfg_prof_from_file(const RecordLine& key)
{
    return remove_records(profile_file, key);
}

// Each start writes the pending settings anew from the firmware's, so that those of an earlier model are gone. The file
// is removed under its lock, as every other writer changes it, so that no change of another process is cut in two.
void remove_all_pending_settings();

// What this process set of an adapter's pending settings since they were last written anew. Another process's start
// writes them anew meanwhile, and a save must not send what it left in their place as though it were what was set.
// Room is made before a setting is written, so that a setting written is always remembered: false when there is no
// memory for it. Each takes a Function for the records of one function, or null for all of the adapter's.
[[nodiscard]] bool make_room_for_pending_edit(node* adapter, node* function, ProfileField field);
void remember_pending_edit(node* adapter, node* function, ProfileField field, std::string_view text);
void forget_pending_edits(node* adapter);
void forget_all_pending_edits();

// Whether the records, read under their lock, still hold each setting remembered for the adapter. Fails with the reason
// when one is gone or was changed.
KOVA_status_t check_pending_edits(node* adapter, const RecordLine& key, const Records& records);
