// The start of a run: a stream directory that is missing or holds no playlists, relative
// directory paths in messages, and autoplay.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

using StartupTest = E2eTest;

TEST_F(StartupTest, MissingDirectoryEndsBeforeTheMenu)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    const std::string missing = (sandbox.root() / "missing").string();
    // Autoplay comes after the directory check, so it neither runs nor reports anything.
    for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"-a", "1"}}) {
        SCOPED_TRACE(testing::PrintToString(extra));
        std::vector<std::string> args{"-p", fake_player(), "-d", missing};
        args.insert(args.end(), extra.begin(), extra.end());
        Outcome outcome = run_with_input(sandbox, RunOptions(args), "1\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.out, "\aDirectory does not exist: " + missing + "\n");
        EXPECT_EQ(outcome.err, "");
        EXPECT_FALSE(fs::exists(missing));
    }
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(StartupTest, DirectoryThatCannotBeUsedEndsWithTheReason)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    const fs::path file = sandbox.write_file("a-file", "not a directory");
    // A component longer than any file system takes; a path longer than the system's limit
    // (as below a program directory 5,000 bytes deep) is refused alike.
    const std::string long_name = (sandbox.root() / std::string(300, 'n')).string();
    std::string long_path = sandbox.root().string();
    while (long_path.size() < 5000)
        long_path += "/" + std::string(200, 'd');
    struct Row {
        const char* name;
        std::string directory;
        std::string reason;  // after the message; empty when nothing is there
    };
    const std::vector<Row> rows{
        {"nothing there", (sandbox.root() / "missing").string(), ""},
        {"a file in the way", file.string(), ": Not a directory"},
        {"a file in place of a parent", (file / "sub").string(), ": Not a directory"},
        {"a name too long", long_name, ": File name too long"},
        {"a path too long", long_path, ": File name too long"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player(), "-d", row.directory}), "1\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.out, "\aDirectory does not exist: " + row.directory + row.reason + "\n");
        EXPECT_EQ(outcome.err, "");
    }
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(StartupTest, DirectoryWithoutPlaylistsEndsBeforeTheMenu)
{
    const fs::path dir = sandbox.root() / "nothing";
    for (const char* name : {"a.m3u8", "b.pls", "c.txt", ".m3u", "m3u", "d.m3u.bak"})
        sandbox.write_file(dir / name, "http://example.test/x\n");
    Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player(), "-d", dir.string()}), "1\n0\n");
    EXPECT_EQ(outcome.status, "exit 0");
    EXPECT_EQ(outcome.out, "\aNo M3U files found in " + dir.string() + ".\n");
}

TEST_F(StartupTest, RelativeDirectoryGivesRelativePathTexts)
{
    sandbox.write_file("lists/01-Bare.m3u", "#EXTM3U\n");
    fs::create_directory(sandbox.root() / "empty");
    struct Row {
        std::string directory;
        std::string input;
        std::string expected;
    };
    const std::string no_stream = "\aNo valid stream in file lists/01-Bare.m3u.\n";
    const std::string stays = "\aNo valid stream URL found in lists/01-Bare.m3u.";
    const std::string dot_stays = "\aNo valid stream URL found in ./lists/01-Bare.m3u.";
    const std::vector<Row> rows{
        {"rel-missing", "0\n", "\aDirectory does not exist: rel-missing\n"},
        {"empty", "0\n", "\aNo M3U files found in empty.\n"},
        {"lists", "1\n0\n", screen({"Bare"}) + no_stream + stays + "\n" + screen({"Bare"}, stays) + "[clear]\nBye!\n"},
        {"./lists", "1\n0\n",
         screen({"Bare"}) + "\aNo valid stream in file ./lists/01-Bare.m3u.\n" + dot_stays + "\n" +
             screen({"Bare"}, dot_stays) + "[clear]\nBye!\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.directory);
        Outcome outcome = run_with_input(
            sandbox, RunOptions({"-p", fake_player(), "-d", row.directory}).in(sandbox.root()), row.input);
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.out, row.expected);
    }
}

