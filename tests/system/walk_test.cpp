// On each board, reads every property, writes every settable one and runs every command.
//
// Values come from the declared rules, and from a table where a rule does not say enough. A call must succeed, or say
// that the board does not support it. The host looks for leaks when it goes.
#include "sim/firmware_image.h"
#include "tests/support/plugin.h"
#include "tests/support/ports.h"
#include "tests/system/populated_host.h"

namespace {

// RunsEveryCommand writes a firmware image here before any command can be given this path through
// the UFIFileName row.
constexpr char image_path[] = "/tmp/update.ufi";
// RunsEveryCommand serves this target at second_portal, so that AddTarget names one that exists.
constexpr char tape_name[] = "iqn.2020-01.com.example:tape";
// Also the fallback for every IP address without a row in chosen_values.
constexpr char second_portal[] = "192.0.2.42";

// For a property or a "Command.Parameter": the first row whose name ends the path holds. An optional parameter is given
// only if it has a row.
constexpr std::pair<const char*, const char*> chosen_values[] = {
    {"UFIFileName", image_path},
    {"FileName", "/tmp/saved.bin"},
    {"FWCliString", "version"},
    {"ProfileId", "16"},
    {"LinkConfigID", "3"},
    {"NewPersonality", "iSCSI"},
    {"ChannelType", "QMX"},
    {"Pattern", "0xA5A5"},
    {"SourcePortNumber", "1"},
    {"DestinationPortNumber", "1"},
    {"PortMask", "0x1"},
    {"PCIFunctionMask", "0x1"},
    {"Duration", "1"},
    {"SetPortSpeed.Speed", "10Gb"},
    {"SetPortSpeed.DACCableLength", "3"},
    {"NVPValue", "72"},
    {"PriorityBitMap", "8"},
    {"PriorityMembership", "0"},
    {"NetworkBootMethod", "PXE"},
    {"MACAddress", "02-00-00-00-00-42"},
    {"MAC", "02-00-00-00-00-43"},
    {"ConfigureIPAddress.IPAddress", own_address},
    {"Ping.IPAddress", neighbour_address},
    {"ConfigureIPv6Address.IPAddress", "2001:db8::5"},
    {"ConfigureIPv6Address.AddressType", "1"},
    {"DefaultIPv6Gateway", "2001:db8::1"},
    {"Gateway", neighbour_address},
    {"Destination", "203.0.113.0"},
    {"SubnetMask", subnet_mask},
    {"LogicalHBA0/Enabled", "True"},
    {"BootLUN", "True"},
    {"/Protocol", "NIC"},
    {"AddSendTargetPortal.PortNumber", "3260"},
    {"AddTarget.TargetName", tape_name},
    {"DeleteTarget.InstanceNumber", "1"},
    {"DeleteTargetPortal.InstanceNumber", "1"},
    {"AuthenticationMethod", "One-Way CHAP"},
    {"TargetSecret", "twelve-chars"},
};

// What a chip lacks, where the failure does not say so.
const std::map<ChipKind, std::vector<std::string>> lacking = {
    {ChipKind::tidewell2, {"DiscoverBootTargetThruDHCP"}},
    {ChipKind::tidewell3, {}},
    {ChipKind::korrin,
     {"SetMaxFunctionNumber", "SetFactoryDefaults", "SetProfileId", "SetPersonality", "RetrieveARMLog",
      "EnableLoggingOnAllModules", "DisableLoggingOnAllModules", "SetDefaultLoggingConfiguration", "ClearFATData",
      // Only the legacy NIC device can read these two.
      "PCIExpressLinkSpeed", "PCIExpressBusWidth"}},
    {ChipKind::orvale, {}},
};

// The values that a rule allows, as far as it tells them.
std::vector<std::string> allowed_values(int datatype, int32_t least, int32_t most,
                                        const std::vector<std::string>& listed)
{
    // A string has the least permitted length but at least one character: a minimum of 12 gives
    // twelve times "1", a minimum of 0 gives "1". An integer gets both ends of its range, which
    // lets write() pick the one that differs from the present value. In the default case the
    // rule's list must hold at least one value, because the callers take front() even where
    // chosen_values has a row.
    switch (datatype) {
    case KOVA_TYPE_STRING:
        return {std::string(std::max(least, 1), '1')};
    case KOVA_TYPE_INTEGER:
        return {std::to_string(least), std::to_string(most)};
    case KOVA_TYPE_IP_ADDRESS:
        return {second_portal};
    case KOVA_TYPE_SUBNET_MASK:
        return {subnet_mask};
    default:
        return listed;
    }
}

// Compares endings, so the order of the rows counts. "UFIFileName" also ends in "FileName", and
// "DefaultIPv6Gateway" in "Gateway"; each longer name has to stay above the shorter one or it
// would get the wrong value.
std::optional<std::string> chosen_value(const std::string& path)
{
    for (const auto& [ending, value] : chosen_values)
        if (path.ends_with(ending))
            return value;
    return std::nullopt;
}

// Such a command waits until the others have used what it removes.
bool takes_away(const std::string& command)
{
    // Only the start of the name counts, with its case: "DeleteTarget" waits, "SetFactoryDefaults"
    // does not. A new command that removes something under another verb needs that verb here.
    return std::ranges::any_of(std::array{"Delete", "Erase", "Logout", "Reset", "Clear", "Exit"},
                               [&](const char* verb) { return command.starts_with(verb); });
}

bool is_unsupported(const Result& result)
{
    // Some failures carry another status and say it only in their text, so the message is searched
    // too, whatever its case.
    return result.status == KOVA_STATUS_NOT_SUPPORTED || strcasestr(result.message.c_str(), "not supported");
}

// Every test gets a newly populated host and library of its own, so what one test changes cannot
// reach the next. A configuration command that fails in the base class counts as a failure of the
// test being run.
class Walk : public testing::TestWithParam<ChipKind>, protected PopulatedHost {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can be used
    // this early.
    Walk() : PopulatedHost(GetParam()) {}

