// What each firmware module traces: the model's modules and modes, and the changes that reach the firmware.
#include "sim/firmware/trace_log.h"
#include "tests/kova-backend/maintenance/saved_files.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::string data = "Tidewell0/ExtFATData";

std::string mode_property(int module, int mode, const std::string& name)
{
    return data + "/ExtFATModule" + std::to_string(module) + "/ExtFATMode" + std::to_string(mode) + "/" + name;
}

// A firmware whose modules have so many modes each, all at level 8.
sim::TraceLog& with_modules(Host& host, const std::vector<uint8_t>& mode_counts)
{
    auto& trace = host.firmware().topic<sim::TraceLog>();
    trace.defaults.clear();
    for (const uint8_t count : mode_counts) {
        const auto id = uint32_t(trace.defaults.size() + 1);
        trace.defaults.push_back({"Module" + std::to_string(id), id});
        for (uint8_t mode = 0; mode < count; ++mode)
            trace.defaults.back().modes.push_back({mode, 0, 0x3, 8, 0x30});
    }
    trace.current = trace.defaults;
    return trace;
}

std::vector<uint32_t> levels(const sim::TraceLog& trace)
{
    std::vector<uint32_t> all;
    for (const auto& module : trace.current)
        for (const EXT_FAT_MODE& mode : module.modes)
            all.push_back(uint32_t{mode.trace_level});
    return all;
}

SUITE_ON_CHIPS(TraceSetting, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);

TEST_P(TraceSetting, ChangeReachesOnlyItsOwnModeRecord)
{
    Host host{board(GetParam())};
    const sim::TraceLog& trace = with_modules(host, {3, 2, 2});
    Library library{host};

    ASSERT_EQ(library.set(mode_property(1, 1, "TraceLevel"), "64"), ok());
    EXPECT_THAT(levels(trace), ElementsAre(8, 8, 8, 8, 64, 8, 8));
    ASSERT_EQ(library.set(mode_property(1, 1, "PortMask"), "0XC"), ok());
    ASSERT_EQ(library.set(mode_property(1, 1, "PCIFunctionMask"), "0x42"), ok());

    // Behind the head, a module with three modes, the next one's name and numbers, and its first mode.
    using Record = std::array<uint8_t, 16>;
    const sim::Received sent = host.firmware().received(op::common::set_ext_fat_capabilities).back();
    EXPECT_EQ(sent.read<Record>(20 + 88 + 40), (Record{0, 0, 0x03, 0, 8, 0, 0, 0, 0x30}));
    EXPECT_EQ(sent.read<Record>(20 + 88 + 56), (Record{1, 0, 0x0C, 0, 64, 0, 0, 0, 0x42}));

    library.restart();
    EXPECT_EQ(library.get(mode_property(1, 1, "TraceLevel")), "64");
    EXPECT_EQ(library.get(mode_property(1, 1, "PortMask")), "0xc");
    EXPECT_EQ(library.get(mode_property(1, 1, "PCIFunctionMask")), "0x42");

    ASSERT_EQ(library.run(data + "/SetDefaultLoggingConfiguration"), ok());
    EXPECT_THAT(levels(trace), testing::Each(8));
    EXPECT_EQ(library.get(mode_property(1, 1, "PortMask")), "0x3");
}

TEST(TraceSettings, ModelShowsTheFirmwaresCapabilitiesAndModules)
{
    Host host{{board(ChipKind::orvale), board(ChipKind::korrin)}};
    with_modules(host, {2, 2}).capabilities.supported_modes = 1 << ext_fat_ram;
    const Library library{host};

    const Parameters expected = {{"MaxLogEntries", "4096"},       {"LogEntrySize", "64"},
                                 {"LoggingType", "asynchronous"}, {"MaxLoggingFunctions", "8"},
                                 {"MaxLoggingPorts", "4"},        {"SupportedModes", "RAM"},
                                 {"NumberOfModules", "2"},        {"ExtFATModule1/ModuleString", "Module2"},
                                 {"ExtFATModule1/ModuleId", "2"}, {"ExtFATModule1/ExtFATMode1/Mode", "RAM"}};
    for (const auto& [property, value] : expected)
        EXPECT_EQ(library.get(data + "/" + property), value) << property;
    EXPECT_THAT(library.children("Tidewell1/ExtFATData"), ElementsAre());
}

TEST(TraceSettings, WalkEndsAtAnOddModuleAndAtTheClassLimit)
{
    const struct {
        std::vector<uint8_t> mode_counts;
        size_t modules, modes_of_last;
    } cases[] = {{{2, 5, 2}, 2, 0}, {{4, 0, 2}, 2, 2}, {std::vector<uint8_t>(70, 2), 64, 2}};

    Host host{board(ChipKind::tidewell3)};
    for (const auto& [mode_counts, modules, modes_of_last] : cases) {
        with_modules(host, mode_counts);
        const Library library{host};
        const std::vector<std::string> built = library.instances(data, "ExtFATModule");
        ASSERT_EQ(built.size(), modules);
        EXPECT_EQ(library.children(built.back()).size(), modes_of_last);
    }
}

