// The menu loop seen from the terminal: the screen it draws, the status line beneath it, and
// the errors that typed input and playlists without an address leave there.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

using MenuTest = E2eTest;

// The order comes from the file names, compared byte by byte, while the menu shows shortened
// names. The expected list therefore looks unsorted: "-Talk.m3u" leads because '-' sorts before
// '.' and the digits, yet it appears as "Talk".
TEST_F(MenuTest, FirstScreenListsPlaylistsByCharacterCode)
{
    for (const char* name : {"02-B.m3u", "01-A.m3u", "Zed.m3u", "abc.m3u", "x.M3U", "-Talk.m3u", "1234-Rock.m3u",
                             "12-34-Mix.m3u", ".hidden.m3u", "a.b.M3U", "01-.m3u"})
        sandbox.playlist(name, "http://example.test/" + std::string(name) + "\n");
    // None of these qualify: longer or other suffixes, and a name whose only dot comes first.
    for (const char* name : {"y.m3u8", "z.pls", "notes.txt", ".m3u", "m3u"})
        sandbox.playlist(name, "http://example.test/no\n");
    // A directory qualifies by its name alone.
    fs::create_directory(sandbox.streams() / "Dir.m3u");

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    // Two rules shape these names. A lower-case ".m3u" is dropped but ".M3U" stays, and a leading
    // dash goes together with no digits or two before it, but not with four: "12-34-Mix.m3u" loses
    // one prefix and becomes "34-Mix", "1234-Rock.m3u" keeps its number, and "01-.m3u" leaves an
    // empty name that still takes an entry. "12-34-Mix" precedes "1234-Rock" because '-' sorts
    // before '3'.
    const std::vector<std::string> names{"Talk",      ".hidden", "",    "A",       "B",   "34-Mix",
                                         "1234-Rock", "Dir",     "Zed", "a.b.M3U", "abc", "x.M3U"};
    // Comparing the whole output, not just what follows the read position, also proves that
    // nothing was printed before the first clear.
    EXPECT_EQ(program.output(), screen(names));

    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    // The exit clears the screen once more before the farewell. wait_exit returns after the output
    // has closed, so the text is complete here.
    EXPECT_EQ(program.output(), screen(names) + "[clear]\nBye!\n");
    EXPECT_TRUE(sandbox.starts().empty());
}

// Each row's expect starts just after the previous prompt, so an exact match shows that the new
// error replaced the old one and that nothing else was printed.
TEST_F(MenuTest, InputErrorsStayBeneathTheMenuUntilReplaced)
{
    for (const char* name : {"01-One.m3u", "02-Two.m3u", "03-Three.m3u"})
        sandbox.playlist(name, "http://example.test/x\n");
    const std::vector<std::string> names{"One", "Two", "Three"};

    struct Row {
        const char* name;
        const char* input;
        const char* message;
    };
    // Text that is not a whole number gets the first message, a number outside 1 to 3 the second.
    // The zero rows show that leaving depends on the exact text "0": " 0 " and "00" have the value
    // zero but are refused as selections. The thirty-digit rows exceed a 64-bit integer and must
    // still count as numbers out of range.
    const Row rows[] = {
        {"empty line", "", "Please enter a valid number."},
        {"letters", "abc", "Please enter a valid number."},
        {"number then letters", "1x", "Please enter a valid number."},
        {"fraction", "1.5", "Please enter a valid number."},
        {"sign alone", "-", "Please enter a valid number."},
        {"one past the end", "4", "Invalid selection."},
        {"negative", "-1", "Invalid selection."},
        {"zero with spaces", " 0 ", "Invalid selection."},
        {"double zero", "00", "Invalid selection."},
        {"plus zero", "+0", "Invalid selection."},
        {"minus zero", "-0", "Invalid selection."},
        {"thirty digits", "123456789012345678901234567890", "Invalid selection."},
        {"thirty digits negative", "-123456789012345678901234567890", "Invalid selection."},
    };

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    // An expect that times out returns an empty optional, which equals no string, so this one
    // check covers both a missing prompt and a wrong screen.
    ASSERT_EQ(program.expect(prompt), screen(names));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        program.send_line(row.input);
        // The bell character is part of the stored status, so it is expected twice per row: in the
        // immediate message and again under the redrawn menu.
        const std::string error = std::string("\a") + row.message;
        // Printed at once, then shown beneath the next menu.
        ASSERT_EQ(program.expect(prompt), error + "\n" + screen(names, error));
    }
    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(MenuTest, PlaylistWithoutAddressGivesBothMessages)
{
    struct Row {
        const char* file;
        const char* content;
    };
    // None of these contents yields an address: blank lines, indented comments and stray carriage
    // returns are passed over, and "--output=file" is refused although it is no comment, so it
    // cannot reach the player as an option.
    const Row rows[] = {
        {"01-Empty.m3u", ""},
        {"02-Comments.m3u", "#EXTM3U\n\n   # indented comment\n\t\n#EXTINF:-1,Nothing\n"},
        {"03-Option.m3u", "#EXTM3U\n--output=file\n"},
        {"04-CarriageReturns.m3u", "#EXTM3U\r\n\r\n   \r#only comments\r"},
    };
    const std::vector<std::string> names{"Empty", "Comments", "Option", "CarriageReturns"};
    for (const auto& row : rows)
        sandbox.playlist(row.file, row.content);

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // Menu numbers start at 1 and the numeric file prefixes sort in row order, so the counter
        // picks the file of the current row.
        program.send_line(std::to_string(++number));
        const std::string path = (sandbox.streams() / row.file).string();
        // Two messages are printed, but just this second one becomes the status line under the
        // next menu.
        const std::string stays = "\aNo valid stream URL found in " + path + ".";
        ASSERT_EQ(program.expect(prompt),
                  "\aNo valid stream in file " + path + ".\n" + stays + "\n" + screen(names, stays));
    }
    program.send_line("0");
    ASSERT_TRUE(program.wait_exit());
    EXPECT_TRUE(sandbox.starts().empty()) << "a playlist without an address started the player";
}

