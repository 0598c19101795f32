// The three iSCSI record files: their fields, and the login options that each record carries for its owner.
#pragma once

#include "kova-backend/backend/common/record_store.h"
#include "kova/model.h"

// Every record starts with the key of its logical HBA.
enum InstanceField : size_t { field_adapter, field_function, field_logical_hba, instance_key_fields };

enum TargetField : size_t {
    target_field_name = instance_key_fields,
    target_field_address,
    target_field_port,
    target_field_isid, // empty in a target record, and the qualifier in a session record
    target_field_initiator,
    target_field_type = 17,
    target_field_persistent = 21,
};

enum PortalField : size_t { portal_field_address = instance_key_fields, portal_field_port, portal_field_mac };

// The lengths of the longer keys.
inline constexpr size_t target_portal_key_fields = target_field_port + 1;
inline constexpr size_t session_key_fields = target_field_isid + 1;
// A session key names the logins of a portal and qualifier; with the initiator name it names one of them.
inline constexpr size_t login_key_fields = target_field_initiator + 1;
inline constexpr size_t discovery_portal_key_fields = portal_field_port + 1;

// The key of the logical HBA at or above a node. Longer keys add to it: `instance_key(n).add(name).add(address)`.
RecordLine instance_key(node* n);

inline constexpr char authentication_group[] = "Authentication";

struct LoginOption {
    const char* name;
    bool in_authentication; // whether the property lies in the Authentication group below the option group
    uint8_t initiator_field;
    uint8_t portal_field;
    uint8_t target_field;
    const char* initial;
    const char* when_empty = "";

    // Its property, or null.
    node* property_in(node* option_group) const;
};

inline constexpr LoginOption login_options[] = {
    {"InitialR2T", false, 3, 6, 8, "Yes"},
    {"ImmediateData", false, 4, 7, 9, "Yes"},
    {"HeaderDigest", false, 5, 8, 10, "None"},
    {"DataDigest", false, 6, 9, 11, "None"},
    {"AuthenticationMethod", true, 7, 10, 12, "None"},
    {"InitiatorCHAPName", true, 8, 11, 13, ""},
    {"InitiatorSecret", true, 9, 12, 14, ""},
    {"TargetCHAPName", true, 10, 13, 15, ""},
    {"TargetSecret", true, 11, 14, 16, ""},
    {"CHAPParam", true, 12, 15, 18, "Prohibited", "Prohibited"},
    {"HeaderParam", false, 13, 16, 19, "Prohibited", "Prohibited"},
    {"DataParam", false, 14, 17, 20, "Prohibited", "Prohibited"},
};

// In any case; null for another name.
const LoginOption* find_login_option(std::string_view name);

struct IscsiRecordFile : RecordFile {
    const char* option_group; // below a record's owner
    uint8_t LoginOption::*column;

    size_t field_of(const LoginOption& option) const { return option.*column; }
};

inline constexpr IscsiRecordFile initiator_file{
    {"/scratch/config/NVQ/kova/intr_logopts.txt", "/scratch/config/NVQ/kova/temp_logopts.txt", mode_private_file, 15},
    "InitiatorLoginOptions",
    &LoginOption::initiator_field};

inline constexpr IscsiRecordFile portal_file{
    {"/scratch/config/NVQ/kova/savestp.txt", "/scratch/config/NVQ/kova/temp_stp.txt", mode_private_file, 18},
    "SendTargetPortalLoginOptions",
    &LoginOption::portal_field};

inline constexpr IscsiRecordFile target_file{
    {"/scratch/config/NVQ/kova/savetgt.txt", "/scratch/config/NVQ/kova/temp_tgt.txt", mode_private_file, 22},
    "TargetLoginOptions",
    &LoginOption::target_field};

// The boot sessions whose marks a change has taken off while their records still name them. Each line is a session
// record's key, then the priority and the number of its boot target in flash, which are empty off Orvale, and the
// initiator name of the login, which another initiator name's login of the same key does not share. A line without
// one, as earlier versions wrote them, stands for the login that the record names.
enum BootNoteField : size_t {
    boot_note_field_priority = session_key_fields,
    boot_note_field_number,
    boot_note_field_initiator,
    boot_note_fields
};

inline constexpr RecordFile boot_release_file{"/scratch/config/NVQ/kova/bootrel.txt",
                                              "/scratch/config/NVQ/kova/temp_bootrel.txt", mode_private_file,
                                              boot_note_fields};

// The option group of a logical HBA, a SendTargets portal or a target; null unless it has its Authentication group.
node* option_group_of(node* owner, const IscsiRecordFile& file);

// From a record of `file` into the cached values of its owner's option group.
KOVA_status_t load_login_options(node* owner, const IscsiRecordFile& file, const RecordLine& record);

// From any option group, read through its handlers, into a record of `file`. Call it before a RecordUpdate.
KOVA_status_t gather_login_options(node* option_group, const IscsiRecordFile& file, RecordLine& record);