TEST(TraceSettings, MasksAreCheckedAndUseTheirDigits)
{
    Host host{board(ChipKind::orvale)};
    const Library library{host};

    const std::array<std::string, 3> refused[] = {
        {"PortMask", "0x10", "MaxLoggingPorts"},
        {"PortMask", "010", "hex-decimal format"},
        {"PortMask", "0xG", "0-9, a-f and A-F"},
        {"PCIFunctionMask", "0x100", "MaxLoggingFunctions"},
        {"PCIFunctionMask", "0x10000000000000", "MaxLoggingFunctions"},
    };
    for (const auto& [property, value, hint] : refused) {
        const Result result = library.set(mode_property(0, 0, property), value);
        EXPECT_EQ(result, failure(KOVA_STATUS_INVALID_VALUE)) << value;
        EXPECT_THAT(result.message, HasSubstr(hint));
    }
    EXPECT_TRUE(host.firmware().received(op::common::set_ext_fat_capabilities).empty());

    for (const std::string mask : {"0xff", "0x100000000000000", "0xf123456789abcde0"}) {
        EXPECT_EQ(library.set(mode_property(0, 0, "PCIFunctionMask"), mask), ok());
        EXPECT_EQ(library.get(mode_property(0, 0, "PCIFunctionMask")), mask);
    }
}

TEST(TraceSettings, CommandsChangeTheChosenModesOfEveryModule)
{
    const struct {
        Parameters modes;
        bool uart, ram, sends = true;
    } cases[] = {
        {{}, true, true},
        {{{"UARTMode", "Yes"}, {"RAMMode", "yes"}}, true, true},
        {{{"UARTMode", "Yes"}}, true, false},
        {{{"UARTMode", "No"}, {"RAMMode", "Yes"}}, false, true},
        {{{"RAMMode", "No"}}, false, false},
        {{{"UARTMode", "No"}, {"RAMMode", "No"}}, false, false, false},
    };
    Host host{board(ChipKind::tidewell3).nic_only()};
    sim::TraceLog& trace = with_modules(host, {2, 2});
    const Library library{host};

    for (const auto& tried : cases) {
        const auto expect_level = [&](uint32_t level) {
            const uint32_t uart = tried.uart ? level : 8, ram = tried.ram ? level : 8;
            EXPECT_THAT(levels(trace), ElementsAre(uart, ram, uart, ram)) << testing::PrintToString(tried.modes);
        };
        trace.current = trace.defaults;
        host.firmware().forget_received();
        ASSERT_EQ(library.run(data + "/DisableLoggingOnAllModules", tried.modes), ok());
        expect_level(255);
        EXPECT_EQ(host.firmware().received(op::common::set_ext_fat_capabilities).size(), tried.sends);

        Parameters with_level = tried.modes;
        with_level.emplace_back("TraceLevel", "1");
        ASSERT_EQ(library.run(data + "/EnableLoggingOnAllModules", with_level), ok());
        expect_level(1);
    }
}

TEST(TraceSettings, NothingIsWrittenOutsideAModulesRecordOrTheAnswer)
{
    constexpr size_t first_mode_count = 20 + 36;
    Host host{board(ChipKind::orvale)};
    const sim::TraceLog& trace = with_modules(host, {1, 2});
    const Library library{host};

    EXPECT_EQ(library.set(mode_property(0, 1, "TraceLevel"), "4"), failure(KOVA_STATUS_SET_EXTFAT_CAPABILTES));
    EXPECT_TRUE(host.firmware().received(op::common::set_ext_fat_capabilities).empty());

    // The firmware would refuse a request in which the second module's name is damaged.
    EXPECT_EQ(library.run(data + "/DisableLoggingOnAllModules"), ok());
    EXPECT_THAT(levels(trace), ElementsAre(255, 255, 255));

    // The second count makes a record's length wrap at 32 bits.
    for (const uint32_t count : {3995u, 0x10000000u}) {
        falsify_answer(host, op::common::get_ext_fat_capabilities, first_mode_count, count);
        EXPECT_EQ(library.read(mode_property(1, 0, "TraceLevel")), failure(KOVA_STATUS_GET_EXTFAT_CAPABILTES));
        falsify_answer(host, op::common::get_ext_fat_capabilities, first_mode_count, count);
        EXPECT_EQ(library.set(mode_property(1, 1, "PortMask"), "0x1"), failure(KOVA_STATUS_GET_EXTFAT_CAPABILTES));
    }
}

TEST(TraceSettings, RefusalsAreReportedByTheirStep)
{
    Host host{board(ChipKind::orvale)};
    const Library library{host};

    for (const auto& [opcode, status] :
         {std::pair{op::common::get_ext_fat_capabilities, KOVA_STATUS_GET_EXTFAT_CAPABILTES},
          std::pair{op::common::set_ext_fat_capabilities, KOVA_STATUS_SET_EXTFAT_CAPABILTES}}) {
        host.firmware().clear_faults();
        host.firmware().fail(opcode, sim::illegal_field, sim::Fault::always);
        const Result change = library.set(mode_property(0, 0, "TraceLevel"), "4");
        EXPECT_FALSE(change);
        EXPECT_EQ(change.last_status, status);
        EXPECT_EQ(library.run(data + "/SetDefaultLoggingConfiguration"), failure(status));
        EXPECT_EQ(library.run(data + "/DisableLoggingOnAllModules"), failure(KOVA_STATUS_DISABLELOGGING));
        EXPECT_EQ(library.run(data + "/EnableLoggingOnAllModules", {{"TraceLevel", "4"}}),
                  failure(KOVA_STATUS_ENABLELOGGING));
    }
}

} // namespace
