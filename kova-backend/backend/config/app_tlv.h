// The DCBX application TLVs of a port.
//
// Instances are numbered over the entries in use, which may have gaps between them. So each instance keeps the index
// of its entry in its handle.
#pragma once

#include "kova-backend/backend/config/dcbx_config.h"

DCBX_APP_SETTINGS& entry_of(const node* instance, DcbxConfig& config);

KOVA_status_t show_application_tlv(node* instance, const DCBX_APP_SETTINGS& entry);

// Gives a new port's setting group its instances. Those of the administrator record the command that would add them.
void build_application_tlvs(node* setting, const DcbxConfig& config);
