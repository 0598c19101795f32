// What the plug-in reports of adapters, ports and the initiator, and its login options.
#include "sim/firmware/ports.h"
#include "tests/support/plugin.h"

namespace {

using testing::ElementsAre;
using testing::SizeIs;

using Adapters = PluginTest;
using LoginOptions = PluginTest;

// Widens char by char without decoding, which is right for ASCII text only. Expected values with
// other characters are written as wide literals instead.
std::wstring wide(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(Phba, EachFunctionOfEachAdapterIsDescribed)
{
    // A second Orvale board that differs from the first in nothing but its description, which is
    // enough to change the hardware version that the standard call gives.
    sim::Board other_orvale = board(ChipKind::orvale);
    other_orvale.description = "VXm5104 converged adapter";
    // Four adapters with two functions each give the eight objects expected below. The plug-in and
    // the library are declared after the host, so they are destroyed before it.
    Host host{{board(ChipKind::tidewell2), board(ChipKind::tidewell3), board(ChipKind::orvale), other_orvale}};
    const Plugin plugin{host};
    const Library library{host};
    const Oids functions = listed(IMA_GetPhbaOidList);
    ASSERT_THAT(functions, SizeIs(8));
    EXPECT_THAT(listed(IMA_GetLhbaOidList), SizeIs(8));

    // One row for each adapter, in the host's order: first the standard call's answer, then the
    // extended call's. They differ only in the last row, where the standard call gives "N/A".
    const std::pair<const wchar_t*, const wchar_t*> versions[] = {{L"Rivozozer 2", L"Rivozozer 2"},
                                                                  {L"Rivozozer 3", L"Rivozozer 3"},
                                                                  {L"Orvale", L"Orvale"},
                                                                  {L"N/A", L"Orvale"}};
    for (size_t adapter = 0; adapter < std::size(versions); ++adapter) {
        // Functions are listed adapter by adapter, so adapter 3 has subscripts 6 and 7, and 7 is
        // taken. Using the second function shows that the adapter's label is found from there as
        // well.
        const IMA_OID second_function = functions[2 * adapter + 1];
        const sim::Board& label = host.firmware(adapter).board();
        const auto standard = filled(IMA_GetPhbaProperties, second_function);
        const auto extended = filled(IMA_VMW_GetPhbaProperties, second_function);
        EXPECT_STREQ(standard.hardwareVersion, versions[adapter].first);
        EXPECT_STREQ(extended.hardwareVersion, versions[adapter].second);
        EXPECT_EQ(standard.serialNumber, wide(label.serial_number()));
        EXPECT_EQ(standard.firmwareVersion, wide(label.firmware_version));
        EXPECT_EQ(standard.model, wide(label.model));
        // The library is read at one fixed function's path, so all four adapters are expected to
        // share its driver name and CDB length.
        EXPECT_EQ(standard.driverName, wide(library.get(iscsi_function + "/Driver/DriverName")));
        EXPECT_EQ(std::to_string(standard.maximumCdbLength), library.get(iscsi_function + "/MaxCDBLength"));
        // The same flag is expected to be false in the standard call's answer and true in the
        // extended one's, so the two structures must not be filled alike.
        EXPECT_FALSE(extension_of<IMA_VMW_PHBA_RESERVED>(standard).targetDataDigestSettable);
        EXPECT_TRUE(extension_of<IMA_VMW_PHBA_RESERVED>(extended).targetDataDigestSettable);
        EXPECT_EQ(filled(IMA_GetPhbaStatus, second_function), IMA_PHBA_STATUS_WORKING);
    }
}

TEST_F(Adapters, ALogicalHbaHasItsDeviceNameAndCapabilities)
{
    const auto properties = filled(IMA_VMW_GetLhbaProperties, plugin.lhba);
    EXPECT_EQ(properties.osDeviceName, wide(host.iscsi_driver().functions[0].vmhba));
    EXPECT_EQ(properties.mutualAuthSupported, IMA_FALSE);
    EXPECT_EQ(extension_of<IMA_VMW_LHBA_RESERVED>(properties).initiatorAdapterAuthParmsSettable, IMA_TRUE);
}

// The link is dropped while the plug-in runs, without a restart, so rate and status have to be
// read afresh on each call. The status is asked once by the logical port and once by the physical
// one.
TEST_F(Adapters, ThePortFollowsItsLink)
{
    const sim::Board& label = host.firmware().board();
    const auto port = filled(IMA_VMW_GetPnpProperties, plugin.pnp);
    EXPECT_EQ(port.currentTransferRate, 10000U);
    EXPECT_EQ(port.maximumTransferRate, 10000U);
    EXPECT_EQ(port.maximumFrameSize, filled(IMA_VMW_GetMtuProperties, plugin.phba).currentValue);
    // Without this line, two zeros would satisfy the comparison with the MTU above.
    EXPECT_GT(port.maximumFrameSize, 0U);
    EXPECT_EQ(std::to_array(port.macAddress), label.factory_mac(*label.find_function(first_iscsi_function)));
    EXPECT_EQ(port.associatedPhbaOid, plugin.phba);
    EXPECT_STREQ(extension_of<IMA_VMW_PNP_RESERVED>(port).osDeviceName, L"");
    EXPECT_EQ(filled(IMA_GetNetworkPortStatus, plugin.lnp), IMA_NETWORK_PORT_STATUS_WORKING);

    host.firmware().topic<sim::Ports>().set_carrier(0, false);
    EXPECT_EQ(filled(IMA_GetPnpProperties, plugin.pnp).currentTransferRate, 0U);
    EXPECT_EQ(filled(IMA_GetNetworkPortStatus, plugin.pnp), IMA_NETWORK_PORT_STATUS_DISCONNECTED);
}

TEST_F(Adapters, TheNodeNameAndAliasAreCheckedAndStored)
{
    // The prefix has 24 characters, so with 199 more the name has 223, the longest that is
    // accepted. One more "n" makes 224 and is refused below.
    const std::wstring longest = std::wstring(L"iqn.2020-01.org.example:").append(199, L'n');
    // The name is set through the physical HBA and the alias through the logical one. Both are
    // read back from the physical HBA at the end, so either object leads to the same node.
    ASSERT_IMA_OK(IMA_VMW_SetNodeName(plugin.phba, longest.c_str()));
    ASSERT_IMA_OK(IMA_VMW_SetNodeAlias(plugin.lhba, L"caf\u00e9"));

    // The object ID is empty here, yet the answer is about the length: the text is checked before
    // the object.
    EXPECT_EQ(IMA_VMW_SetNodeName({}, (longest + L"n").c_str()), IMA_ERROR_NAME_TOO_LONG);
    EXPECT_EQ(IMA_VMW_SetNodeAlias({}, std::wstring(256, L'a').c_str()), IMA_ERROR_NAME_TOO_LONG);
    EXPECT_IMA_REFUSED(IMA_VMW_SetNodeName({}, L""));
    // Forty characters are far fewer than the 256 above but are still refused, so a second, lower
    // limit holds for an alias.
    EXPECT_IMA_REFUSED(IMA_VMW_SetNodeAlias(plugin.lhba, std::wstring(40, L'a').c_str()));
    // 128 characters are well within 223, but each takes two bytes in UTF-8, which makes 256. This
    // case has an error of its own, not the one for a name that is too long.
    EXPECT_EQ(IMA_VMW_SetNodeName(plugin.lhba, std::wstring(128, L'\u00e9').c_str()), IMA_ERROR_UNEXPECTED_OS_ERROR);

    // After the restart the first name and alias must still be there, which also shows that none
    // of the refused calls replaced them.
    plugin.restart();
    const auto node = filled(IMA_VMW_GetNodeProperties, plugin.phba);
    EXPECT_EQ(node.name, longest);
    EXPECT_STREQ(node.alias, L"caf\u00e9");
    EXPECT_TRUE(node.nameValid && node.aliasValid);
}

// Each object must still start with no digest after the objects before it were changed, so a
// setting on one may not show on another. The header digest must also stay as it was when the data
// digest is set.
TEST_F(LoginOptions, EachKindOfObjectHasItsOwnDigests)
{
    serve_target(host);
    const IMA_OID address = plugin.add_discovery_address(disk_address);
    const Oids objects = {plugin.targets().at(0), address, plugin.lhba};
    const auto digests = [](auto call, IMA_OID oid) {
        // The list has room for the two digest types before the call and is then cut to the count
        // that the call gives, so that the matchers see only what was filled in.
        std::vector<IMA_DIGEST_TYPE> list(2);
        IMA_UINT count = 0;
        EXPECT_IMA_OK(call(oid, &count, list.data()));
        list.resize(count);
        return list;
    };
    const IMA_DIGEST_TYPE crc_first[] = {IMA_DIGEST_CRC32C, IMA_DIGEST_NONE};
    const IMA_DIGEST_TYPE none_first[] = {IMA_DIGEST_NONE, IMA_DIGEST_CRC32C};

    for (const IMA_OID& oid : objects) {
        EXPECT_THAT(digests(IMA_VMW_GetDataDigest, oid), ElementsAre(IMA_DIGEST_NONE));
        EXPECT_IMA_OK(IMA_VMW_SetDataDigest(oid, 2, crc_first));
        EXPECT_THAT(digests(IMA_VMW_GetDataDigest, oid), testing::ElementsAreArray(crc_first));
        EXPECT_THAT(digests(IMA_VMW_GetHeaderDigest, oid), ElementsAre(IMA_DIGEST_NONE));
    }
    // Order counts: with CRC32C first both types are read back, but with none first the list
    // shrinks to none alone.
    EXPECT_IMA_OK(IMA_SetDataDigestValues(objects[0], 2, none_first));
    EXPECT_THAT(digests(IMA_VMW_GetDataDigest, objects[0]), ElementsAre(IMA_DIGEST_NONE));
    // The standard call does not take a discovery address, although the extended call above sets a
    // digest on the same object.
    EXPECT_EQ(IMA_SetHeaderDigestValues(address, 2, crc_first), IMA_ERROR_INCORRECT_OBJECT_TYPE);
    EXPECT_IMA_REFUSED(IMA_SetDataDigestValues({}, 0, crc_first));
}

TEST_F(LoginOptions, OnlyImmediateDataCanBeSetAndItReachesTheLogin)
{
    serve_target(host);
    const IMA_OID address = plugin.add_discovery_address(disk_address);
    const IMA_OID target = plugin.targets().at(0);
    using testing::FieldsAre;

    EXPECT_IMA_OK(IMA_SetImmediateData(target, IMA_FALSE));
    // The fields are compared in the order of their declaration. The third is the current value:
    // it goes to 0 for the target and stays 1 for the logical HBA, which was not changed.
    EXPECT_THAT(filled(IMA_GetImmediateDataProperties, target), FieldsAre(1, 1, 0, 1));
    EXPECT_THAT(filled(IMA_GetImmediateDataProperties, plugin.lhba), FieldsAre(1, 1, 1, 1));
    // The option is set before the session is added, since the session is expected to show the
    // value that it was logged in with.
    ASSERT_IMA_OK(add_session(target));
    EXPECT_FALSE(filled(IMA_GetSessionProperties, plugin.sessions().at(0)).immediateData);

    for (const IMA_OID& oid : {plugin.lhba, target, address}) {
        // The second field is 0 here and 1 for immediate data, the one option in this test that
        // accepts a change.
        EXPECT_THAT(filled(IMA_GetInitialR2TProperties, oid), FieldsAre(1, 0, 1, 0));
        EXPECT_THAT(filled(IMA_GetDataPduInOrderProperties, oid), FieldsAre(1, 0, 1, 0));
        EXPECT_THAT(filled(IMA_GetDataSequenceInOrderProperties, oid), FieldsAre(1, 0, 1, 0));
    }
    const std::pair<decltype(&IMA_GetMaxBurstLengthProperties), unsigned> numbers[] = {
        {IMA_GetDefaultTime2RetainProperties, 20},          {IMA_GetDefaultTime2WaitProperties, 2},
        {IMA_GetErrorRecoveryLevelProperties, 0},           {IMA_GetFirstBurstLengthProperties, 8192},
        {IMA_GetMaxBurstLengthProperties, 262144},          {IMA_GetMaxOutstandingR2TProperties, 1},
        {IMA_GetMaxRecvDataSegmentLengthProperties, 65536}, {IMA_GetMaxConnectionsProperties, 1}};
    for (const auto& [call, value] : numbers)
        EXPECT_THAT(filled(call, address), FieldsAre(1, 0, value, 0, 0, 0, 0));

    // 2 is neither IMA_TRUE nor IMA_FALSE, and it is refused even with an empty object ID. A valid
    // value on a fixed option is instead answered as not supported, as the next check shows.
    EXPECT_IMA_REFUSED(IMA_SetImmediateData({}, 2));
    EXPECT_IMA_REFUSED(IMA_SetInitialR2T({}, 2));
    EXPECT_EQ(IMA_SetInitialR2T(target, IMA_TRUE), IMA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(IMA_SetMaxConnections(address, 1), IMA_ERROR_INCORRECT_OBJECT_TYPE);
}

} // namespace