    void TearDown() override
    {
        // The host and the library are still alive here, as members go only after TearDown. Each
        // unknown command becomes a failure of its own, even when the library call that sent it
        // reported success.
        for (const Opcode opcode : host.firmware().unknown_commands())
            ADD_FAILURE() << "the firmware has never heard of command " << int{opcode.number} << " of subsystem "
                          << static_cast<int>(opcode.subsystem);
    }

    // Only the second port has a 10GBASE-T PHY.
    std::vector<std::string> groups_to_change() const
    {
        // The first instance of each kind is on port 0 where ports are concerned, but
        // PopulatedHost fits the PHY to port 1. If the list lacks the path, replace changes
        // nothing.
        std::vector<std::string> chosen = one_group_of_each_kind();
        std::ranges::replace(chosen, port_path(0) + "BaseT10G", port_path(1) + "BaseT10G");
        return chosen;
    }

    static void check(const std::string& group, const std::string& name, const Result& result)
    {
        // The table is consulted only when the call failed without saying that it is unsupported.
        // It goes by the bare name, so an entry excuses that name in every group of the chip. Each
        // chip needs a row, even an empty one, because at() throws for a missing key.
        EXPECT_TRUE(result || is_unsupported(result) || std::ranges::count(lacking.at(GetParam()), name) != 0)
            << child_path(group, name) << ": " << result;
    }

    // The present value might not get as far as the firmware, so it takes another.
    void write(const std::string& group, const std::string& name, const std::string& present) const
    {
        const std::string path = child_path(group, name);
        const node_tag_t tag = member_tag(library, group, name, KOVA_NODE_PROPERTY);
        const KOVA_node_info rule = description_of(tag);
        const auto values = allowed_values(rule.data_type, rule.minval, rule.maxval, listed_values(tag));
        // With a range of 0 to 10, a present "0" gives "10", and a present "5" gives "0". If the
        // rule allows a single value, that one is written even when it is the present one. A row
        // in chosen_values overrides the choice.
        const std::string& other = values.front() != present ? values.front() : values.back();
        check(group, name, library.set(path, chosen_value(path).value_or(other)));
    }

    void run(const std::string& group, const std::string& name) const
    {
        const std::string path = child_path(group, name);
        Parameters given;
        for (const KOVA_param& rule : parameters_of(member_tag(library, group, name, KOVA_NODE_ACTION))) {
            // The key joins command and parameter with a dot, as in "AddTarget.TargetName", so a
            // row can apply to one command or, without the prefix, to every command with such a
            // parameter.
            const std::optional<std::string> chosen = chosen_value(path + "." + rule.param_name);
            // A mandatory parameter without a row gets the first value its rule allows. An
            // optional one without a row is left out.
            if (rule.mandatory || chosen)
                given.emplace_back(
                    rule.param_name,
                    chosen.value_or(
                        allowed_values(rule.datatype, rule.minval, rule.maxval, listed_values(rule)).front()));
        }
        check(group, name, library.run(path, given));
    }
};

// The chip's name becomes the test's suffix, so the names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, Walk, testing::ValuesIn(sim::every_chip),
                         [](const auto& chip) { return std::string(sim::name_of(chip.param)); });

