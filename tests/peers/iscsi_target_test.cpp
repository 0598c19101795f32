// The library against a real iSCSI target.
#include "sim/libiscsi/real_targets.h"
#include "tests/peers/tgtd.h"
#include "tests/support/iscsi.h"

#include <filesystem>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;

constexpr uint64_t megabyte = 1ULL << 20, terabyte = 1ULL << 40;
constexpr char tape_name[] = "iqn.2020-01.com.example:tape";

const std::string discovery = logical_hba + "/Discovery";
const std::string options = target0 + "/TargetLoginOptions";
const std::string session0 = target0 + "/Session0";
// The number in this path is the library's own count of the units, not the target's number for
// them. Units 1, 7 and 300 of the target become LUN1, LUN2 and LUN3.
const std::string lun1 = target0 + "/LUN1";

// The longest and the shortest secret that the library takes.
const sim::Credentials host_account{"host", "sixteen-of-these"};
const sim::Credentials array_account{"array", "twelve-chars"};

// Gives each test a target in a network of its own and a simulated host whose library talks to it.
// Some helpers configure or question the target through its admin command, and the others run
// library commands and hand back the result, so a test can compare what both sides say about the
// same session.
class RealTarget : public testing::Test {
protected:
    // This must be the first target added, because the helpers address it as tid 1.
    RealTarget() { tgtd.add_target(disk_name); }

    // Gives the first target a unit whose blocks are in a sparse file.
    std::string add_lun(unsigned number, uint64_t size, size_t block_size = 512) const
    {
        const std::string file = "/lun" + std::to_string(number);
        // resize_file needs a file that exists, hence the empty one. Growing it writes no data, so
        // even a unit of 3 TB takes hardly any space.
        files.write(file, "");
        std::filesystem::resize_file(files.root() + file, size);
        tgtd.admin("--mode logicalunit --op new --tid 1 --lun " + std::to_string(number) + " --blocksize " +
                   std::to_string(block_size) + " --backing-store " + files.root() + file);
        // This name is relative to the root of the files, as files.read and files.write take it,
        // while tgtd was given the full path.
        return file;
    }

    void set_target_key(const std::string& key, const std::string& value) const
    {
        tgtd.admin("--mode target --op update --tid 1 --name " + key + " --value " + value);
    }

    // The binding ends the bind command and says what the account is for. It is empty for
    // discovery and "--tid 1" for logins to the first target, and "--outgoing" marks the account
    // with which the target proves itself to the host.
    void add_account(const sim::Credentials& account, const std::string& binding) const
    {
        tgtd.admin("--mode account --op new --user " + account.name + " --password " + account.secret);
        tgtd.admin("--mode account --op bind --user " + account.name + " " + binding);
    }

    // The group is the path of the login options to change, either the adapter's or one target's.
    // Without an array secret the host alone proves itself. A failed assertion here leaves just
    // this helper, and the calling test goes on.
    void configure_chap(const std::string& group, const std::string& host_secret,
                        const std::string& array_secret = "") const
    {
        // The Target pair carries the account that the host presents to the target, and the
        // Initiator pair below carries the one that the target presents to the host.
        Parameters chap{{"AuthenticationMethod", array_secret.empty() ? "One-Way CHAP" : "Mutual CHAP"},
                        {"TargetCHAPName", host_account.name},
                        {"TargetSecret", host_secret},
                        {"CHAPParam", "Required"}};
        if (!array_secret.empty())
            chap.insert(chap.end(), {{"InitiatorCHAPName", array_account.name}, {"InitiatorSecret", array_secret}});
        ASSERT_TRUE(library.run(group + "/Authentication/ConfigureCHAP", chap));
    }

    Result add_portal(const std::string& address) const
    {
        return library.run(discovery + "/AddSendTargetPortal", {{"IPAddress", address}, {"PortNumber", Tgtd::port}});
    }

    Result add_disk() const { return add_target(library, disk_name, Tgtd::address, {{"PortNumber", Tgtd::port}}); }
    Result log_in() const { return library.run(target0 + "/Login"); }
    Result log_out() const { return library.run(target0 + "/Logout"); }

    // Both numbers count blocks, not bytes. The command is given no data: the blocks that it
    // writes become zeros.
    Result write(const std::string& lun, size_t first_block, size_t count) const
    {
        return library.run(lun + "/SCSIWrite",
                           {{"StartBlockAddress", std::to_string(first_block)}, {"Count", std::to_string(count)}});
    }

    std::vector<std::string> target_names() const
    {
        std::vector<std::string> names;
        for (const std::string& target : library.instances(logical_hba, "Target"))
            names.push_back(library.get(target + "/TargetISCSIName"));
        return names;
    }

    // As the target sees them.
    std::string connections() const { return tgtd.admin("--mode conn --op show --tid 1"); }

