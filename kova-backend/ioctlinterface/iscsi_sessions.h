// The commands for logins, persistent logins and sessions.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/iscsi_login.h"
#include "wire/iscsi_sessions.h"

inline constexpr Command<LOGIN_TARGET_PARAMS> ioctl_login_target{op::iscsi_initiator::login, Path::iscsi};
inline constexpr Command<LOGOUT_TARGET_PARAMS> ioctl_logout_target{op::iscsi_initiator::logout, Path::iscsi};
inline constexpr Command<ADD_PERSISTENT_LOGIN_PARAMS> ioctl_add_persistent_target{
    op::iscsi_initiator::add_persistent_login, Path::iscsi};
inline constexpr Command<DELETE_PERSISTENT_LOGIN_PARAMS_IN> ioctl_del_persistent_target{
    op::iscsi_initiator::delete_persistent_login, Path::iscsi};
inline constexpr SizedCommand<GET_ALL_PLOGIN_TGTID_PORTAL_PARAMS_OUT> ioctl_get_plogintgtid{
    op::iscsi_initiator::get_all_persistent_logins, Path::iscsi};
inline constexpr Command<QUERY_A_PERSISTENT_LOGIN_PARAMS> ioctl_get_persistentlogins{
    op::iscsi_initiator::query_persistent_login, Path::iscsi};

inline constexpr Probe ioctl_get_plogintgtidbuffersize{ioctl_get_plogintgtid};

inline constexpr SizedCommand<GET_ALL_SESSION_ID_PARAMS> ioctl_get_activesessionid{
    op::iscsi_initiator::get_all_session_ids, Path::iscsi};
inline constexpr SizedCommand<GET_A_SESSION_PARAMS> ioctl_get_a_session{op::iscsi_initiator::get_session, Path::iscsi};
inline constexpr SizedCommand<GET_SESSION_ATTRIBUTES_PARAMS> ioctl_get_SsnAttr_params{
    op::iscsi_initiator::get_session_attributes, Path::iscsi};
inline constexpr SizedCommand<GET_SESSION_CONFIGURATION_PARAMS> ioctl_get_session_conf{
    op::iscsi_initiator::get_session_config, Path::iscsi};
inline constexpr Command<SET_SESSION_CONFIGURATION_PARAMS> ioctl_set_session_conf{
    op::iscsi_initiator::set_session_config, Path::iscsi};
inline constexpr SizedCommand<SCSI_PASS_THRU_PARAMS> ioctl_scsi_passthru{op::iscsi_initiator::scsi_pass_through,
                                                                         Path::iscsi};

inline constexpr Probe ioctl_get_activesessionidbuffersize{ioctl_get_activesessionid};
inline constexpr Probe ioctl_get_a_session_size{ioctl_get_a_session};
inline constexpr Probe ioctl_get_SsnAttr_params_size{ioctl_get_SsnAttr_params};
inline constexpr Probe ioctl_get_sessionconfig_size{ioctl_get_session_conf};