TEST_P(Walk, ReadsEveryProperty)
{
    // Visits every instance, not one of each kind, since reading needs no undoing. The list of
    // groups is taken once, before the first refresh.
    for (const std::string& group : groups()) {
        // Comes before the properties are listed, so that both the list and the values come from
        // the refreshed group.
        library.refresh(group);
        for (const std::string& name : library.children(group, KOVA_SELECT_PROPERTIES))
            check(group, name, library.read(child_path(group, name)));
    }
}

TEST_P(Walk, WritesEverySettableProperty)
{
    // Each group is restored before the next one is touched, so a changed setting does not carry
    // over where it can be put back.
    for (const std::string& group : groups_to_change()) {
        // BootLUN needs a boot session, which would have kept boot through DHCP from being switched on.
        if (group == target0 + "/LUN0")
            library.run(target0 + "/Session0/ConfigureBootTarget", {{"iSCSIBoot", "True"}});

        std::vector<std::pair<std::string, std::string>> undo;
        for (const std::string& name : library.children(group, KOVA_SELECT_WRITABLE)) {
            // Read just before the write and not for the whole group in advance, because writing
            // one property may alter another.
            const std::string present = library.read(child_path(group, name)).value;
            write(group, name, present);
            // Inserted at the front, so the values go back in reverse: after writing A and then B,
            // B is restored first and A last.
            undo.emplace(undo.begin(), child_path(group, name), present);
        }

        // A port that stayed disabled would spoil what follows. A value such as "N/A" cannot be put back.
        for (const auto& [path, value] : undo)
            library.set(path, value);
    }
}

TEST_P(Walk, RunsEveryCommand)
{
    // Built for the chip under test and stored before the first command runs.
    const sim::Bytes image = sim::FirmwareImage{GetParam(), "12.0.1200.7"}.bytes();
    host.files.write(image_path, {reinterpret_cast<const char*>(image.data()), image.size()});
    serve_target(host, tape_name, second_portal);

    std::vector<std::pair<std::string, std::string>> postponed;
    for (const std::string& group : groups_to_change())
        for (const std::string& name : library.children(group, KOVA_SELECT_ACTIONS)) {
            // Everything that builds up or only reads runs at once, in all groups, before the
            // first command that takes away.
            if (takes_away(name))
                postponed.emplace_back(group, name);
            else
                run(group, name);
        }

    // From the leaves up, so that each still has its group.
    std::ranges::reverse(postponed);
    // The list held each parent before its children, so plain reversal is enough to reach the
    // children first. Commands within one group run backwards too.
    for (const auto& [group, name] : postponed)
        run(group, name);
}

// Puts one of the plug-in's questions to every object. Some object must answer it, unless it is not supported.
template <typename Answer>
void ask_each(const Oids& objects, const char* name, IMA_STATUS (*question)(IMA_OID, Answer*))
{
    // Set by any one object and never cleared. Objects of the wrong kind are expected to refuse,
    // and their errors are ignored, but the loop does not stop at the first answer, so every
    // object is still tried.
    bool answered = false;
    for (const IMA_OID& object : objects) {
        Answer answer{};
        const IMA_STATUS status = question(object, &answer);
        answered |= status == IMA_STATUS_SUCCESS || status == IMA_ERROR_NOT_SUPPORTED;
        // A question whose answer is a pointer hands over memory that the caller must free. The
        // answer starts as null, so a refusal that leaves it alone frees nothing.
        if constexpr (std::is_pointer_v<Answer>)
            if (answer)
                IMA_FreeMemory(answer);
    }
    EXPECT_TRUE(answered) << name;
}

