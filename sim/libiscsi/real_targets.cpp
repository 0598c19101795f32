/*
 * Carries the firmware's logins, discoveries and SCSI commands to targets on the network through
 * libiscsi's blocking calls. A login sets the offer on a new context, connects, and reads the
 * target's answers out of libiscsi's log, since they decide what was negotiated. A login that
 * succeeds stores its context under a link number, by which the later calls find it. The mutex
 * guards that table and is held through each exchange on a stored link, but not while a login is
 * under way.
 */
#include "sim/libiscsi/real_targets.h"

#include "sim/firmware/iscsi/credentials.h"

#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>

namespace sim {
namespace {

constexpr int answer_timeout_s = 10;
constexpr int login_reply_log_level = 6;
constexpr size_t sense_length_size = 2; // it stands before the sense data

// libiscsi tells why a login failed only in words. The first row that its text holds applies.
constexpr std::pair<std::string_view, uint16_t> refusals[] = {
    {"Authentication fail", FW_DETAIL_AUTHENTICATION_FAILED},  {"CHAP", FW_DETAIL_AUTHENTICATION_FAILED},
    {"Authorization failure", FW_DETAIL_AUTHORIZATION_FAILED}, {"Target not found", FW_DETAIL_TARGET_NOT_FOUND},
    {"Service unavailable", FW_DETAIL_SERVICE_UNAVAILABLE},
};

// The keys that the target sent in this thread's last login. libiscsi shows them only in its log.
thread_local std::map<std::string, std::string> login_reply;

// A line reads "TargetLoginReply: Key=Value [target name]".
void note_login_reply(int, const char* message)
{
    constexpr std::string_view prefix = "TargetLoginReply: ";
    const std::string_view line = message;
    if (!line.starts_with(prefix))
        return;
    // "TargetLoginReply: HeaderDigest=None [iqn.x]" gives the pair "HeaderDigest=None". The search
    // runs from the end, so a value that itself holds " [" stays whole.
    const std::string_view pair = line.substr(prefix.size(), line.rfind(" [") - prefix.size());
    const size_t equals = pair.find('=');
    login_reply[std::string(pair.substr(0, equals))] = pair.substr(equals + 1);
}

uint32_t replied_number(const std::string& key, uint32_t otherwise)
{
    // A key that the target did not send is added here with an empty value, and so takes the
    // fallback. Base 0 reads both notations of iSCSI numbers: "262144" as it stands, and "0x10000"
    // as 65536.
    const std::string& value = login_reply[key];
    return value.empty() ? otherwise : static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
}

uint16_t refusal_of(std::string_view error)
{
    for (const auto& [words, refusal] : refusals)
        if (error.find(words) != error.npos)
            return refusal;
    // A text that matches no row is put down to the initiator.
    return FW_DETAIL_INITIATOR_ERROR;
}

std::string text_of(const Portal& portal)
{
    const std::string address = portal.address.text();
    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[2001:db8::10]:3260".
    return (portal.address.v6 ? "[" + address + "]" : address) + ":" + std::to_string(portal.port);
}

// From "192.0.2.10:3260,1" or "[2001:db8::10]:3260,1".
TaggedPortal parse_portal(const std::string& text)
{
    // The last colon is the one before the port, even in an IPv6 address. The number after it ends
    // at the comma, so "3260,1" gives port 3260, and the tag 1 is read from behind the comma.
    const size_t colon = text.rfind(':');
    const Ip address = text.starts_with('[') ? text.substr(1, text.find(']') - 1) : text.substr(0, colon);
    return {{address, static_cast<uint16_t>(std::stoul(text.substr(colon + 1)))},
            static_cast<uint16_t>(std::stoul(text.substr(text.rfind(',') + 1)))};
}

void offer_credentials(iscsi_context* iscsi, const MGMT_CHAP_FORMAT& chap)
{
    const Credentials presented = Credentials::presented_in(chap);
    iscsi_set_initiator_username_pwd(iscsi, presented.name.c_str(), presented.secret.c_str());
    // The target has to prove itself only in mutual CHAP. Otherwise no credentials are set for it,
    // and libiscsi demands none.
    if (chap.flags == chap_mutual) {
        const Credentials expected = Credentials::expected_in(chap);
        iscsi_set_target_username_pwd(iscsi, expected.name.c_str(), expected.secret.c_str());
    }
}

void offer(iscsi_context* iscsi, const LoginRequest& request)
{
    const Isid& isid = request.isid;
    // Bytes 1 to 3 form the random part and bytes 4 and 5 the qualifier: 01 02 03 00 07 becomes
    // 0x010203 and 7. Byte 0 is not passed, since libiscsi sets the format bits itself.
    iscsi_set_isid_random(iscsi, isid[1] << 16 | isid[2] << 8 | isid[3], isid[4] << 8 | isid[5]);
    // A login that names no target opens a discovery session, the kind that SendTargets is asked
    // on.
    iscsi_set_session_type(iscsi, request.target_name.empty() ? ISCSI_SESSION_DISCOVERY : ISCSI_SESSION_NORMAL);
    iscsi_set_targetname(iscsi, request.target_name.c_str());

    const uint8_t flags = request.options.sess_login_opts.flags;
    iscsi_set_initial_r2t(iscsi, flags & option_initial_r2t ? ISCSI_INITIAL_R2T_YES : ISCSI_INITIAL_R2T_NO);
    iscsi_set_immediate_data(iscsi, flags & option_immediate_data ? ISCSI_IMMEDIATE_DATA_YES : ISCSI_IMMEDIATE_DATA_NO);

    const MGMT_CONN_LOGIN_OPTIONS& connection = request.options.conn_login_opts;
    // Any digest type other than CRC32C is offered as none. connect_and_log_in then finds that the
    // result differs from the request, and refuses.
    iscsi_set_header_digest(iscsi, connection.header_digest == digest_crc32c ? ISCSI_HEADER_DIGEST_CRC32C
                                                                             : ISCSI_HEADER_DIGEST_NONE);
    if (connection.auth_data.auth_method_type == auth_method_chap)
        offer_credentials(iscsi, connection.auth_data.chap_srp_format.chap);
}

// The offer, with what the target answered in the place of what it may change.
MGMT_LOGIN_OPTIONS as_negotiated(MGMT_LOGIN_OPTIONS options)
{
    MGMT_SESSION_LOGIN_OPTIONS& session = options.sess_login_opts;
    // Each of these two keys can move one way only. A "Yes" turns InitialR2T on and a "No" turns
    // ImmediateData off; any other answer, or none, leaves the offer as it was.
    if (login_reply["InitialR2T"] == "Yes")
        session.flags |= option_initial_r2t;
    if (login_reply["ImmediateData"] == "No")
        session.flags &= ~option_immediate_data;
    session.first_burst_length = replied_number("FirstBurstLength", session.first_burst_length);
    session.max_burst_length = replied_number("MaxBurstLength", session.max_burst_length);

    MGMT_CONN_LOGIN_OPTIONS& connection = options.conn_login_opts;
    // Here a missing answer does not keep the offer, as it does for the numbers: without "CRC32C"
    // from the target, there is no digest.
    connection.header_digest = login_reply["HeaderDigest"] == "CRC32C" ? digest_crc32c : digest_none;
    connection.max_recv_datasegment_len_tgt =
        replied_number("MaxRecvDataSegmentLength", connection.max_recv_datasegment_len_tgt);
    // A target may let the initiator in without asking for CHAP, although it was offered. The
    // result then says that no authentication took place.
    if (login_reply["AuthMethod"] != "CHAP")
        connection.auth_data.auth_method_type = auth_method_none;
    return options;
}

LoginAnswer connect_and_log_in(iscsi_context* iscsi, const LoginRequest& request)
{
    const MGMT_CONN_LOGIN_OPTIONS& offered = request.options.conn_login_opts;
    // Refused before anything is sent.
    if (offered.data_digest != digest_none)
        return {.refusal = FW_DETAIL_DIGEST_REJECTED};

    // The map outlives a login on the same thread. Without this, a key that this target leaves out
    // would be answered with the previous target's value.
    login_reply.clear();
    offer(iscsi, request);
    if (iscsi_connect_sync(iscsi, text_of(request.portal).c_str()) != 0)
        return {.refusal = FW_DETAIL_TCP_CONNECT_FAILED};
    if (iscsi_login_sync(iscsi) != 0)
        return {.refusal = refusal_of(iscsi_get_error(iscsi))};

    const MGMT_LOGIN_OPTIONS negotiated = as_negotiated(request.options);
    // The login fails here even though the target accepted it, for instance when CRC32C was
    // offered and "None" came back. The caller's context is then destroyed, which ends the
    // connection.
    if (negotiated.conn_login_opts.header_digest != offered.header_digest)
        return {.refusal = FW_DETAIL_DIGEST_REJECTED};
    return {.group_tag = static_cast<uint16_t>(replied_number("TargetPortalGroupTag", 0)),
            .target_alias = login_reply["TargetAlias"],
            .negotiated = negotiated};
}

using Task = std::unique_ptr<scsi_task, void (*)(scsi_task*)>;

Task task_for(const ScsiCommand& command)
{
    // Outgoing data decides first. A command with neither outgoing nor expected data gets no
    // direction and the length 0.
    const scsi_xfer_dir direction = !command.data_out.empty()     ? SCSI_XFER_WRITE
                                    : command.data_in_length != 0 ? SCSI_XFER_READ
                                                                  : SCSI_XFER_NONE;
    // A copy, because the command is const and libiscsi takes a pointer to bytes that it may
    // modify.
    auto cdb = command.cdb;
    const auto length = static_cast<int>(command.data_out.size() + command.data_in_length);
    return {scsi_create_task(cdb.size(), cdb.data(), direction, length), scsi_free_scsi_task};
}

ScsiResult result_of(const scsi_task& task)
{
    ScsiResult result{.status = static_cast<uint8_t>(task.status)};
    const std::span<const uint8_t> bytes(task.datain.data, task.datain.size);
    // After a check condition, the incoming bytes are not the command's data but a two-byte length
    // and the sense data: of 20 bytes, the last 18 are kept. With two bytes or fewer, the sense
    // stays empty.
    if (result.status != scsi_check_condition)
        result.data.assign(bytes.begin(), bytes.end());
    else if (bytes.size() > sense_length_size)
        result.sense.assign(bytes.begin() + sense_length_size, bytes.end());
    return result;
}

} // namespace

LoginAnswer RealTargets::log_in(const LoginRequest& request)
{
    // Owns the context from here on, so each refusal below also destroys it.
    Connection connection{iscsi_create_context(request.initiator_name.c_str()), iscsi_destroy_context};
    if (!connection)
        return {.refusal = FW_DETAIL_INITIATOR_ERROR};
    // libiscsi would otherwise reconnect by itself. A lost connection has to show up as a failed
    // command instead, on which run drops the link.
    iscsi_set_noautoreconnect(connection.get(), true);
    iscsi_set_timeout(connection.get(), answer_timeout_s);
    // Must be in place before the login, since note_login_reply is the only source of the target's
    // answers.
    iscsi_set_log_fn(connection.get(), note_login_reply);
    iscsi_set_log_level(connection.get(), login_reply_log_level);

    LoginAnswer answer = connect_and_log_in(connection.get(), request);
    // The lock is taken only now, so a slow or silent target does not hold up the links that
    // exist. Logins on several threads do not mix their answers either, as login_reply belongs to
    // the thread.
    if (answer.refusal == FW_DETAIL_NONE) {
        const std::lock_guard held{mutex_};
        answer.link = next_link_++;
        answer.tsih = static_cast<uint16_t>(answer.link); // libiscsi keeps the target's to itself
        links_.emplace(answer.link, std::move(connection));
    }
    return answer;
}

void RealTargets::log_out(uint32_t link)
{
    const std::lock_guard held{mutex_};
    // Extracting takes the link out of the table first. Its context is destroyed at the end of
    // this statement, whether or not the target answers the logout. An unknown link is ignored.
    if (const auto removed = links_.extract(link))
        iscsi_logout_sync(removed.mapped().get());
}

std::optional<std::vector<TargetListing>> RealTargets::discover(uint32_t link)
{
    // Held until the answer is in, so no other thread can use or destroy this context meanwhile.
    // Exchanges on all links therefore take turns.
    const std::lock_guard held{mutex_};
    if (!links_.contains(link))
        return std::nullopt;
    iscsi_context* const iscsi = links_.at(link).get();

    // An empty answer and a failure both give null; only the second leaves an error.
    iscsi_discovery_address* const first = iscsi_discovery_sync(iscsi);
    if (!first && *iscsi_get_error(iscsi) != '\0')
        return std::nullopt;

    // Copies both linked lists, the targets and the portals of each, because libiscsi's own are
    // freed below.
    std::vector<TargetListing> targets;
    for (const iscsi_discovery_address* target = first; target; target = target->next) {
        std::vector<TaggedPortal> portals;
        for (const iscsi_target_portal* portal = target->portals; portal; portal = portal->next)
            portals.push_back(parse_portal(portal->portal));
        targets.push_back({target->target_name, portals});
    }
    iscsi_free_discovery_data(iscsi, first);
    return targets;
}

std::optional<ScsiResult> RealTargets::run(uint32_t link, const ScsiCommand& command)
{
    const std::lock_guard held{mutex_};
    const Task task = task_for(command);
    if (!links_.contains(link) || !task)
        return std::nullopt;

    // Copied because iscsi_data needs a pointer to modifiable bytes. The copy lives until the
    // blocking call below has returned.
    Bytes outgoing(command.data_out.begin(), command.data_out.end());
    iscsi_data data{outgoing.size(), outgoing.data()};
    // The first two bytes, high byte first: 00 05 gives LUN 5.
    const int lun = command.lun[0] << 8 | command.lun[1];
    const bool ended =
        iscsi_scsi_command_sync(links_.at(link).get(), lun, task.get(), outgoing.empty() ? nullptr : &data);

    // A status beyond a byte is libiscsi's own, for a command that got no answer.
    if (ended && task->status <= UINT8_MAX)
        return result_of(*task);
    // The link is gone for good: its context is destroyed without a logout, and later calls with
    // this number find nothing. The firmware has to log in again to get a new one.
    links_.erase(link);
    return std::nullopt;
}

} // namespace sim