class AutoplayTest : public E2eTest {
protected:
    void SetUp() override
    {
        sandbox.playlist("01-First.m3u", "http://example.test/first\n");
        sandbox.playlist("02-Second.m3u", "#EXTM3U\nhttp://example.test/second\n");
        sandbox.playlist("03-Third.m3u", "http://example.test/third\n");
    }

    const std::vector<std::string> names{"First", "Second", "Third"};
};

TEST_F(AutoplayTest, PlaysTheNumberedEntryBeforeTheFirstMenu)
{
    struct Row {
        std::string number;
        std::string name;
        std::string address;
    };
    const std::vector<Row> rows{
        {"1", "First", "http://example.test/first"},
        {" 2 ", "Second", "http://example.test/second"},
        {"+3", "Third", "http://example.test/third"},
        {"--autoplay=2", "Second", "http://example.test/second"},
    };
    std::size_t played = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        std::vector<std::string> args{"-p", fake_player()};
        if (row.number.starts_with("--"))
            args.push_back(row.number);
        else
            args.insert(args.end(), {"-a", row.number});
        Program program(sandbox, RunOptions(args));
        const std::string announcement = "Now playing: " + row.name;
        ASSERT_EQ(program.expect(prompt), announcement + "\n" + screen(names, announcement));
        auto starts = sandbox.wait_for_starts(++played);
        ASSERT_EQ(starts.size(), played);
        EXPECT_EQ(starts.back().args, (std::vector<std::string>{fake_player(), "--no-terminal", row.address}));
        program.send_line("0");
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_TRUE(sandbox.terminated(starts.back().pid));
    }
}

TEST_F(AutoplayTest, BadNumbersLeaveTheirMessageBeneathTheFirstMenu)
{
    struct Row {
        std::string number;
        std::string message;  // empty: autoplay does nothing
    };
    const std::vector<Row> rows{
        {"0", "\aAutoplay failed: Invalid menu number 0."},
        {"5", "\aAutoplay failed: Invalid menu number 5."},
        {"-1", "\aAutoplay failed: Invalid menu number -1."},
        {" 7 ", "\aAutoplay failed: Invalid menu number  7 ."},
        {"99999999999999999999999999", "\aAutoplay failed: Invalid menu number 99999999999999999999999999."},
        {"abc", "\aAutoplay failed: 'abc' is not a valid menu number."},
        {"1.0", "\aAutoplay failed: '1.0' is not a valid menu number."},
        {" ", "\aAutoplay failed: ' ' is not a valid menu number."},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("'" + row.number + "'");
        Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player(), "-a", row.number}), "0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        const std::string printed = row.message.empty() ? "" : row.message + "\n";
        EXPECT_EQ(outcome.out, printed + screen(names, row.message) + "[clear]\nBye!\n");
    }
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(AutoplayTest, EntryWithoutAddressGivesBothMessages)
{
    const std::string path = sandbox.playlist("02-Second.m3u", "#EXTM3U\n# nothing here\n").string();
    const std::string stays = "\aAutoplay failed: No valid stream URL found in " + path + ".";
    Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player(), "-a", "2"}), "0\n");
    EXPECT_EQ(outcome.status, "exit 0");
    EXPECT_EQ(outcome.out,
              "\aNo valid stream in file " + path + ".\n" + stays + "\n" + screen(names, stays) + "[clear]\nBye!\n");
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(StartupTest, AutoplayWithoutPlaylistsEndsTheProgram)
{
    Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player(), "-a", "1"}), "1\n0\n");
    EXPECT_EQ(outcome.status, "exit 0");
    EXPECT_EQ(outcome.out,
              "No M3U files found for autoplay.\n\aNo M3U files found in " + sandbox.streams().string() + ".\n");
    EXPECT_TRUE(sandbox.starts().empty());
}

}  // namespace
}  // namespace kavuno::e2e
