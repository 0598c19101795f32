// Core dumps, taken through the real driver and read back as a reader of the file format would.
#include "sim/chip/chip.h"
#include "sim/firmware/config_spaces.h"
#include "sim/firmware/core_dump.h"
#include "sim/firmware/flash.h"
#include "sim/firmware/pattern.h"
#include "tests/kova-backend/maintenance/saved_files.h"
#include "wire/management.h"

#include <set>
#include <zlib.h>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;

const std::string dump_path = "/scratch/core.bin";
const std::string pass_through = ":" + std::to_string(NRVNET_CB_PASSTHROUGH);
constexpr uint32_t incomplete = 0xFFFFFFFF;
constexpr uint32_t three_chunks = 130000;
constexpr size_t header_size = 64, trailer_size = 1024;

uint32_t word_at(std::string_view bytes, size_t offset)
{
    uint32_t word = 0;
    bytes.substr(offset, sizeof word).copy(reinterpret_cast<char*>(&word), sizeof word);
    return word;
}

struct Segment {
    uint32_t component, id, flag, versions_and_function, offset, status, duration, instance;
    std::string data; // inflated
};

std::string inflated(std::string_view packed)
{
    std::string raw(word_at(packed, packed.size() - 4), '\0');
    uLongf length = raw.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                         packed.size() - 4),
              Z_OK);
    EXPECT_EQ(length, raw.size());
    return raw;
}

struct Dump {
    explicit Dump(const Host& host)
    {
        const std::string file = host.files.read(dump_path);
        std::string_view rest = file;
        while (rest.starts_with("sEgM")) {
            const auto at = [&](size_t offset) { return word_at(rest, offset); };
            const std::string_view data = rest.substr(at(36), at(24));
            segments.push_back({at(4), at(8), at(12), at(16), at(20), at(28), at(32), at(40),
                                at(12) == 1 ? inflated(data) : std::string(data)});
            rest = rest.substr(header_size + data.size());
        }
        trailer = rest;
        EXPECT_EQ(trailer.size(), trailer_size);
        EXPECT_TRUE(trailer.starts_with(std::string("cOrE\0\0\0\0\0\1", 10)));
        EXPECT_EQ(word_at(trailer, 320), segments.size());
    }

    const Segment& at(uint32_t component, uint32_t id, uint32_t instance = 0) const
    {
        for (const Segment& segment : segments)
            if (segment.component == component && segment.id == id && segment.instance == instance)
                return segment;
        throw std::out_of_range("the dump lacks segment " + std::to_string(id));
    }

    const Segment& at(DumpSegment id, uint32_t instance = 0) const { return at(1, uint32_t(id), instance); }

    std::set<uint32_t> ids(uint32_t component) const
    {
        std::set<uint32_t> found;
        for (const Segment& segment : segments)
            if (segment.component == component)
                found.insert(segment.id);
        return found;
    }

    int asic_state() const { return trailer.at(10); }
    std::string text_at(size_t offset) const { return &trailer.at(offset); }
    std::string type() const { return text_at(64); }
    uint32_t status() const { return word_at(trailer, 392); }

    std::vector<Segment> segments;
    std::string trailer;
};

Result take_dump(const Library& library, const std::string& type = "")
{
    Parameters parameters{{"CoreDumpFileName", dump_path}};
    if (!type.empty())
        parameters.emplace_back("CoreDumpString", type);
    return library.run("Tidewell0/RetrieveVeltrixCoreDump", parameters);
}

void expect_memories(Host& host, const Dump& dump)
{
    for (const Segment& segment : dump.segments) {
        if (segment.component != 1 || segment.id <= uint32_t(DumpSegment::csr))
            continue;
        const sim::Bytes held =
            host.chip().memories().contents(DumpSegment(segment.id), segment.instance, segment.data.size());
        EXPECT_TRUE(!held.empty() && segment.data == as_text(held)) << segment.id << ", instance " << segment.instance;
        EXPECT_EQ(segment.status, 0u);
    }
}

SUITE_ON_CHIPS(CoreDump, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);

