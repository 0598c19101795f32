// The profiles that an adapter offers, runs, and will run after its next reset.
#pragma once

#include "kova/model.h"

inline constexpr char active_profile_path[] = "ProfileManagement/ActiveProfile";
inline constexpr char configured_profile_path[] = "ProfileManagement/ConfiguredProfile";

// What a configured function can run, in any case. "None" leaves it unused; any other text is refused as a value out of
// this list, since a save would leave the function unused for it.
inline constexpr ValueRule configured_protocols{KOVA_TYPE_LIST, {}, "NIC,iSCSI,FCoE,NIC+RoCE,RoCE,None"};

KOVA_status_t KOVA_list_available_profiles(node* adapter);

// Each builds the ports and functions of its group. The second also renews the adapter's pending settings.
KOVA_status_t KOVA_get_active_profiles(node* adapter);
KOVA_status_t KOVA_get_configured_profiles(node* adapter);

// How a rebuild of ConfiguredProfile ended. Only a whole one leaves records of the pending settings. One that could not
// write them has built the model whole, and left the records as they were.
enum class Rebuilt { whole, partly, unread, unrecorded };

// Whether a rebuild writes the pending settings anew, dropping the edits that were not saved, or leaves them.
enum class PendingSettings { renew, keep };

// Makes ConfiguredProfile show what the firmware has saved.
Rebuilt rebuild_configured_profile(node* adapter, PendingSettings settings = PendingSettings::renew);

// For an edit or a save that could not use the adapter's pending settings: whether that is because the records hold
// none of them, as a start of another process leaves them when it is ended between removing them and writing them anew,
// or a rebuild that could not read the firmware. They are then written anew from the firmware, as that start would
// have, so that the next edits can be made, and the last status says that what was set here is gone.
bool renew_lost_pending_settings(node* adapter);

// Succeeds for one of the editions made for Corvel's servers.
KOVA_status_t KOVA_DetermineIfCorvelSystem(node* adapter);