TEST_P(Walk, AsksThePluginAboutEveryObject)
{
    const Plugin plugin{host};
    // One object of each kind, so that every question meets one that fits. The session and its
    // connection exist because PopulatedHost logged in to its target; without that, at(0) would
    // throw and fail the test.
    Oids objects{{IMA_OBJECT_TYPE_PLUGIN, owner_id},
                 plugin.phba,
                 plugin.lhba,
                 plugin.lnp,
                 plugin.pnp,
                 plugin.network_portal,
                 plugin.add_static_target(tape_name, second_portal),
                 listed(IMA_GetConnectionOidList, plugin.sessions().at(0)).at(0)};
    // These four share one signature, which a braced list in a range-for requires. Each is asked
    // of the logical HBA, and the first object it lists stands for its kind.
    for (const auto list :
         {IMA_GetTargetOidList, IMA_GetSessionOidList, IMA_GetLuOidList, IMA_GetDiscoveryAddressOidList})
        objects.push_back(listed(list, plugin.lhba).at(0));

// Stringizing gives the failure message the function's name, and the answer type is deduced from
// its second parameter. A further question needs only a line here if it takes an object ID and a
// pointer to its answer.
#define ASK(question) ask_each(objects, #question, question)
    ASK(IMA_VMW_GetLnpOidList);
    ASK(IMA_GetPnpOidList);
    ASK(IMA_VMW_GetLhbaOidList);
    ASK(IMA_GetPhbaProperties);
    ASK(IMA_VMW_GetPhbaProperties);
    ASK(IMA_GetPhbaStatus);
    ASK(IMA_GetLhbaProperties);
    ASK(IMA_VMW_GetLhbaProperties);
    ASK(IMA_VMW_GetNodeProperties);
    ASK(IMA_GetPnpProperties);
    ASK(IMA_VMW_GetPnpProperties);
    ASK(IMA_GetLnpProperties);
    ASK(IMA_VMW_GetLnpProperties);
    // Already called above to collect objects, but only with the logical HBA. Here it also meets
    // objects of other kinds.
    ASK(IMA_GetTargetOidList);
    ASK(IMA_VMW_GetTargetOidList);
    ASK(IMA_GetTargetProperties);
    ASK(IMA_GetLuOidList);
    ASK(IMA_GetLuProperties);
    ASK(IMA_GetDiscoveryProperties);
    ASK(IMA_GetDiscoveryAddressOidList);
    ASK(IMA_GetStaticDiscoveryTargetOidList);
    ASK(IMA_VMW_GetStaticDiscoveryTargetOidList);
    ASK(IMA_GetDiscoveryAddressProperties);
    ASK(IMA_GetStaticDiscoveryTargetProperties);
    ASK(IMA_VMW_GetStaticDiscoveryTargetProperties);
    ASK(IMA_GetAddressKeys);
    ASK(IMA_VMW_GetDiscoveryStatus);
    ASK(IMA_GetDigestProperties);
    ASK(IMA_GetImmediateDataProperties);
    ASK(IMA_GetInitialR2TProperties);
    ASK(IMA_GetDataPduInOrderProperties);
    ASK(IMA_GetDataSequenceInOrderProperties);
    ASK(IMA_GetDefaultTime2RetainProperties);
    ASK(IMA_GetDefaultTime2WaitProperties);
    ASK(IMA_GetErrorRecoveryLevelProperties);
    ASK(IMA_GetFirstBurstLengthProperties);
    ASK(IMA_GetMaxBurstLengthProperties);
    ASK(IMA_GetMaxOutstandingR2TProperties);
    ASK(IMA_GetMaxRecvDataSegmentLengthProperties);
    ASK(IMA_GetMaxConnectionsProperties);
    ASK(IMA_GetIFMarkerProperties);
    ASK(IMA_GetOFMarkerProperties);
    ASK(IMA_GetIFMarkIntProperties);
    ASK(IMA_GetOFMarkIntProperties);
    ASK(IMA_GetNetworkPortalOidList);
    ASK(IMA_VMW_GetNetworkPortalOidList);
    ASK(IMA_GetNetworkPortalProperties);
    ASK(IMA_VMW_GetNetworkPortalProperties);
    ASK(IMA_GetIpProperties);
    ASK(IMA_VMW_GetIpProperties);
    ASK(IMA_VMW_GetExtendedIpProperties);
    ASK(IMA_GetNetworkPortStatus);
    ASK(IMA_VMW_GetMtuProperties);
    ASK(IMA_VMW_GetArpRedirectProperties);
    ASK(IMA_GetPluginProperties);
    ASK(IMA_GetSessionOidList);
    ASK(IMA_GetSessionProperties);
    ASK(IMA_GetConnectionOidList);
    ASK(IMA_GetConnectionProperties);
    ASK(IMA_VMW_GetConnectionStatus);
#undef ASK
}

} // namespace