TEST_P(CoreDump, DeadDumpHoldsTheChipsRegistersAndMemories)
{
    struct Expected {
        size_t segments;
        uint32_t last_queue;
    };
    const Expected expected = GetParam() == ChipKind::tidewell2   ? Expected{36, 44}
                              : GetParam() == ChipKind::tidewell3 ? Expected{41, 27}
                                                                  : Expected{55, 32};
    Host host{board(GetParam())};
    host.chip().memories().largest_fitted = three_chunks;
    host.firmware().topic<sim::Flash>().write(63000, sim::pattern_bytes(1, 2000));
    host.files.write(dump_path, "an earlier dump");

    ASSERT_EQ(take_dump(Library{host}, "Dead"), ok(KOVA_STATUS_IMMEDIATE_REBOOT_REQUIRED));

    const Dump dump{host};
    const sim::ConfigSpace& config = host.firmware().topic<sim::ConfigSpaces>().of(0);
    EXPECT_EQ(dump.type(), "Dead");
    EXPECT_EQ(dump.asic_state(), 1);
    EXPECT_EQ(dump.status(), 0u);
    EXPECT_EQ(word_at(dump.trailer, 384), config.read(pci_config::vhi_interface));
    EXPECT_EQ(word_at(dump.trailer, 388), config.read(pci_config::asic_id));
    EXPECT_EQ(dump.ids(1).size(), expected.segments);
    EXPECT_EQ(dump.segments.back().component, 1u);
    EXPECT_EQ(dump.at(DumpSegment::pqs, expected.last_queue).versions_and_function, 0x0100u);
    EXPECT_THROW(dump.at(DumpSegment::pqs, expected.last_queue + 1), std::out_of_range);

    expect_memories(host, dump);
    EXPECT_EQ(dump.at(DumpSegment::ddr).flag, 1u);
    EXPECT_EQ(dump.at(DumpSegment::ddr).data.size(), three_chunks);
    EXPECT_TRUE(dump.at(DumpSegment::read_flash).data ==
                as_text(host.firmware().topic<sim::Flash>().read(0, three_chunks)));
    EXPECT_TRUE(dump.at(DumpSegment::pci_cfg).data == as_text(config.bytes));

    // A row with an offset still starts at the start of its data.
    const Segment& vital = dump.at(DumpSegment::vital_registers);
    ASSERT_NE(vital.offset, 0u);
    EXPECT_EQ(word_at(vital.data, csr::post_stage - vital.offset), csr::post_stage_ready);
}

TEST_P(CoreDump, LiveDumpHoldsOnlyCountersAndTheFirmwaresComponents)
{
    Host host{board(GetParam())};
    auto& components = host.firmware().topic<sim::CoreDump>().components;
    components[5] = components[6] = components[3];

    ASSERT_EQ(take_dump(Library{host}), ok());

    const Dump dump{host};
    EXPECT_EQ(dump.type(), "live");
    EXPECT_EQ(dump.asic_state(), 0);
    EXPECT_EQ(dump.status(), 0u);
    std::set<uint32_t> counters{0x70, 0x71, 0x72, 0x73};
    if (GetParam() != ChipKind::tidewell2)
        counters.insert({0x80, 0x81, 0x82});
    EXPECT_EQ(dump.ids(1), counters);
    expect_memories(host, dump);
    EXPECT_TRUE(dump.at(2, 0).data == as_text(components[2][0].instances[0]));
    EXPECT_TRUE(dump.at(2, 1, 1).data == as_text(components[2][1].instances[1]));
    EXPECT_EQ(dump.at(2, 0).versions_and_function, 0x0102u);
    EXPECT_EQ(dump.segments.back().component, 3u);
}

TEST(CoreDumps, ChipInErrorGivesADeadDumpThatSurvivesAFailedChunk)
{
    Host host{board(ChipKind::tidewell2).nic_only()};
    host.chip().memories().largest_fitted = 65000;
    const Library library{host};
    host.chip().raise_ue({.recoverable = false});
    host.clock().advance(std::chrono::seconds(3));

    // The properties, four register segments and the first chunk of `ctx` pass.
    Host::user().inject({.calls = user::management_call, .subject = pass_through, .skip = 6});
    ASSERT_EQ(take_dump(library), ok(KOVA_STATUS_IMMEDIATE_REBOOT_REQUIRED));

    const Dump dump{host};
    EXPECT_EQ(dump.type(), "Dead");
    EXPECT_EQ(dump.status(), incomplete);
    EXPECT_EQ(dump.ids(1).size(), 36u);
    EXPECT_EQ(dump.at(DumpSegment::ctx).data.size(), 64000u);
    EXPECT_EQ(dump.at(DumpSegment::ddr).data.size(), 65000u);
    EXPECT_EQ(word_at(dump.at(DumpSegment::cause_ue).data, 0), sim::UnrecoverableError{}.status_low);
    expect_memories(host, dump);

    ASSERT_EQ(take_dump(library, "Test Dead"), ok(KOVA_STATUS_IMMEDIATE_REBOOT_REQUIRED));
    const Dump audit{host};
    EXPECT_EQ(audit.status(), 0u);
    EXPECT_FALSE(audit.ids(1).contains(uint32_t(DumpSegment::audit_liveonly)));
    EXPECT_EQ(audit.at(DumpSegment::audit_pcisizes).data, dump.at(DumpSegment::pci_cfg).data.substr(0, 64));
}

