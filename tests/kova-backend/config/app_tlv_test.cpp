// Application TLVs, on firmware with either layout of the DCBX configuration.
#include "tests/kova-backend/config/dcb_host.h"

namespace {

const std::string tlvs = "Tidewell0/PortDiscoveryAndConfiguration1/DCBX/ApplicationTLVGroups/";
const std::string own = tlvs + "AdministratorTLVSetting";

// The library shows this entry as protocol 0xcbc (3260) with bit map 9, since priorities 0 and 3
// are set (1 + 8), and with OUI 6945, which is 0x1b21.
constexpr DCBX_APP_SETTINGS iscsi_entry{3260, 1, dcbx_on, 0x1b21, {1, 0, 0, 1}};
constexpr DCBX_APP_SETTINGS fcoe_entry{0x8906, 0, dcbx_on, 0x1b21, {0, 0, 0, 1}};

// The parameter says whether the firmware knows the layout with QCN.
struct ApplicationTlvs : testing::TestWithParam<bool>, DcbHost {
    ApplicationTlvs() { exchange.knows_qcn = GetParam(); }

    // Without an OUI the parameter is left out altogether, and the entry then carries 0x1b21. The
    // default bit map 0x10 sets priority 4 alone.
    Result add(const std::string& protocol, const char* priorities = "0x10", const char* oui = nullptr)
    {
        Parameters parameters{{"ProtocolSelector", "1"}, {"ProtocolID", protocol}, {"PriorityBitMap", priorities}};
        if (oui)
            parameters.emplace_back("OUI", oui);
        return library.run(own + "/AddApplicationTLV", parameters);
    }

    Result remove(const char* number)
    {
        return library.run(own + "/DeleteApplicationTLV", {{"InstanceNumber", number}});
    }

    // Protocol numbers come back in hexadecimal however they were given, so one added as "80" is
    // found as "0x50". The order is that of the instances, not of the firmware's entries.
    Texts protocols(const std::string& setting = own) const
    {
        Texts found;
        for (const std::string& instance : library.instances(setting, "ApplicationTLV"))
            found.push_back(library.get(instance + "/ProtocolID"));
        return found;
    }

    // The structure starts zeroed and the status is not looked at, so an instance with nothing
    // recorded gives four empty strings, which is what Texts(4) stands for below.
    Texts creation_parameters(const std::string& instance) const
    {
        KOVA_persistency_info info{};
        KOVA_get_persistence_info(library.tag(instance), &info);
        return {info.params, info.params + 4};
    }

