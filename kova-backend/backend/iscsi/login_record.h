// Login options between the model's groups and the firmware's record.
#pragma once

#include "kova-backend/backend/common/record_store.h"
#include "kova/model.h"
#include "wire/iscsi_login.h"

MGMT_LOGIN_OPTIONS get_default_login_options();

// From the option group of a target or a SendTargets portal into a record. The first also takes InitialR2T and
// ImmediateData. A secret that does not fit its field fails the conversion.
KOVA_status_t update_chap_details(node* option_group, MGMT_LOGIN_OPTIONS& options, bool use_chap);
KOVA_status_t update_header_digest_details(node* option_group, MGMT_LOGIN_OPTIONS& options, bool use_digest);
KOVA_status_t update_data_digest_details(node* option_group, MGMT_LOGIN_OPTIONS& options, bool use_digest);

// All three, with CHAP and both digests as the group has them.
KOVA_status_t get_login_options(node* option_group, MGMT_LOGIN_OPTIONS& options);

// Negotiated options into the cached values of a SessionNegotiatedLoginOptions or ConnectionNegotiatedLoginOptions.
KOVA_status_t set_session_login_options(node* group, const MGMT_SESSION_LOGIN_OPTIONS& options);
KOVA_status_t set_connection_login_options(node* group, const MGMT_CONN_LOGIN_OPTIONS& options);

// The digests and the CHAP data into the cached login options of a Target or a Session.
KOVA_status_t setup_initiator_target_loginopts(node* owner, const MGMT_CONN_LOGIN_OPTIONS& options);

// A session record as its login was registered: an attempt of a Login may leave out CHAP or a digest that the
// target's options name, and the record then says "None" for it. The other fields stay the target's.
void take_registered_options(RecordLine& record, const MGMT_LOGIN_OPTIONS& registered);
