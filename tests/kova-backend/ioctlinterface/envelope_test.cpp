// What becomes of a payload and a status on their way through the envelope.
#include "kova-backend/ioctlinterface/flash.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"
#include "kova-backend/ioctlinterface/logs.h"
#include "kova-backend/ioctlinterface/ports.h"
#include "kova-backend/ioctlinterface/status_mapping.h"
#include "kova/last_status.h"
#include "tests/kova-backend/ioctlinterface/adapters.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::Not;

TEST(StatusMapping, GivesTheResultAndTheLastStatus)
{
    // The result depends on all three inputs. Status 3 gives 229 on opcode 57 but 1 on opcode 58,
    // and status 5 on opcode 1 gives 196 without an additional status but 5 with one. Status 0 is
    // a success even with additional status 30. The last case keeps the additional status from
    // being cut to eight bits, where 286 would turn into 30.
    const struct {
        uint32_t status, additional_status;
        uint8_t opcode;
        KOVA_status_t result, last_status;
    } cases[] = {
        {0, 30, 1, 0, 0},      {3, 0, 57, 229, 0},     {3, 0, 58, 1, 0},     {5, 0, 1, 196, 196}, {5, 1, 1, 5, 0},
        {20, 0, 23, 1, 175},   {20, 0, 27, 1, 0},      {30, 0, 169, 55, 0},  {30, 0, 168, 5, 0},  {31, 0, 24, 0, 0},
        {31, 0, 28, 0, 0},     {31, 0, 14, 28, 0},     {46, 0, 6, 1, 45},    {46, 1, 6, 5, 0},    {66, 103, 69, 236, 0},
        {66, 103, 70, 149, 0}, {66, 0, 69, 149, 0},    {66, 0, 5, 149, 149}, {120, 0, 1, 1, 0},   {1, 0, 1, 116, 0},
        {1, 19, 29, 32, 0},    {2, 19, 6, 32, 32},     {1, 24, 17, 0, 33},   {1, 44, 23, 25, 0},  {1, 44, 27, 25, 0},
        {1, 44, 33, 1, 25},    {1, 75, 57, 229, 0},    {2, 75, 1, 213, 0},   {1, 75, 25, 327, 0}, {1, 105, 1, 213, 0},
        {1, 105, 2, 5, 0},     {1, 256 + 30, 1, 5, 0},
    };
    for (const auto& known : cases) {
        SCOPED_TRACE(testing::Message() << known.status << "/" << known.additional_status << " on " << +known.opcode);
        // The last status is global and is not written by every mapping. Without the reset, the
        // 175 left by status 20 on opcode 23 would still be there for opcode 27, which expects 0.
        reset_last_status();
        EXPECT_EQ(KovaStatusFromIOCTLResponse(known.status, known.additional_status, known.opcode), known.result);
        EXPECT_EQ(kova_last_status_code, known.last_status);
    }
}

using Envelopes = TwoAdapters;

TEST_F(Envelopes, FirmwareFailureIsMappedOnBothPathsWithThePayloadCopiedBack)
{
    const std::pair<sim::Status, KOVA_status_t> cases[] = {
        {{66}, 149}, {{1, 30}, 213}, {{5, 96}, 195}, {{44}, 55}, {{4}, 31}};
    for (const Address& to : {iscsi, nic}) {
        for (const auto& [status, mapped] : cases) {
            GET_TX_THROTTLE_PARAMS record{};
            // The bytes arrive in little-endian order, so 78 56 34 12 has to read as 0x12345678 in
            // the record. The value must be there although the command failed, since a caller may
            // want what the firmware sent along with its error.
            answer_next_with(status, {0x78, 0x56, 0x34, 0x12});
            EXPECT_EQ(ioctl_get_tx_throttel(to, record), mapped);
            EXPECT_EQ(+record.response.tx_throttle, 0x12345678U);
        }
    }
}