    // The order of these members matters. The files and the visit refer to the network in tgtd, so
    // it comes first and goes last.
    Tgtd tgtd;
    const FileTree& files = tgtd.network.files;
    // The thread enters the target's network before the host and the library are made, and leaves
    // it after both are gone. Sockets that they open on this thread, or on threads started from
    // it, can therefore reach the target.
    const NetworkNamespace::Visit beside_the_target{tgtd.network};
    Host host{board(ChipKind::orvale)};
    Library library{with_real_targets(host)};

private:
    // Hands the host through, so that the library's initializer can attach the real targets before
    // the library itself is made.
    static Host& with_real_targets(Host& host)
    {
        host.firmware().topic<sim::IscsiSessions>().remote = std::make_shared<sim::RealTargets>();
        return host;
    }
};

TEST_F(RealTarget, SendTargetsFindsItsTargetsAndTheyCanBeLoggedIn)
{
    tgtd.add_target(tape_name);
    add_account(host_account, "");
    const std::string discover = discovery + "/SendTargetPortal0/DiscoverTargets";

    ASSERT_TRUE(add_portal(Tgtd::address));
    EXPECT_EQ(library.run(discover), failure(KOVA_STATUS_AUTHENTICATION_FAILURE));
    // The portal is removed and added anew around the change of the login options. The new one
    // must get number 0 again, because the discovery path names it.
    ASSERT_TRUE(library.run(discovery + "/DeleteSendTargetPortal", {{"InstanceNumber", "0"}}));

    configure_chap(logical_hba + "/InitiatorLoginOptions", host_account.secret);
    ASSERT_TRUE(add_portal(Tgtd::address));
    ASSERT_EQ(library.run(discover), ok());
    EXPECT_THAT(target_names(), ElementsAre(disk_name, tape_name));

    ASSERT_EQ(log_in(), ok());
    // The target's own list of connections must show the initiator's name, so the session is
    // proved from the other side too.
    EXPECT_THAT(connections(), HasSubstr(library.get(logical_hba + "/InitiatoriSCSIName/InitiatoriSCSIName")));
}

TEST_F(RealTarget, IsFoundAndReachedOverIpv6)
{
    ASSERT_TRUE(add_portal(Tgtd::ipv6_address));
    ASSERT_EQ(library.run(discovery + "/SendTargetPortal0/DiscoverTargets"), ok());
    ASSERT_EQ(log_in(), ok());
    EXPECT_THAT(connections(), HasSubstr(Tgtd::ipv6_address));
}

TEST_F(RealTarget, OneWayChapNeedsTheRightSecret)
{
    add_account(host_account, "--tid 1");
    ASSERT_TRUE(add_disk());

    // The first attempt offers no CHAP at all. The second has a secret that differs from the right
    // one in the case of its last letter, so a comparison that ignored case would let it in.
    EXPECT_EQ(log_in(), failure(KOVA_STATUS_AUTHENTICATION_FAILURE));
    configure_chap(options, "sixteen-of-thesE");
    EXPECT_EQ(log_in(), failure(KOVA_STATUS_AUTHENTICATION_FAILURE));
    EXPECT_THAT(connections(), IsEmpty());

    configure_chap(options, host_account.secret);
    ASSERT_EQ(log_in(), ok());
    EXPECT_EQ(library.get(session0 + "/SessionStatus"), "Open");
    EXPECT_THAT(connections(), Not(IsEmpty()));

    ASSERT_EQ(log_out(), ok());
    EXPECT_THAT(connections(), IsEmpty());
}

TEST_F(RealTarget, MutualChapNeedsBothSecrets)
{
    add_account(host_account, "--tid 1");
    add_account(array_account, "--tid 1 --outgoing");
    ASSERT_TRUE(add_disk());

    // One secret is wrong at a time. Here the target refuses the host, and in the next attempt the
    // host's side must refuse a target that has accepted it.
    configure_chap(options, "not-the-secret", array_account.secret);
    EXPECT_EQ(log_in(), failure(KOVA_STATUS_AUTHENTICATION_FAILURE));
    configure_chap(options, host_account.secret, "not-the-secret");
    EXPECT_EQ(log_in(), failure(KOVA_STATUS_AUTHENTICATION_FAILURE));

    configure_chap(options, host_account.secret, array_account.secret);
    ASSERT_EQ(log_in(), ok());
    EXPECT_EQ(library.get(session0 + "/SessionStatus"), "Open");
    EXPECT_THAT(connections(), Not(IsEmpty()));
}

