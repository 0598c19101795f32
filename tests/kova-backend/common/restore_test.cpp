/*
 * Seeds the record files, opens the library and checks what returns to the model and what is left
 * in the files. Opening the library reads the targets, portals and initiator options of each
 * adapter, and compares the signature in the firmware with the one this library writes. A mismatch
 * resets the adapter's options to the defaults, and the signature is updated only after that.
 * Records the library cannot use now must survive, as must the files when a call fails.
 */
#include "kova-backend/backend/common/iscsi_records.h"
#include "sim/firmware/management_service.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Values of config_change_source in the signature. The fixture sets the first, so a test without a
// mismatch needs no setup of its own.
constexpr uint32_t changed_by_kova = 3;
constexpr uint32_t changed_by_another_tool = 5;

const std::string hba = "Tidewell0/iSCSIPhysicalHBA0/LogicalHBA0";
// The comma form of the path in hba. It ends in a comma, so the next field can be appended
// directly.
const std::string key = "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0,";
const std::string second_key = "Tidewell1,iSCSIPhysicalHBA0,LogicalHBA0,";
// Both secrets start with "hidden-", so one search finds either of them in the log. The %s must
// come back unchanged, which it would not if the secret were ever used as a format string.
const std::string chap_options = "No,Yes,CRC32C,None,Mutual CHAP,host,hidden-of-host,array,hidden-%s-array,";
// These are the levels for CHAP, header digest and data digest. The third is left blank and comes
// back as Prohibited.
const std::string chap_levels = "Required,Preferred,";
const std::string default_options = "Yes,Yes,None,None,None,,,,,Prohibited,Prohibited,Prohibited";
const std::string ipv6_portal = "2001:0DB8:0000:0000:0000:0000:0000:0042";

