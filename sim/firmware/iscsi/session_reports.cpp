// The commands that read and configure the sessions of an iSCSI function, report its statistics, and carry SCSI
// commands to a target.
#include "sim/firmware/iscsi/sessions.h"

namespace sim {
namespace {

constexpr uint32_t direction_outbound = 2;
constexpr int16_t node_role_initiator = 2;
constexpr uint8_t portal_role_initiator = 2;
constexpr uint32_t portal_active = 1;
constexpr uint8_t protocol_tcp = 6;

using Function = IscsiSessions::Function;

// Discovery sessions are not listed.
std::vector<uint32_t> listed_handles(const Function& function)
{
    std::vector<uint32_t> handles;
    for (const auto& [handle, session] : function.sessions)
        if (!session.is_discovery())
            handles.push_back(handle);
    return handles;
}

Status list_sessions(Function& function, Command& command)
{
    const std::vector<uint32_t> handles = listed_handles(function);
    Bytes answer;
    append(answer, std::array<uint32_t, 2>{static_cast<uint32_t>(handles.size())});
    for (const uint32_t handle : handles)
        append(answer, handle);
    return command.reply_list<GET_ALL_SESSION_ID_PARAMS>(answer);
}

Status get_session(Session& session, Command& command)
{
    return command.reply(session.record());
}

Status get_configuration(Session& session, Command& command)
{
    GET_SESSION_CONFIGURATION_PARAMS answer{.response = {.session_handle = session.handle,
                                                         .extended_timeout = session.extended_timeout,
                                                         .btl_mapping = {.session_handle = session.handle,
                                                                         .session_status = session.status,
                                                                         .session_flags = session.reported_flags()}}};
    set_text(answer.response.target_name, session.key.target_name);
    return command.reply(answer);
}

Status set_configuration(Session& session, Command& command)
{
    const auto request = command.read<SET_SESSION_CONFIGURATION_PARAMS>().request;
    if (!same_name(text_of(request.target_name), session.key.target_name))
        return illegal_field;
    if (request.param_flags & session_config_extended_timeout)
        session.extended_timeout = request.extended_timeout;
    return success;
}

Status get_attributes(Function& function, Command& command)
{
    constexpr size_t list_offset = offsetof(GET_SESSION_ATTRIBUTES_PARAMS, request.session_id_list);
    const auto request = command.read<GET_SESSION_ATTRIBUTES_PARAMS>().request;
    if (request.magic_number != session_attributes_magic ||
        list_offset + size_t{request.session_id_count} * sizeof(uint32_t) > command.payload.size())
        return illegal_field;

    Bytes answer;
    append(answer, std::array<uint32_t, 2>{0, request.session_id_count});
    for (size_t i = 0; i < request.session_id_count; ++i) {
        const Session* const session = function.find(command.read<uint32_t>(list_offset + i * sizeof(uint32_t)));
        if (!session)
            return invalid_session;
        MIB_SESSION_ATTRIBUTES attributes{.session_handle = session->handle,
                                          .iscsi_ssn_direction = direction_outbound,
                                          .iscsi_ssn_statistics = session->statistics,
                                          .iscsi_ssn_info = session->record()};
        set_text(attributes.iscsi_initiator_alias, session->initiator_alias);
        set_text(attributes.iscsi_target_alias, session->login ? session->login->target_alias : "");
        append(answer, attributes);
    }
    return command.reply_list<GET_SESSION_ATTRIBUTES_PARAMS>(answer);
}

Status get_instance_statistics(Function& function, Command& command)
{
    MIB_INITIATOR_INSTANCE_STATISTICS answer = function.instance;
    answer.iscsi_ctl_portal_count = 1;
    answer.iscsi_ctl_node_count = 1;
    answer.iscsi_ctl_session_count = static_cast<uint32_t>(listed_handles(function).size());
    return command.reply(answer);
}

Status get_login_statistics(Function& function, Command& command)
{
    return command.reply(function.logins);
}

Status get_node_attributes(Function&, Command& command)
{
    return command.reply(GET_ISCSI_NODE_ATTRIB_PARAMS{
        .node_count = 1,
        .node_attrib = {{.node_roles = node_role_initiator,
                         .node_portal_count = 1,
                         .node_portal = {{.node_portal_status = portal_active,
                                          .node_portal_role = portal_role_initiator,
                                          .node_portal_protocol = protocol_tcp,
                                          .node_port = command.function.port,
                                          .node_portal_tag = 1}}}},
    });
}

Status pass_through(RemoteTargets& remote, Session& session, Command& command)
{
    constexpr size_t data_offset = offsetof(SCSI_PASS_THRU_PARAMS, request.data_buffer);
    auto record = command.read<SCSI_PASS_THRU_PARAMS>();
    const auto request = record.request;
    if (data_offset + request.data_transfer_size > command.payload.size())
        return {FW_STATUS_INVALID_LENGTH};
    if (!session.login)
        return failed(FW_DETAIL_SESSION_CLOSED);

    const auto data = command.payload.subspan(data_offset, request.data_transfer_size);
    const ScsiCommand scsi{.lun = std::to_array(request.lun),
                           .cdb = std::to_array(request.cdb),
                           .data_out = data.first(request.data_direction_flag == scsi_data_out ? data.size() : 0),
                           .data_in_length = request.data_direction_flag == scsi_data_in ? data.size() : 0};
    session.statistics.iscsi_cmd_pdus++;
    std::optional<ScsiResult> result = remote.run(session.login->link, scsi);
    if (!result) {
        session.statistics.iscsi_cxn_timeout_errors++;
        return failed(FW_DETAIL_HOST_UNREACHABLE);
    }

    result->data.resize(std::min(result->data.size(), scsi.data_in_length));
    result->sense.resize(std::min<size_t>(result->sense.size(), UINT8_MAX));
    session.statistics.iscsi_rsp_pdus++;
    session.statistics.iscsi_tx_data_octets += scsi.data_out.size();
    session.statistics.iscsi_rx_data_octets += result->data.size();

    record.response.scsi_status = result->status;
    record.response.residual_count = static_cast<uint16_t>(scsi.data_in_length - result->data.size());
    record.response.sense_data_length = static_cast<uint8_t>(result->sense.size());
    std::ranges::copy(result->sense, record.response.sense_buffer);
    std::ranges::copy(result->data, data.begin());
    return command.reply_bytes(bytes_of(record).first(data_offset));
}

class SessionReports : public Topic {
public:
    explicit SessionReports(Firmware& firmware) : firmware_(firmware), sessions_(firmware.topic<IscsiSessions>())
    {
        for_function(op::iscsi_initiator::get_all_session_ids, list_sessions);
        for_function(op::iscsi_initiator::get_session_attributes, get_attributes);
        for_function(op::iscsi_initiator::get_instance_statistics, get_instance_statistics);
        for_function(op::iscsi_initiator::get_login_statistics, get_login_statistics);
        for_function(op::iscsi_common::get_node_attributes, get_node_attributes);
        for_session(op::iscsi_initiator::get_session, get_session);
        for_session(op::iscsi_initiator::get_session_config, get_configuration);
        for_session(op::iscsi_initiator::set_session_config, set_configuration);
        for_session(op::iscsi_initiator::scsi_pass_through, [this](Session& session, Command& command) {
            return pass_through(*sessions_.remote, session, command);
        });
    }

private:
    void for_function(Opcode opcode, std::function<Status(Function&, Command&)> handler)
    {
        firmware_.handle(opcode, [this, handler](Command& command) {
            return handler(sessions_.of(command.function.number), command);
        });
    }