TEST_F(RealTarget, UnitsAreThoseThatItServes)
{
    add_lun(1, 8 * megabyte);
    add_lun(7, 1536 * megabyte, 4096);
    add_lun(300, 3 * terabyte);
    tgtd.admin("--mode logicalunit --op update --tid 1 --lun 1 --params vendor_id=EXAMPLE,product_id=SLAB,scsi_sn=S42");
    ASSERT_TRUE(add_disk());
    ASSERT_EQ(log_in(), ok());

    // tgtd puts a controller at LUN 0, and gives a LUN above 255 in the flat format.
    EXPECT_THAT(library.instances(target0, "LUN"), SizeIs(4));
    // LUNNumber shows the eight bytes of the LUN read with the lowest byte first, so unit 1, whose
    // bytes begin 00 01, gives 0100. Unit 300 is 0x12c, the flat format makes its first bytes 41
    // 2c, and these read as 2c41. The vendor is padded with blanks to 8 characters and the model
    // to 16.
    const std::pair<const char*, const char*> expected[] = {
        {"LUN0/LUNType", "0xc"},
        {"LUN1/LUNType", "0x0"},
        {"LUN1/LUNNumber", "0000000000000100"},
        {"LUN1/DeviceVendorName", "EXAMPLE "},
        {"LUN1/DeviceModelNumber", "SLAB            "},
        {"LUN1/LUNSize", "8.00 MB"},
        {"LUN1/BlockSize", "512"},
        {"LUN2/LUNNumber", "0000000000000700"},
        {"LUN2/LUNSize", "1.50 GB"},
        {"LUN2/BlockSize", "4096"},
        {"LUN3/LUNNumber", "0000000000002c41"},
        {"LUN3/LUNSize", "3.00 TB"},
    };
    for (const auto& [property, value] : expected)
        EXPECT_EQ(library.get(target0 + "/" + property), value) << property;
    // At least one blank must stand before the serial number, but the width of the field is left
    // open.
    EXPECT_THAT(library.get(lun1 + "/LUNSerialNumber"), EndsWith(" S42"));

    tgtd.admin("--mode logicalunit --op delete --tid 1 --lun 7");
    EXPECT_EQ(library.run(target0 + "/ReScanLUNS"), ok());
    EXPECT_THAT(library.instances(target0, "LUN"), SizeIs(3));
}

TEST_F(RealTarget, WriteChangesTheNamedBlocksAndNoOthers)
{
    const std::string full(megabyte, 'x');
    const std::string disks[] = {add_lun(1, megabyte), add_lun(2, megabyte, 4096)};
    // A sparse file reads as zeros, and zeros are what the command writes. Filling the disks with
    // another byte makes each written block show.
    for (const std::string& disk : disks)
        files.write(disk, full);
    ASSERT_TRUE(add_disk());
    ASSERT_EQ(log_in(), ok());

    // The session's first command meets a unit attention. The second write is too long for one PDU.
    std::string expected = full;
    // A megabyte has 2048 blocks of 512 bytes, so 2047 is the last. Block 258 is 0x102, whose two
    // bytes differ, so an address with its bytes swapped would hit another place. The 127 blocks
    // are 65024 bytes.
    for (const auto& [first, count] : {std::pair<size_t, size_t>{258, 3}, {1000, 127}, {2047, 1}}) {
        EXPECT_EQ(write(lun1, first, count), ok());
        expected.replace(first * 512, count * 512, count * 512, '\0');
    }
    // Blocks 2046 to 2048 are asked for, and 2048 does not exist. The comparison below also shows
    // that block 2046 was left as it was, so nothing is written up to the end.
    EXPECT_EQ(write(lun1, 2046, 3), failure()) << "it reaches beyond the end";
    EXPECT_EQ(write(target0 + "/LUN2", 3, 2), failure(KOVA_STATUS_NOT_SUPPORTED)) << "its blocks are larger";
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole megabytes.
    EXPECT_TRUE(files.read(disks[0]) == expected);
    EXPECT_TRUE(files.read(disks[1]) == full);
}

TEST_F(RealTarget, LoginTakesWhatTheTargetNegotiates)
{
    set_target_key("HeaderDigest", "CRC32C");
    set_target_key("ImmediateData", "No");
    set_target_key("MaxBurstLength", "16384");
    add_lun(1, megabyte);
    ASSERT_TRUE(add_disk());
    ASSERT_TRUE(library.set(options + "/HeaderDigest", "CRC32C"));
    // Preferred leaves room for a target that declines the digest. The second login below depends
    // on that, as the target then offers None.
    ASSERT_TRUE(library.set(options + "/HeaderParam", "Preferred"));

    ASSERT_EQ(log_in(), ok());
    const std::string header_digest = session0 + "/Connection0/ConnectionNegotiatedLoginOptions/HeaderDigest";
    EXPECT_EQ(library.get(header_digest), "CRC32C");
    EXPECT_EQ(library.get(session0 + "/SessionNegotiatedLoginOptions/ImmediateData"), "No");
    EXPECT_EQ(library.get(session0 + "/SessionNegotiatedLoginOptions/MaxBurstLength"), "16384");
    // With bursts of at most 16384 bytes, these 65024 bytes need at least four, so the write puts
    // the negotiated limit to use.
    EXPECT_EQ(write(lun1, 0, 127), ok());
    ASSERT_EQ(log_out(), ok());

    // The digest is agreed at login, so the change of the target's key shows after a logout and a
    // new login.
    set_target_key("HeaderDigest", "None");
    ASSERT_EQ(log_in(), ok());
    EXPECT_EQ(library.get(header_digest), "None");
}

TEST_F(RealTarget, ATargetThatDiesFailsTheCommands)
{
    add_lun(1, megabyte);
    ASSERT_TRUE(add_disk());
    ASSERT_EQ(log_in(), ok());

    tgtd.crash();
    EXPECT_FALSE(write(lun1, 0, 1));
    // A logout must succeed though nobody is left to answer it, while a new login needs the target
    // and fails.
    EXPECT_TRUE(log_out());
    EXPECT_FALSE(log_in());
}

} // namespace
