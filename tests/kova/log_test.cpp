// The log, its level and the file that keeps the level.
#include "kova/file.h"
#include "kova/log.h"
#include "kova/log_level.h"
#include "tests/kova/workshop.h"
#include "tests/support/kills.h"

#include <map>
#include <unistd.h>

namespace {

using Log = Workshop;

TEST_F(Log, EntriesUpToTheLevelCarryTimeProcessAndTag)
{
    ASSERT_TRUE(library.set("KOVADebugLevel", "4"));
    host.files.write(kova_log_path, "");
    LOG_WARNING(" %d left", 2);
    LOG_CORE(log_error, "plain\n");
    const std::string start = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9:]{11} 202[56]," + std::to_string(getpid()) + ",   ";
    EXPECT_THAT(host.library_log(),
                testing::MatchesRegex(start + "Warning:TestBody: 2 left\n" + start + "ERROR:plain\n"));

    int work = 0;
    host.user().time_us = [&] { return ++work; };
    LOG_INFO("%d", ++work);
    pdebug(log_backend, log_info, "filtered\n");
    EXPECT_EQ(work, 0);
}

TEST_F(Log, LevelIsKeptInTheConfigurationFile)
{
    EXPECT_EQ(library.set("KOVADebugLevel", "7"), failure(KOVA_STATUS_INVALID_VALUE));
    EXPECT_EQ(library.set("KOVADebugLevel", "6"), ok());
    EXPECT_EQ(host.files.read(kova_config_path).size(), 203);
    EXPECT_EQ(host.files.mode(kova_config_path), mode_public_file);

    kova_debug_level = log_disabled;
    library.restart();
    library.get("KOVAServiceVersion");
    EXPECT_THAT(host.library_log(), testing::HasSubstr(",   --- entering KOVA_get_property_val ---\n"));

    // A level that cannot be stored is not taken, and the one stored stays whole.
    for (const user::Calls call : {user::file_open, user::file_write, user::file_sync, user::file_rename}) {
        host.user().inject({.calls = call, .subject = "libkova", .error = ENOSPC});
        EXPECT_EQ(library.set("KOVADebugLevel", "1"), failure(KOVA_STATUS_CANNOT_SET)) << call;
        host.user().clear_faults();
        EXPECT_THAT(host.files.read(kova_config_path), testing::EndsWith("DEBUG.\nKOVALogLevel 6")) << call;
        EXPECT_EQ(library.get("KOVADebugLevel"), "6");
    }
}

// The level in force is known while the file cannot be read: a get answers it, and only the log says why the read
// failed. A set that cannot keep the level says why.
TEST_F(Log, AGetAnswersTheLevelInForceWhileTheFileCannotBeRead)
{
    ASSERT_TRUE(library.set("KOVADebugLevel", "4"));
    const std::string file = kova_config_path;
    host.user().inject(
        {.calls = user::file_open, .subject = "libkova.conf", .times = user::Fault::always, .error = EACCES});
    const Result got = library.read("KOVADebugLevel");
    EXPECT_EQ(got, ok());
    EXPECT_EQ(got.value, "4");
    EXPECT_THAT(host.library_log(), testing::HasSubstr("Failed to read " + file + ": Permission denied."));

    const Result set = library.set("KOVADebugLevel", "5");
    EXPECT_EQ(set, failure(KOVA_STATUS_CANNOT_SET));
    EXPECT_EQ(set.message, "Failed to save the log level in " + file + ": Permission denied.");
    host.user().clear_faults();
    EXPECT_EQ(library.get("KOVADebugLevel"), "4");
}

TEST_F(Log, LastGoodLineOfTheFileWinsAndABadLevelIsRepaired)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"#KOVALogLevel: 1\nKOVALogLevel 2\nKOVALogLevel   5x\nKOVALogLevel \n", "5", false},
        {"KOVALogLevel 9", "5", true},
        {"KOVALogLevel high\n", "0", false},
    };
    for (const auto& [content, level, rewritten] : cases) {
        host.files.write(kova_config_path, content);
        EXPECT_EQ(library.get("KOVADebugLevel"), level);
        EXPECT_THAT(host.files.read(kova_config_path),
                    testing::EndsWith(rewritten ? "DEBUG.\nKOVALogLevel " + std::string(level) : content));
    }
}

// The file as a change to this level leaves it.
std::string config_for(int level)
{
    return "#KOVALogLevel: Control the number of messages logged to the kova2d.log file.\n#Possible values are 0 - "
           "Disabled, 1 - FATAL, 2 - CRITICAL, 3 - ERROR, 4 - WARNING, 5 - INFORMATION, 6 - DEBUG.\nKOVALogLevel " +
           std::to_string(level);
}