TEST(CoreDumps, AuditSegmentsHoldWhatTheirProgramsPromise)
{
    using enum DumpSegment;
    Host host{board(ChipKind::tidewell3)};
    ASSERT_EQ(take_dump(Library{host}, "Test"), ok());

    const Dump dump{host};
    std::vector<uint32_t> offsets(0x100000 / 4);
    for (uint32_t index = 0; index < offsets.size(); ++index)
        offsets[index] = index * 4;
    const std::string_view counted(reinterpret_cast<const char*>(offsets.data()), offsets.size() * 4);

    EXPECT_EQ(dump.type(), "Test live");
    EXPECT_THAT(dump.ids(1), ElementsAre(0xD0, 0xD1, 0xD3, 0xD4, 0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD));
    EXPECT_TRUE(dump.at(audit_data).data == counted);
    EXPECT_TRUE(dump.at(audit_oddlength).data == counted.substr(0, 0x1003));
    EXPECT_EQ(dump.at(audit_longcode).data, counted.substr(0, 16));
    EXPECT_EQ(dump.at(audit_nodata).data, "");
    EXPECT_GE(dump.at(audit_delaytime).duration, 10u);
    EXPECT_EQ(word_at(dump.at(audit_instances, 4095).data, 0), 4095u);
    EXPECT_EQ(word_at(dump.at(audit_smallwrites).data, 4), 0x07060504u);
    EXPECT_EQ(word_at(dump.at(audit_variables).data, 8), 0xA0D10008u);

    // A program's own status is recorded, and does not make the dump incomplete.
    EXPECT_EQ(dump.at(audit_lengthsstatuses, 3).data, counted.substr(0, 12));
    EXPECT_EQ(dump.at(audit_lengthsstatuses, 3).status, 3u);
    EXPECT_EQ(dump.status(), 0u);
}

TEST(CoreDumps, KorrinGivesOnlyTheTrailer)
{
    Host host{board(ChipKind::korrin)};
    ASSERT_EQ(take_dump(Library{host}, "Dead"), ok());

    const Dump dump{host};
    EXPECT_TRUE(dump.segments.empty());
    EXPECT_EQ(dump.type(), "Dead");
    EXPECT_EQ(dump.asic_state(), 0);
    EXPECT_EQ(dump.text_at(16), "host.example.org");
    EXPECT_NE(dump.text_at(336), "");
    EXPECT_EQ(word_at(dump.trailer, 384), 0xC0010A40);
    EXPECT_EQ(word_at(dump.trailer, 396), 1u);
    for (const size_t year : {48, 368}) // in the west, the virtual clock's first day is still in the year before
        EXPECT_THAT(word_at(dump.trailer, year), testing::AnyOf(2026 | 1 << 16, 2025 | 12 << 16));
}

TEST(CoreDumps, AdapterThatCannotBeAskedStillGetsATrailer)
{
    sim::Board without_function_zero = board(ChipKind::orvale);
    std::swap(without_function_zero.functions[0].protocol, without_function_zero.functions[2].protocol);
    {
        Host host{without_function_zero};
        ASSERT_EQ(take_dump(Library{host}), ok());
        EXPECT_EQ(Dump{host}.type(), "live");
        EXPECT_EQ(Dump{host}.status(), incomplete);
    }
    {
        Host host{board(ChipKind::orvale)};
        const Library library{host};
        Host::user().inject({.calls = user::management_call, .subject = pass_through});
        ASSERT_EQ(take_dump(library), ok());
        EXPECT_EQ(Dump{host}.type(), "Dead");
        EXPECT_EQ(Dump{host}.asic_state(), 1);
        EXPECT_TRUE(Dump{host}.segments.empty());
    }
    Host host{board(ChipKind::orvale).iscsi_only()};
    EXPECT_EQ(take_dump(Library{host}), failure());
}