TEST_F(Envelopes, FailedDeliveryLeavesTheRecordUntouched)
{
    for (const Address& to : {iscsi, nic}) {
        // The three faults hit different steps on the way to the driver: getting memory, opening
        // the management device and making the call. None of them may change the record.
        for (const uint32_t calls : {user::allocation, user::management_open, user::management_call}) {
            GET_TX_THROTTLE_PARAMS record{.response = {7}};
            // If the answer reached the record in spite of the fault, its nines would replace the
            // 7 set above.
            answer_next_with(sim::success, {9, 9, 9, 9});
            host.user().inject({.calls = calls, .times = user::Fault::always});
            EXPECT_EQ(ioctl_get_tx_throttel(to, record), KOVA_STATUS_FAILURE);
            EXPECT_EQ(+record.response.tx_throttle, 7U);
            host.user().clear_faults();
            // The prepared answer may still be waiting for a command that never arrived, and must
            // not be given to the next case.
            firmware.clear_faults();

            // A failed enumeration has emptied the NIC table, which would refuse the next case before its fault.
            library.restart();
        }
    }
}

TEST_F(Envelopes, SilentFirmwareLeavesTheRecordUntouched)
{
    for (const Address& to : {iscsi, nic}) {
        GET_TX_THROTTLE_PARAMS record{.response = {7}};
        // Unlike in the test above, no step on the host side is made to fail here; the firmware
        // just gives no answer. The wrapper has to notice this and must not take the unanswered
        // request for a result.
        firmware.inject({.opcode = op::common::get_tx_throttle, .silent = true});
        EXPECT_EQ(ioctl_get_tx_throttel(to, record), KOVA_STATUS_FAILURE);
        EXPECT_EQ(+record.response.tx_throttle, 7U);
    }
}

TEST_F(Envelopes, LongestPayloadIsCarriedAndALongerOneRefused)
{
    for (const Address& to : {iscsi, nic}) {
        // With the 16 bytes of the header, 65519 comes to 65535, the largest number that fits in
        // 16 bits; one byte more makes 65536.
        Payload<READ_OBJECT_PARAMS> longest(65519);
        // The last byte is 1 before the call and 2 in the answer, which shows that the payload is
        // carried to its very end in both directions.
        longest.bytes().back() = 1;
        answer_next_with(sim::success, sim::Bytes(65519, 2));
        EXPECT_EQ(ioctl_common_read_object_version1(to, longest), KOVA_STATUS_SUCCESS);
        EXPECT_EQ(take_commands().at(0).payload.size(), 65519U);
        EXPECT_EQ(longest.bytes().back(), 2);

        Payload<READ_OBJECT_PARAMS> longer(65520);
        EXPECT_EQ(ioctl_common_read_object_version1(to, longer), KOVA_STATUS_FAILURE);
        EXPECT_TRUE(take_commands().empty());
    }
}

TEST_F(Envelopes, LengthsTakenFromARecordDoNotWrap)
{
    // Both records put 20 bytes in front of the data. So 65500 makes 65520, the first length that
    // is too long, UINT32_MAX - 19 would wrap to 0 and UINT32_MAX to 19. 65536 would become 0 if
    // cut to 16 bits, and 80000 is more than the buffer holds.
    for (const uint32_t length : {65500U, 65536U, 80000U, UINT32_MAX - 19, UINT32_MAX}) {
        Payload<FLASHROM_PARAMS> dump(70000);
        dump->data_buffer_size = length;
        EXPECT_EQ(ioctl_get_flash_dump(nic, dump), KOVA_STATUS_FAILURE);

        Payload<IOCTL_COMMON_MANAGE_FAT_PARAMS> log(70000);
        log->request.read_log_length = length;
        EXPECT_EQ(ioctl_retrieve_fat(iscsi, log), KOVA_STATUS_FAILURE);
    }
    EXPECT_TRUE(take_commands().empty());
}

class FortySessions : public TwoAdapters {
protected:
    static constexpr uint32_t count = 40;
    static constexpr uint32_t first_handle = 500;

    FortySessions()
    {
        // The answer is the count, a zero word and the handles 500 to 539, four bytes each: 8 + 40
        // * 4 = 168 bytes.
        sim::append(list, count);
        sim::append(list, uint32_t{0});
        for (uint32_t session = 0; session < count; ++session)
            sim::append(list, first_handle + session);
        firmware.handle(
            op::iscsi_initiator::get_all_session_ids,
            [this](sim::Command& command) { return command.reply_bytes(list); }, 0);
    }

    sim::Bytes list;
    // Constant because a probe writes its answer into the record it is given; the tests copy this
    // one or hand it to probe_and_read.
    const GET_ALL_SESSION_ID_PARAMS request{.request = {.session_flags = 0xC0}};
};

