// The command line: help, usage errors, and the spellings of each option.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

using CommandLineTest = E2eTest;

std::string lower(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold for bytes from 0x80 up.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Trailing line breaks are dropped first: "usage: x\nerror: y\n" gives "error: y". Text without a
// line break comes back whole, and empty text stays empty.
std::string last_line(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    auto newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

TEST_F(CommandLineTest, HelpListsEveryOptionAndEndsBeforeStartUp)
{
    // With the directory gone, its absence after each run shows that the program stopped before
    // start-up could create it. fs::remove takes away an empty directory only, so no playlist may
    // be written before this.
    fs::remove(sandbox.streams());
    const std::vector<std::vector<std::string>> rows{
        {"-h"},
        {"--help"},
        {"--he"},
        {"-d", "/nonexistent/streams", "-h", "-a", "1"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The input "0" is the menu's exit choice, so a program that wrongly reached the menu
        // would still end and fail on the checks below.
        Outcome outcome = run_with_input(sandbox, RunOptions(args), "0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.err, "");
        for (const char* text : {"KaVuNo - Tobrelune", "Automatically play a stream at startup",
                                 "Directory containing M3U files", "Media player executable", "Enable debug output",
                                 "-a", "--autoplay", "-d", "--directory", "-p", "--player", "--debug", "-h", "--help"})
            EXPECT_NE(outcome.out.find(text), std::string::npos) << "missing " << text << " in\n" << outcome.out;
        EXPECT_EQ(outcome.out.find("[clear]"), std::string::npos) << "the screen was cleared";
        EXPECT_EQ(outcome.out.find("Available streams:"), std::string::npos) << "the menu was drawn";
        EXPECT_FALSE(fs::exists(sandbox.streams())) << "a directory was created";
    }
}

TEST_F(CommandLineTest, UsageErrorsEndWithStatusTwo)
{
    fs::remove(sandbox.streams());
    struct Row {
        std::vector<std::string> args;
        std::string culprit;  // what the error line names
    };
    // "--d" is refused because it could begin either --directory or --debug, whereas the tests
    // below accept "--di" and "--deb". The options that need a value stand last here, so none
    // follows, and "--debug=yes" gives a value to a flag.
    const std::vector<Row> rows{
        {{"-x"}, "-x"},
        {{"--bogus"}, "--bogus"},
        {{"--d", "x"}, "--d"},
        {{"-a"}, "-a"},
        {{"--autoplay"}, "autoplay"},
        {{"-d"}, "-d"},
        {{"--player"}, "player"},
        {{"stray"}, "stray"},
        {{"-d", "somewhere", "extra"}, "extra"},
        {{"--debug=yes"}, "debug"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        Outcome outcome = run_with_input(sandbox, RunOptions(row.args), "0\n");
        EXPECT_EQ(outcome.status, "exit 2");
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(lower(outcome.err).find("usage"), std::string::npos) << outcome.err;
        // The culprit is looked for in the last line alone, since the usage text above it may list
        // the same option and would match by itself.
        EXPECT_NE(last_line(outcome.err).find(row.culprit), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(sandbox.streams())) << "a directory was created";
    }
}

TEST_F(CommandLineTest, DirectoryOptionSpellings)
{
    // The two directories hold differently named playlists, so the menu shows which one was read:
    // "Only" for the option's, "Default" for the sandbox's own.
    const std::string other =
        sandbox.write_file("other/01-Only.m3u", "http://example.test/only\n").parent_path().string();
    sandbox.playlist("01-Default.m3u", "http://example.test/default\n");
    const std::vector<std::vector<std::string>> rows{
        {"-d", other},
        {"-d" + other},
        {"--directory", other},
        {"--directory=" + other},
        {"--dir=" + other},
        {"--di", other},
        {"-d", "/nonexistent/streams", "--directory", other},
        {"-d", other, "-d", ""},  // an empty value changes nothing, yet the last one still wins
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(rows[i]));
        Outcome outcome = run_with_input(sandbox, RunOptions(rows[i]), "0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        // The row ending in an empty value expects "Default": the empty value overrides the
        // earlier directory, then leaves the default in force.
        const bool empty_last = rows[i].back().empty();
        EXPECT_EQ(outcome.out, screen({empty_last ? "Default" : "Only"}) + "[clear]\nBye!\n");
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(CommandLineTest, PlayerAndDebugSpellings)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    // This line is expected in the output of each row, so a row passes only when its debug
    // spelling and its player spelling both took effect.
    const std::string command = "Command: " + fake_player() + " --no-terminal http://example.test/one";
    const std::vector<std::vector<std::string>> rows{
        {"--deb", "-p", fake_player()},
        {"--debug", "-p" + fake_player()},
        {"--player=" + fake_player(), "--debug"},
        {"--pl", fake_player(), "--debug", "--debug"},
        {"-p", "/nonexistent/player", "--debug", "-p", fake_player()},
    };
    // Counts across the rows, because they share one sandbox and its record of player starts
    // grows: the third row waits for three starts and checks the newest.
    std::size_t played = 0;
    for (const auto& args : rows) {
        SCOPED_TRACE(testing::PrintToString(args));
        Program program(sandbox, RunOptions(args, Stdio::pipes));
        ASSERT_EQ(program.expect(prompt), screen({"One"}));
        program.send_line("1");
        const std::string announcement = "Now playing: One\n" + command;
        // The announcement is expected twice, once as it is printed and again as part of the
        // redrawn menu screen.
        EXPECT_EQ(program.expect(prompt), announcement + "\n" + screen({"One"}, announcement));
        auto starts = sandbox.wait_for_starts(++played);
        ASSERT_EQ(starts.size(), played);
        // Compares the whole argument list, program name included, so an extra or missing argument
        // fails as well.
        EXPECT_EQ(starts.back().args,
                  (std::vector<std::string>{fake_player(), "--no-terminal", "http://example.test/one"}));
        program.send_line("0");
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        // What remains after the last prompt must be exactly the farewell, so stray output on the
        // way out fails too.
        EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
        EXPECT_EQ(program.errors(), "");
    }
}

}  // namespace
}  // namespace kavuno::e2e