TEST(CoreDumps, FirmwareFaultsCostOnlyTheirSegment)
{
    Host host{board(ChipKind::tidewell3)};
    const Library library{host};
    const std::string heap = as_text(host.firmware().topic<sim::CoreDump>().components[2][0].instances[0]);
    constexpr size_t answer_length = 4;

    host.firmware().fail(op::low_level::get_coredump_component_properties, sim::illegal_field);
    EXPECT_EQ(take_dump(library), ok(KOVA_STATUS_GET_COREDUMP_COMP_PROPS_FAILED));
    EXPECT_THAT(Dump{host}.ids(2), ElementsAre());
    EXPECT_THAT(Dump{host}.ids(3), ElementsAre(0));

    host.firmware().fail(op::low_level::get_coredump_segment_properties, sim::illegal_field);
    EXPECT_EQ(take_dump(library), ok(KOVA_STATUS_GET_COREDUMP_SEG_PROPS_FAILED));
    EXPECT_THAT(Dump{host}.ids(2), ElementsAre(1));

    host.firmware().inject({.opcode = op::low_level::get_coredump_segment, .skip = 1, .status = sim::illegal_field});
    EXPECT_EQ(take_dump(library), ok(KOVA_STATUS_GET_SEGMENT_FAILED));
    EXPECT_TRUE(Dump{host}.at(2, 0).data == heap.substr(0, 64000));
    EXPECT_EQ(Dump{host}.status(), incomplete);

    falsify_answer(host, op::low_level::get_coredump_segment, answer_length, 100);
    EXPECT_EQ(take_dump(library), ok());
    EXPECT_TRUE(Dump{host}.at(2, 0).data == heap.substr(0, 100) + heap.substr(64000));

    falsify_answer(host, op::low_level::get_coredump_segment, answer_length, UINT32_MAX, 1);
    EXPECT_EQ(take_dump(library), ok());
    EXPECT_TRUE(Dump{host}.at(2, 0).data == heap);
}

TEST(CoreDumps, FileFaultsLeaveAMarkedDumpOrFailTheCommand)
{
    Host host{board(ChipKind::tidewell2)};
    const Library library{host};
    constexpr size_t segments = 8;

    // The data of the first segment is lost, after its header has been written.
    Host::user().inject({.calls = user::file_write, .subject = dump_path, .skip = 1, .error = ENOSPC});
    EXPECT_EQ(take_dump(library), ok(KOVA_STATUS_CREATING_COREDUMP_FAILED));
    EXPECT_EQ(Dump{host}.segments.size(), segments - 1);
    EXPECT_EQ(Dump{host}.status(), incomplete);

    Host::user().inject({.calls = user::file_unlink, .subject = dump_path});
    EXPECT_EQ(take_dump(library), ok());
    EXPECT_EQ(Dump{host}.segments.size(), segments);

    for (const uint32_t calls : full_disk_calls) {
        fill_disk(calls, dump_path);
        EXPECT_EQ(take_dump(library), failure(KOVA_STATUS_INVALID_FILE_PATH_NAME));
    }

    // A folder where the host lets nobody write is told apart once the dump is to take its name; a file that cannot be
    // made at all is an invalid name.
    Host::user().clear_faults();
    Host::user().inject({.calls = user::file_rename, .subject = dump_path, .error = EROFS});
    EXPECT_EQ(take_dump(library), failure(KOVA_STATUS_FILE_WR_OP_NOT_SUPPORTED));
    Host::user().inject({.calls = user::file_open, .subject = dump_path, .error = EROFS});
    EXPECT_EQ(take_dump(library), failure(KOVA_STATUS_INVALID_FILE_PATH_NAME));
}

TEST(CoreDumps, AbsurdCountFromTheFirmwareEndsInAnIncompleteDump)
{
    const std::pair<Opcode, size_t> counts[] = {{op::low_level::get_coredump_properties, 16},
                                                {op::low_level::get_coredump_component_properties, 0},
                                                {op::low_level::get_coredump_segment_properties, 8}};
    Host host{board(ChipKind::tidewell2)};
    const Library library{host};
    for (const auto& [opcode, offset] : counts) {
        static constexpr uint8_t huge = 0x7F;
        host.firmware().inject({.opcode = opcode, .tamper = [at = offset](sim::Command& command) {
                                    std::fill_n(&command.payload[at], sizeof(uint32_t), huge);
                                }});
        EXPECT_TRUE(take_dump(library));
        EXPECT_EQ(Dump{host}.status(), incomplete) << "opcode " << int{opcode.number};
    }
}

TEST(CoreDumps, SegmentWithoutMemoryIsSkippedAndMarked)
{
    Host host{board(ChipKind::tidewell2)};
    const Library library{host};
    host.firmware().inject({.opcode = op::low_level::get_coredump_segment_properties,
                            .tamper = [](sim::Command&) { Host::user().inject({.calls = user::allocation}); }});
    EXPECT_EQ(take_dump(library), ok(KOVA_STATUS_INSUFFICIENT_MEMORY));
    EXPECT_THAT(Dump{host}.ids(2), ElementsAre(1));
    EXPECT_EQ(Dump{host}.status(), incomplete);
}

TEST(CoreDumps, ComponentCountOfAllOnesMeansNone)
{
    constexpr size_t max_components = 16;
    Host host{board(ChipKind::tidewell2)};
    const Library library{host};
    falsify_answer(host, op::low_level::get_coredump_properties, max_components, UINT32_MAX);
    EXPECT_EQ(take_dump(library), ok());
    EXPECT_TRUE(Dump{host}.segments.empty());
}

} // namespace