TEST_F(FortySessions, ProbeGivesTheLengthAndAReadOfThatLengthAllHandles)
{
    GET_ALL_SESSION_ID_PARAMS probed = request;
    uint32_t needed = 0;
    EXPECT_EQ(ioctl_get_activesessionidbuffersize(iscsi, probed, needed), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(needed, 168U);
    // The record has no room for all 40 handles, yet the count at the start of the answer reaches
    // it.
    EXPECT_EQ(+probed.response.session_id_count, count);

    const Answer answer = probe_and_read(ioctl_get_activesessionidbuffersize, iscsi, request);
    EXPECT_EQ(answer.status, KOVA_STATUS_SUCCESS);
    EXPECT_TRUE(std::ranges::equal(answer.payload.bytes(), list));
    EXPECT_EQ(take_commands().back().payload, sim::Bytes{0xC0})
        << "the read carries the request, not the probe's answer";
}

TEST_F(FortySessions, ShorterReadBringsThePartThatFits)
{
    // 48 bytes hold the 8 in front and the handles 500 to 509. The caller gets these together with
    // a status that says there is more.
    Payload<GET_ALL_SESSION_ID_PARAMS> part(48);
    EXPECT_EQ(ioctl_get_activesessionid(iscsi, part), KOVA_STATUS_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(std::ranges::equal(part.bytes(), std::span(list).first(48)));
}

TEST_F(FortySessions, NoReadFollowsAFailedProbeOrALengthThatCannotBeCarried)
{
    firmware.fail(op::iscsi_initiator::get_all_session_ids, sim::invalid_opcode);
    const Answer refused = probe_and_read(ioctl_get_activesessionidbuffersize, iscsi, request);
    EXPECT_EQ(refused.status, KOVA_STATUS_INVALID_OPCODE);
    EXPECT_EQ(refused.step, ReadStep::probe);
    EXPECT_EQ(take_commands().size(), 1U);

    // The length of 168 becomes 65704, more than a payload can be. Cut to 16 bits it would be 168
    // again and the read would go ahead, so the refusal has to come from the full number.
    firmware.inject({.tamper = [](sim::Command& command) { command.actual_response_length += 0x10000; }});
    EXPECT_EQ(probe_and_read(ioctl_get_activesessionidbuffersize, iscsi, request).status, KOVA_STATUS_FAILURE);
    EXPECT_EQ(take_commands().size(), 1U);
}

TEST_F(Envelopes, LogHoldsFailuresButNoSecretsAndNoLinkDown)
{
    host.set_library_log_level(6);
    // The library is restarted so that it runs with the new log level.
    library.restart();

    const auto log_in = [&](sim::Status status) {
        LOGIN_TARGET_PARAMS login{};
        MGMT_CHAP_FORMAT& chap = login.request.tgt_login_options.conn_login_opts.auth_data.chap_srp_format.chap;
        sim::set_text(chap.intr_secret, "initiator-secret");
        sim::set_text(chap.target_secret, "target-secret");
        answer_next_with(status, {});
        ioctl_login_target(iscsi, login);
    };
    // Opcode 0x17 is 23, the login. The line names no detail code, so it would look the same for
    // each login that fails with status 1.
    const std::string failure_line =
        "KOVA_prepare_mailbox_cmd:The IOCTL with opcode:0x17 subsystem:0x6 failed with status 0x1\n";

    // These two logins have to come before the one that is logged: the log grows, and the line
    // could not be shown to be absent afterwards.
    log_in(sim::success);
    log_in(sim::failed(FW_DETAIL_LINK_DOWN));
    EXPECT_THAT(host.library_log(), Not(HasSubstr(failure_line)));

    log_in(sim::failed(FW_DETAIL_AUTHENTICATION_FAILED));
    const std::string log = host.library_log();
    EXPECT_THAT(log, HasSubstr(failure_line));
    // The dump shows that the command was really written to the log. Without it, the missing
    // secrets would prove little; "-secret" is the part that both of them share.
    EXPECT_THAT(log, HasSubstr("IOCTL HEADER DUMP"));
    EXPECT_THAT(log, Not(HasSubstr("-secret")));
}

} // namespace