// A change of the level is the configuration file's alone: it makes no management call, so the sweep of those ends at
// its first run, and each kill falls on a file call. Those before the new file takes the old one's name leave the old
// level, those after it the new.
TEST_F(Log, AChangeKilledAtAnyFileCallLeavesTheOldLevelOrTheNewInFileAndModelAlike)
{
    constexpr int old_level = 2;
    constexpr int new_level = 5;
    std::map<std::string, int> left; // by the level that a killed run left
    const Swept swept = sweep_kills(
        host, {.reach = Reach::copy,
               .prepare = [&] { ASSERT_TRUE(library.set("KOVADebugLevel", std::to_string(old_level))); },
               .change = [&] { library.set("KOVADebugLevel", std::to_string(new_level)); },
               .check =
                   [&](const KillPoint& point, bool killed) {
                       const std::string content = host.files.read(kova_config_path);
                       EXPECT_THAT(content, testing::AnyOf(config_for(old_level), config_for(new_level)))
                           << "killed at " << point;

                       // What the next process starts with is the file's, not this process's.
                       kova_debug_level = log_disabled;
                       library.restart();
                       const std::string shown = library.get("KOVADebugLevel");
                       EXPECT_THAT(shown, testing::AnyOf(std::to_string(old_level), std::to_string(new_level)))
                           << "killed at " << point;
                       EXPECT_EQ(content, config_for(std::atoi(shown.c_str()))) << "killed at " << point;
                       if (killed)
                           ++left[shown];
                       else
                           EXPECT_EQ(content, config_for(new_level));
                   }});
    EXPECT_EQ(swept.management_calls, 0) << swept;
    EXPECT_EQ(swept.file_calls, left[std::to_string(old_level)] + left[std::to_string(new_level)]) << swept;
    EXPECT_GT(left[std::to_string(old_level)], 1) << swept;
    EXPECT_GT(left[std::to_string(new_level)], 0) << swept;
}

TEST(LineReader, KeepsLinesApartWhateverTheirLength)
{
    Host host{std::vector<sim::Board>{}};
    const std::string longest(LineReader::max_line_length, 'x');
    host.files.write("/lines", longest + "\n" + longest + std::string(5000, 'y') + "\n\nlast");
    const File file = KOVA_file_open("/lines", "r");

    std::vector<std::pair<std::string, bool>> found;
    for (LineReader lines(file); lines.next();)
        found.emplace_back(lines.line(), lines.too_long());
    EXPECT_EQ(found, (decltype(found){{longest, false}, {longest, true}, {"", false}, {"last", false}}));

    ASSERT_TRUE(file.seek(0));
    host.user().inject({.calls = user::file_read});
    LineReader lines(file);
    EXPECT_FALSE(lines.next());
    EXPECT_TRUE(lines.failed());
}

// A long line can be had whole, a piece at a time, whichever block its end falls in; a carriage return before a line
// feed does not count towards the length; and a limit ends the reading where it falls.
TEST(LineReader, GivesTheRestOfALongLineAndStopsAtItsLimit)
{
    Host host{std::vector<sim::Board>{}};
    const std::string longest(LineReader::max_line_length, 'x');
    const std::string long_line = longest + "y";
    const std::string longer_line = std::string(10'000, 'z') + "\r";
    const std::string content = longest + "\r\n" + long_line + "\n" + longer_line + "\nshort\n" + long_line;
    host.files.write("/lines", content);
    const File file = KOVA_file_open("/lines", "r");

    struct Found {
        std::string whole;
        bool too_long;
        bool ended;
        bool operator==(const Found&) const = default;
    };
    const auto read = [&](uint64_t limit, bool whole_lines) {
        EXPECT_TRUE(file.seek(0));
        std::vector<Found> found;
        LineReader lines(file, limit);
        while (lines.next()) {
            std::string whole(lines.line());
            for (std::string_view piece; whole_lines && lines.too_long() && lines.rest(piece);)
                whole += piece;
            found.push_back({whole, lines.too_long(), lines.ended()});
        }
        EXPECT_FALSE(lines.failed());
        return found;
    };

    EXPECT_EQ(read(UINT64_MAX, true), (std::vector<Found>{{longest + "\r", false, true},
                                                          {long_line, true, true},
                                                          {longer_line, true, true},
                                                          {"short", false, true},
                                                          {long_line, true, false}}));
    EXPECT_EQ(read(UINT64_MAX, false), (std::vector<Found>{{longest + "\r", false, true},
                                                           {longest, true, false},
                                                           {longer_line.substr(0, longest.size()), true, false},
                                                           {"short", false, true},
                                                           {longest, true, false}}));
    const size_t before_short = content.find("short");
    EXPECT_EQ(read(before_short + 3, true).back(), (Found{"sho", false, false}));
}

} // namespace