TEST_F(MenuTest, PlaylistThatCannotBeReadReportsTheFailure)
{
    sandbox.playlist("01-Good.m3u", "http://example.test/good\n");
    // A directory is listed because its name qualifies, and then fails when read as a file, which
    // gives a read error without depending on file permissions.
    fs::create_directory(sandbox.streams() / "02-Folder.m3u");
    const std::string path = (sandbox.streams() / "02-Folder.m3u").string();

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("2");
    // The text after this prefix comes from the system and may vary, so the test fixes what
    // surrounds it and requires merely that it is not empty.
    const std::string prefix = "\aError reading file " + path + ": ";
    auto printed = program.expect(prompt);
    ASSERT_TRUE(printed);
    ASSERT_TRUE(printed->starts_with(prefix)) << *printed;
    auto line_end = printed->find('\n');
    // With an empty description the newline would sit exactly at prefix.size(), so a greater index
    // means at least one character lies between them.
    EXPECT_GT(line_end, prefix.size()) << "the system's description of the failure is missing";
    const std::string stays = "\aNo valid stream URL found in " + path + ".";
    EXPECT_EQ(printed->substr(line_end + 1), stays + "\n" + screen({"Good", "Folder"}, stays));
    program.send_line("0");
    ASSERT_TRUE(program.wait_exit());
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(MenuTest, PlaylistDeletedAfterListingIsNotFound)
{
    sandbox.playlist("01-Stays.m3u", "http://example.test/stays\n");
    const fs::path doomed = sandbox.playlist("02-Goes.m3u", "http://example.test/goes\n");

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_EQ(program.expect(prompt), screen({"Stays", "Goes"}));
    // The removal must come after the first prompt: by then the list is drawn, and choice 2 still
    // refers to the deleted file.
    fs::remove(doomed);
    program.send_line("2");
    const std::string stays = "\aNo valid stream URL found in " + doomed.string() + ".";
    // The next pass lists the directory again, so the entry is gone from the menu.
    EXPECT_EQ(program.expect(prompt),
              "\aFile " + doomed.string() + " not found.\n" + stays + "\n" + screen({"Stays"}, stays));
    program.send_line("0");
    ASSERT_TRUE(program.wait_exit());
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(MenuTest, EveryPassListsTheDirectoryAnew)
{
    sandbox.playlist("01-A.m3u", "http://example.test/a\n");
    sandbox.playlist("03-C.m3u", "http://example.test/c\n");

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_EQ(program.expect(prompt), screen({"A", "C"}));

    // The choice indexes the list this pass was drawn from; the new file shows on the next pass.
    sandbox.playlist("02-B.m3u", "http://example.test/b\n");
    // Three files exist by now, but the menu on screen had two entries, so 3 is out of range until
    // the next pass.
    program.send_line("3");
    EXPECT_EQ(program.expect(prompt), "\aInvalid selection.\n" + screen({"A", "B", "C"}, "\aInvalid selection."));

    program.send_line("2");
    EXPECT_EQ(program.expect(prompt), "Now playing: B\n" + screen({"A", "B", "C"}, "Now playing: B"));
    // The prompt can appear before the player has logged its start, so the log is waited for. The
    // size check that follows guards the access to starts[0] if the deadline passes.
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    // The address is the last argument given to the player.
    EXPECT_EQ(starts[0].args.back(), "http://example.test/b");

    fs::remove(sandbox.streams() / "01-A.m3u");
    program.send_line("x");
    EXPECT_EQ(program.expect(prompt),
              "\aPlease enter a valid number.\n" + screen({"B", "C"}, "\aPlease enter a valid number."));

    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
}

// The directory is looked up at the start of a pass, so the program reports the bad input first
// and meets the missing directory afterwards. It then ends by itself with status 0.
TEST_F(MenuTest, StreamDirectoryRemovedWhileWaitingEndsTheProgram)
{
    sandbox.playlist("01-Live.m3u", "http://example.test/live\n");
    const std::string directory = sandbox.streams().string();

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    fs::remove_all(sandbox.streams());
    program.send_line("x");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    // The expected text has no clear marker, menu or prompt: the failed listing ends the run
    // before another screen is drawn.
    EXPECT_EQ(program.rest(),
              "\aPlease enter a valid number.\nThe entered directory could not be found.\n"
              "\aNo M3U files found in " +
                  directory + ".\n");
}

}  // namespace
}  // namespace kavuno::e2e