    // The older layout's way hides its reasons behind that of the first read.
    Result or_hidden(const Result& result) const { return GetParam() ? result : failure(KOVA_STATUS_GET_DCBX_FAILED); }
};

INSTANTIATE_TEST_SUITE_P(, ApplicationTlvs, testing::Bool(),
                         [](const auto& layout) { return layout.param ? "with_qcn" : "basic"; });

TEST_P(ApplicationTlvs, EditsAfterAGapHitTheRightEntryAndNothingElse)
{
    // Fills in settings that have nothing to do with TLVs before the copy is taken, so that the
    // comparison of bytes at the end also catches an edit that disturbs them.
    admin.pfc_state = admin.qcn_state = dcbx_feature_enabled | dcbx_feature_advertise;
    admin.pfc.pfc_settings[4] = 1;
    admin.priority_in_bwg = {{70, 30}, {{0}, {1}}};
    admin.qcn_cnpv_bv = 0x20;
    DcbxConfig expected = admin;

    EXPECT_EQ(add("0x100"), ok());
    EXPECT_EQ(add("0x200"), ok());
    EXPECT_EQ(add("0x300", "3", "0xabcdef"), ok());
    EXPECT_EQ(creation_parameters(own + "/ApplicationTLV1"), (Texts{"1", "0x200", "0x10", "6945"}));
    // This frees entry 0 and leaves a gap, and number 0 stays unused until the refresh. After the
    // refresh ApplicationTLV0 stands for entry 1 (0x200) and ApplicationTLV1 for entry 2 (0x300),
    // so number and entry differ by one.
    EXPECT_EQ(remove("0"), ok());
    EXPECT_EQ(remove("0"), failure(KOVA_STATUS_INVALID_INSTANCE_NUM));

    library.refresh(own);
    EXPECT_EQ(library.children(own), (Texts{"ApplicationTLV0", "ApplicationTLV1"}));
    EXPECT_EQ(creation_parameters(own + "/ApplicationTLV1"), Texts(4));
    EXPECT_EQ(library.set(own + "/ApplicationTLV1/PriorityBitMap", "0x80"), ok());
    EXPECT_EQ(remove("0"), ok());
    EXPECT_EQ(values(own + "/ApplicationTLV1"), (Texts{"0xabcdef", "0x80", "0x300", "1"}));

    expected.num_app_entries_valid = 1;
    // Removal clears the valid flag and keeps the rest, so entries 0 and 1 still hold their
    // protocols. Entry 2 has only priority 7 set, from the new bit map 0x80.
    expected.app_settings[0] = {0x100, 1, 0, 0x1b21, {0, 0, 0, 0, 1}};
    expected.app_settings[1] = {0x200, 1, 0, 0x1b21, {0, 0, 0, 0, 1}};
    expected.app_settings[2] = {0x300, 1, dcbx_on, 0xabcdef, {0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_TRUE(std::ranges::equal(sim::bytes_of(admin), sim::bytes_of(expected)));
    const auto writes = firmware.received(op::dcbx::set_config);
    EXPECT_FALSE(writes.empty());
    // The length has to fit the version in the same header, whichever layout was used. Adding 0
    // passes a plain value to EXPECT_EQ instead of the field itself.
    for (const sim::Received& write : writes)
        EXPECT_EQ(write.header.request_length + 0, write.header.version == 1 ? 368U : 312U);
}

TEST_P(ApplicationTlvs, StartUpAndRefreshShowTheValidEntriesOfEachSide)
{
    // Entries 2 and 14 are far apart on purpose: instances are numbered 0 and 1 without regard to
    // the gaps.
    admin.app_settings[2] = iscsi_entry;
    admin.app_settings[14] = fcoe_entry;
    sim::DcbxPeer peer;
    peer.config.appl_state = dcbx_feature_enabled | dcbx_feature_advertise;
    peer.config.app_settings[5] = fcoe_entry;
    exchange.announce(1, peer);
    library.restart();

    EXPECT_EQ(protocols(), (Texts{"0xcbc", "0x8906"}));
    EXPECT_EQ(creation_parameters(own + "/ApplicationTLV0"), (Texts{"1", "3260", "9", "6945"}));
    EXPECT_EQ(library.set(tlvs + "PeerTLVSetting/ApplicationTLV0/PriorityBitMap", "1"), failure(KOVA_STATUS_READONLY));
    // The peer changes after the library has read it, so the new entry must stay out of sight
    // until a refresh succeeds. The injected failure strikes one read, and the refresh after it
    // goes through.
    peer.config.app_settings[9] = iscsi_entry;
    exchange.announce(1, peer);
    for (const std::string& setting : {tlvs + "PeerTLVSetting", tlvs + "OperationalTLVSettings"}) {
        EXPECT_EQ(protocols(setting), Texts{"0x8906"});
        // A refresh that the firmware refuses says so, and leaves the entries as they stood.
        firmware.fail(op::dcbx::get_config, internal_error);
        EXPECT_EQ(KOVA_refresh_group(library.tag(setting)), KOVA_STATUS_FAILURE);
        EXPECT_EQ(protocols(setting), Texts{"0x8906"});
        library.refresh(setting);
        EXPECT_EQ(protocols(setting), (Texts{"0x8906", "0xcbc"}));
    }

    // A new instance takes the lowest free number and the first free entry, which need not be the same.
    EXPECT_EQ(add("80"), ok());
    // Here the new instance is number 2, as 0 and 1 are taken, while its entry is 0, as only 2 and
    // 14 are in use.
    EXPECT_EQ(protocols(), (Texts{"0xcbc", "0x8906", "0x50"}));

    // Another process has deleted this entry.
    admin.app_settings[14].valid = 0;
    // Removing an instance whose entry is already invalid still succeeds, and the count ends at 2
    // for entries 0 and 2.
    EXPECT_EQ(remove("1"), ok());
    EXPECT_EQ(admin.num_app_entries_valid, 2);
}

TEST_P(ApplicationTlvs, WhatIsRefusedChangesNothing)
{
    firmware.forget_received();
    // 65536 is one more than 16 bits hold; 65535 is accepted further down. These three are turned
    // down before a single command goes out, not even a read.
    EXPECT_EQ(add("65536"), failure(KOVA_STATUS_VALUE_OUT_OF_RANGE));
    EXPECT_EQ(add("80", "1x").message, "PriorityBitMap: Invalid Value.");
    EXPECT_EQ(add("80", "1", "-5").message, "OUI: Invalid Value.");
    EXPECT_TRUE(firmware.received().empty());

    firmware.fail(op::dcbx::set_config, internal_error);
    EXPECT_EQ(add("80"), or_hidden(passed_on(KOVA_STATUS_SET_DCBX_FAILED)));
    EXPECT_TRUE(protocols().empty());

    // Fifteen different protocols, 65535 down to 65521, are as many as can be added.
    for (int count = 0; count < 15; count++)
        ASSERT_EQ(add(std::to_string(65535 - count)), ok());
    EXPECT_EQ(add("80"), or_hidden(failure(KOVA_STATUS_CANNOT_ADD_TLV)));
    // Frees an entry without the library's knowledge. Its fifteen instances still stand, so one
    // more is refused all the same.
    admin.app_settings[3].valid = 0;
    EXPECT_EQ(add("80"), or_hidden(failure(KOVA_STATUS_CANNOT_ADD_TLV)));

    firmware.fail(op::dcbx::set_config, internal_error);
    EXPECT_EQ(remove("7").last_status, GetParam() ? KOVA_STATUS_SET_DCBX_FAILED : KOVA_STATUS_GET_DCBX_FAILED);
    EXPECT_EQ(protocols().size(), 15U);
}

TEST_P(ApplicationTlvs, ShortMemoryLeavesNoInstanceWithoutItsEntry)
{
    admin.app_settings[6] = iscsi_entry;
    // Each round lets one more allocation through before the failure, until a refresh ends without
    // meeting it. The count of struck faults is read before they are cleared, and they are cleared
    // before protocols() so that the check itself does not run short of memory.
    for (int skip = 0, struck = 1; struck != 0; skip++) {
        host.user().inject({.calls = user::allocation, .skip = skip});
        const KOVA_status_t refreshed = KOVA_refresh_group(library.tag(own));
        struck = host.user().faults_struck();
        host.user().clear_faults();
        EXPECT_TRUE(refreshed == KOVA_STATUS_SUCCESS || struck) << skip;
        const Texts shown = protocols();
        // An empty list is acceptable only in a round where an allocation failed; an instance that
        // is shown must have its protocol.
        EXPECT_TRUE(shown == Texts{"0xcbc"} || (struck && shown.empty())) << skip;
    }
}

} // namespace