// The key needs its closing comma, and the second argument holds three fields: name, address and
// port. A blank field follows the port, and another stands for the data digest level before
// "True".
std::string target_line(const std::string& instance_key, const std::string& name_address_port)
{
    return instance_key + name_address_port + ",,iqn.2026-01.org.example:host," + chap_options + "Discovered," +
           chap_levels + ",True";
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Reading through a handler would go back to the file, and hide whether the model was restored.
std::string cached(const std::string& path)
{
    return cached_value(&ROOT, path);
}

// Expects the values of chap_options and chap_levels in a group of login options. Initiator,
// target and portal share this layout, so one check serves all three.
void expect_chap_options(const std::string& group)
{
    const std::pair<const char*, const char*> expected[] = {
        {"InitialR2T", "No"},
        {"ImmediateData", "Yes"},
        {"HeaderDigest", "CRC32C"},
        {"DataDigest", "None"},
        {"HeaderParam", "Preferred"},
        {"DataParam", "Prohibited"},
        {"Authentication/AuthenticationMethod", "Mutual CHAP"},
        {"Authentication/InitiatorCHAPName", "host"},
        {"Authentication/InitiatorSecret", "hidden-of-host"},
        {"Authentication/TargetCHAPName", "array"},
        {"Authentication/TargetSecret", "hidden-%s-array"},
        {"Authentication/CHAPParam", "Required"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(cached(group + "/" + name), value) << group << "/" << name;
}

// The creating command's path, and its first three parameters.
std::vector<std::string> creation_of(const Library& library, const std::string& group)
{
    // An empty result on failure makes the caller's ElementsAre fail with a message instead of
    // comparing unset parameters.
    KOVA_persistency_info info{};
    if (KOVA_get_persistence_info(library.tag(group), &info) != KOVA_STATUS_SUCCESS)
        return {};
    return {library.path_of(info.action), info.params[0], info.params[1], info.params[2]};
}

class Restore : public testing::Test {
protected:
    // The body runs after host is built, although host is declared last, so both firmwares exist
    // here.
    Restore() { signature(0) = signature(1) = changed_by_kova; }

    static sim::Board one_port() { return board(ChipKind::orvale).with_ports(1).iscsi_only(); }

    // Stands for the field in the firmware's record, so that tests can assign to it and compare it
    // like a number. The assignment returns the plain number, which is what lets two signatures be
    // set in one chain.
    struct Signature {
        MGMT_CONFIG_SIGNATURE& record;

        uint32_t operator=(uint32_t source) { return record.config_change_source = source; }
        operator uint32_t() const { return record.config_change_source; }
    };

    Signature signature(size_t adapter) { return {host.firmware(adapter).topic<sim::ManagementService>().signature}; }

    Host host{{one_port(), one_port()}};
};

TEST_F(Restore, SeededFilesComeBackInTheModel)
{
    // The second line has port 0, like the bad one below, but its adapter is not present, so it is
    // not judged and stays. The third names the first target in capitals.
    const std::vector<std::string> sound{
        target_line(key, "iqn.2026-01.org.example:disks,192.0.2.10,3260"),
        target_line("Tidewell7,iSCSIPhysicalHBA0,LogicalHBA0,", "iqn.2026-01.org.example:unplugged,192.0.2.12,0"),
        target_line(key, "IQN.2026-01.org.example:DISKS,192.0.2.11,3261"),
    };
    const std::string bad = target_line(key, "iqn.2026-01.org.example:bad,192.0.2.13,0");
    // The bad line stands between sound ones, so dropping it must neither end the reading nor
    // change the order of the rest.
    host.files.write(target_file.path, joined({sound[0], bad, sound[1], sound[2]}));
    host.files.write(portal_file.path,
                     key + ipv6_portal + ",3260,02-00-00-00-00-01," + chap_options + chap_levels + "\n");
    host.files.write(initiator_file.path, key + chap_options + chap_levels + "\n");
    host.set_library_log_level(6);

    const Library library{host};

    expect_chap_options(hba + "/InitiatorLoginOptions");
    EXPECT_EQ(cached(hba + "/IfName"), host.iscsi_driver().functions[0].vmhba);

    const std::string target = hba + "/Target0";
    // Names that differ only in case are one target, so the first and third lines give Target0
    // with two portals.
    EXPECT_THAT(library.instances(hba, "Target"), ElementsAre(target));
    EXPECT_EQ(cached(target + "/TargetType"), "Discovered");
    EXPECT_EQ(library.instances(target, "TargetPortal").size(), 2);
    EXPECT_EQ(library.get(target + "/TargetPortal1/TargetIPAddress"), "192.0.2.11");
    EXPECT_EQ(library.get(target + "/TargetPortal1/TargetPortNumber"), "3261");
    expect_chap_options(target + "/TargetLoginOptions");
    // The target counts as created by its first line; the portal from the third line does not
    // change the parameters.
    EXPECT_THAT(creation_of(library, target),
                ElementsAre(hba + "/AddTarget", "iqn.2026-01.org.example:disks", "192.0.2.10", "3260"));

    const std::string portal = hba + "/Discovery/SendTargetPortal0";
    EXPECT_EQ(cached(portal + "/IPAddress"), ipv6_portal);
    EXPECT_EQ(cached(portal + "/PortMacAddress"), "02-00-00-00-00-01");
    expect_chap_options(portal + "/SendTargetPortalLoginOptions");
    EXPECT_THAT(creation_of(library, portal),
                ElementsAre(hba + "/Discovery/AddSendTargetPortal", ipv6_portal, "3260", ""));

    EXPECT_FALSE(library.has("Tidewell1/iSCSIPhysicalHBA0/LogicalHBA0/Target0"));
    EXPECT_EQ(host.files.lines(target_file.path), sound);
    for (const RecordFile& file : {target_file, portal_file, initiator_file})
        EXPECT_EQ(host.files.mode(file.path), 0600) << file.path;
    // The address proves that the log did record the restored lines, without which the missing
    // secrets would show nothing.
    EXPECT_THAT(host.library_log(), HasSubstr("192.0.2.11"));
    EXPECT_THAT(host.library_log(), Not(HasSubstr("hidden-")));
}

TEST_F(Restore, AMismatchDropsOnlyThatAdaptersOptions)
{
    const std::string options = chap_options + chap_levels;
    host.files.write(initiator_file.path, joined({key + options, second_key + options}));
    signature(1) = changed_by_another_tool;

    const Library library{host};

    // The first adapter's line is untouched, and the second keeps its line with default values in
    // place of the old ones.
    EXPECT_THAT(host.files.lines(initiator_file.path), ElementsAre(key + options, second_key + default_options));
    EXPECT_EQ(cached("Tidewell1/iSCSIPhysicalHBA0/LogicalHBA0/InitiatorLoginOptions/HeaderDigest"), "None");
    EXPECT_EQ(signature(1), changed_by_kova);
}

TEST_F(Restore, ASignatureIsWrittenOnlyOnceItsRecordsAreDealtWith)
{
    const std::string seeded = joined({key + chap_options + chap_levels, second_key + chap_options + chap_levels});
    host.files.write(initiator_file.path, seeded);
    signature(0) = signature(1) = changed_by_another_tool;
    // Each adapter fails in its own way: the signature of the first cannot be read, and for the
    // second the rewrite of its options fails. If either signature were updated now, the next
    // start would see no mismatch and keep options that were never dealt with.
    host.firmware(0).fail(op::common::get_config_signature, sim::illegal_request);
    host.user().inject({.calls = user::file_write, .subject = "temp_logopts", .error = ENOSPC});

    const Library library{host};

    EXPECT_EQ(host.files.read(initiator_file.path), seeded);
    expect_chap_options(hba + "/InitiatorLoginOptions");
    EXPECT_EQ(signature(0), changed_by_another_tool);
    EXPECT_EQ(signature(1), changed_by_another_tool);
}

TEST_F(Restore, FilesOfEarlierReleasesAreMovedIn)
{
    const std::string line = target_line(key, "iqn.2026-01.org.example:moved,192.0.2.10,3260");
    // The file from the old folder replaces this one; the two are not merged, so this record must
    // be gone afterwards.
    host.files.write(target_file.path, joined({target_line(key, "iqn.2026-01.org.example:replaced,192.0.2.10,3260")}));
    host.files.write("/scratch/Norvane/savetgt.txt", joined({line}));
    host.files.write("/scratch/halvorn/kova/savestp.txt", "");

    const Library library{host};

    EXPECT_EQ(library.get(hba + "/Target0/TargetISCSIName"), "iqn.2026-01.org.example:moved");
    EXPECT_THAT(host.files.lines(target_file.path), ElementsAre(line));
    EXPECT_FALSE(host.files.exists("/scratch/Norvane/savetgt.txt"));
    EXPECT_EQ(host.files.mode(portal_file.path), 0600);
}

TEST_F(Restore, AnEarlyEndKeepsTheRestOfTheFile)
{
    constexpr int max_targets = 256;
    std::vector<std::string> lines;
    // Numbers 0 to 256 make 257 targets, one more than an instance holds.
    for (int number = 0; number <= max_targets; ++number)
        lines.push_back(target_line(key, "iqn.2026-01.org.example:t" + std::to_string(number) + ",192.0.2.10,3260"));
    // A line without a target name lies behind the point where reading stops. It has not been
    // judged, so it must be kept like the others, and all 258 lines remain.
    lines.push_back(target_line(key, ",192.0.2.10,3260"));
    host.files.write(target_file.path, joined(lines));

    const Library library{host};

    EXPECT_EQ(library.instances(hba, "Target").size(), max_targets);
    EXPECT_EQ(host.files.lines(target_file.path), lines);
}

TEST_F(Restore, NoFailedFileCallLosesARecord)
{
    const std::pair<const char*, std::string> seeded[] = {
        {target_file.path, joined({target_line(key, "iqn.2026-01.org.example:disks,192.0.2.10,3260")})},
        {portal_file.path, key + "192.0.2.20,3260,02-00-00-00-00-01," + chap_options + chap_levels + "\n"},
        {initiator_file.path, joined({key + chap_options + chap_levels, second_key + default_options})},
    };
    for (const auto& [path, content] : seeded)
        host.files.write(path, content);

    // Fails the first file call, then the second and so on, until a round passes without a fault.
    // The results of KOVA_init and KOVA_exit do not matter here. The files are not seeded again
    // between rounds, so a lost record cannot be covered up by a later round.
    for (int skip = 0, struck = 1; struck != 0; ++skip) {
        host.user().inject({.calls = user::any_file_call, .subject = ".txt", .skip = skip});
        KOVA_init();
        KOVA_exit();
        struck = host.user().faults_struck();
        host.user().clear_faults();
        for (const auto& [path, content] : seeded)
            ASSERT_EQ(host.files.read(path), content) << "after call " << skip;
    }
}

} // namespace