    // For a request that starts with a session handle.
    void for_session(Opcode opcode, std::function<Status(Session&, Command&)> handler)
    {
        for_function(opcode, [handler](Function& function, Command& command) {
            Session* const session = function.find(command.read<uint32_t>());
            return session ? handler(*session, command) : invalid_session;
        });
    }

    Firmware& firmware_;
    IscsiSessions& sessions_;
};

const TopicRegistration<SessionReports> registration;

// Another tool's login to another target, which comes and goes while a list is read.
const SessionKey visiting_login{
    "iqn.2020-01.com.example:elsewhere", {Ip("192.0.2.99")}, 1, "iqn.2020-01.com.example:other"};

// The length of the answer to a list of this many sessions, which always has room for one.
size_t list_answer_size(size_t sessions)
{
    return std::max(offsetof(GET_ALL_SESSION_ID_PARAMS, response.session_id_list) + sessions * sizeof(uint32_t),
                    sizeof(GET_ALL_SESSION_ID_PARAMS));
}

} // namespace

void log_in_during_sized_list_reads(Firmware& firmware)
{
    IscsiSessions& sessions = firmware.topic<IscsiSessions>();
    struct Visitor {
        uint8_t function = 0;
        uint32_t handle = 0;
    };
    const auto visitor = std::make_shared<Visitor>();
    firmware.inject(
        {.opcode = op::iscsi_initiator::get_all_session_ids,
         .when =
             [&sessions, visitor](const Command& command) {
                 const uint8_t function = command.function.number;
                 const size_t room = command.payload.size();
                 if (room <= sizeof(GET_ALL_SESSION_ID_PARAMS) ||
                     room != list_answer_size(listed_handles(sessions.of(function)).size()))
                     return false;
                 Session& session = sessions.add_persistent_login(function, visiting_login);
                 session.registration.reset();
                 *visitor = {function, session.handle};
                 return true;
             },
         .times = Fault::always,
         .tamper = [&sessions, visitor](Command&) { sessions.of(visitor->function).sessions.erase(visitor->handle); }});
}

} // namespace sim
