// The Windows side of the platform layer, and the stream library on top of it: names in any
// script, text in the ANSI code page, the console's UTF-16, the program directory, the
// environment, and the player process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/stream_library.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/handle.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/signals.h"
#include "platform/text_encoding.h"
#include "platform/windows/console_text.h"
#include "platform/windows/text_output.h"
#include "platform/windows/wide.h"
#include "support.h"

namespace kavuno {
namespace {

using test_support::read_player_log;
using test_support::TempDir;
using test_support::utf8_text;
using namespace std::chrono_literals;

// Checks the Windows code against real files, pipes, handles and child processes. File tests
// create names in a TempDir and read them back through the platform and library calls, so each
// conversion between UTF-8 and UTF-16 is used in both directions. Process tests go through
// start_player, which points the fake player's log into the test's own directory, and then read
// that log to learn which arguments, environment and process ids the child had. Tests of process
// trees add start_player_tree, which opens the processes while they run, so that later checks ask
// about those very processes. Environment variables stay set from one test to the next, so the log
// path is set again before each start.
const std::vector<std::string> unusual_names = {"01-Café Crème.m3u", "02-Ελληνικά.m3u", "03-日本語ラジオ.m3u",
                                                "04-Радио.m3u", "05-emoji 🎵.m3u"};

TEST(WindowsDirectory, ListsNamesInAnyScriptAsUtf8)
{
    TempDir dir;
    for (const auto& name : unusual_names)
        dir.write(name, "http://example.com/\n");
    auto entries = platform::directory_entries(dir.text());
    ASSERT_TRUE(entries.has_value()) << entries.error().description;
    // The order in which a directory gives its entries is not fixed, so both lists are sorted by
    // their bytes before they are compared.
    std::ranges::sort(*entries);
    auto expected = unusual_names;
    std::ranges::sort(expected);
    EXPECT_EQ(*entries, expected);
}

TEST(WindowsDirectory, MissingDirectoryAndFileInTheWayFailAsOnPosix)
{
    TempDir dir;
    auto missing = platform::directory_entries(dir.text() + "\\nothing-here");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(missing.error().description.empty());

    auto file = dir.write("plain.m3u", "x\n");
    auto not_directory = platform::directory_entries(utf8_text(file));
    ASSERT_FALSE(not_directory.has_value());
    // A file where a directory is expected must be told apart from a missing path, so the two
    // system errors have to arrive as two errno values, ENOTDIR here and ENOENT above.
    EXPECT_EQ(not_directory.error().code, ENOTDIR);

    // The library turns the ENOENT of the layer below into a kind of its own, so this also shows
    // that the code survives the way up.
    auto listing = library::list_playlists(dir.text() + "\\nothing-here");
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error().kind, library::ListingFailure::directory_missing);
}

TEST(WindowsPaths, JoinAndFileNameUseBothSeparators)
{
    struct Case {
        const char* name;
        std::string directory;
        std::string joined;
        std::string file_name;
    };
    // A separator is added only where the directory lacks one: "C:\Radio" gains a backslash, while
    // "C:\Radio\" and "C:/Radio/" are used as they stand. "D:" gains none, because "D:a.m3u" means
    // the current directory of that drive and "D:\a.m3u" would mean its root. An empty directory
    // gives the bare name, as a leading backslash would also point to a root.
    const Case cases[] = {
        {"plain", "C:\\Radio", "C:\\Radio\\a.m3u", "a.m3u"},
        {"trailing backslash", "C:\\Radio\\", "C:\\Radio\\a.m3u", "a.m3u"},
        {"forward slash", "C:/Radio/", "C:/Radio/a.m3u", "a.m3u"},
        {"relative", "streams", "streams\\a.m3u", "a.m3u"},
        {"drive only", "D:", "D:a.m3u", "a.m3u"},
        {"empty", "", "a.m3u", "a.m3u"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto joined = platform::join_path(row.directory, "a.m3u");
        EXPECT_EQ(joined, row.joined);
        EXPECT_EQ(platform::file_name(joined), row.file_name);
    }
    // With both separators in one path, the name begins after the last of either kind, here the
    // backslash after "y". The display name then loses the "01-" in front and the ".m3u" at the
    // end.
    EXPECT_EQ(library::display_name("C:\\x/y\\01-Jazz FM.m3u"), "Jazz FM");
}

TEST(WindowsPaths, TextsAreUtf8BothWays)
{
    struct Case {
        const char* name;
        std::string text;
        std::wstring wide;
    };
    // The code page 1252 row would pass even if the text went through the ANSI code page; the rows
    // after it would not. The note is one character but two wchar_t units and four UTF-8 bytes, so
    // it shows whether surrogate pairs are joined.
    const Case cases[] = {
        {"ASCII", "C:\\Radio\\a.m3u", L"C:\\Radio\\a.m3u"},
        {"in code page 1252", "Café Crème", L"Café Crème"},
        {"outside code page 1252", "Ελληνικά 日本語 Радио", L"Ελληνικά 日本語 Радио"},
        {"outside the basic plane", "emoji 🎵", L"emoji 🎵"},
        {"empty", "", L""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::path_from_text(row.text).native(), row.wide);
        EXPECT_EQ(platform::path_to_text(std::filesystem::path(row.wide)), row.text);
    }
    // A lone half of a surrogate pair, which a name may hold, has no UTF-8.
    EXPECT_EQ(platform::path_to_text(std::filesystem::path(std::wstring{L'a', wchar_t{0xD800}})), "a\xEF\xBF\xBD");

    // A file found by its path is opened by that path's text.
    TempDir dir;
    for (const auto& name : unusual_names) {
        SCOPED_TRACE(name);
        const auto file = dir.write(name, "http://example.com/\n");
        EXPECT_EQ(platform::path_to_text(file.filename()), name);
        // The content is 20 bytes, well under the limit of 64, so a failure here points to the
        // name and not to the size.
        auto read = platform::read_file(platform::path_to_text(file), 64);
        ASSERT_TRUE(read.has_value()) << read.error().description;
        EXPECT_EQ(*read, "http://example.com/\n");
    }
}

// Some literals are split after "\xA4" because a hex escape takes in every hex digit that follows:
// "\xA4b" would be read as one escape and not as a byte and the letter b.
TEST(WindowsStreamLibrary, SortsNamesInSmallLetters)
{
    TempDir dir;
    // Letters beyond ASCII compare in small letters too, by their codes, so they come after "z":
    // a-grave (U+00E0), a-umlaut (U+00E4, also the small letter of "\xC3\x84"), e-acute (U+00E9),
    // Greek psi (U+03C8) and the small omega (U+03C9) of the capital omega.
    for (const char* name :
         {"b.m3u", "\xC3\xA9.m3u", "A.m3u", "z.m3u", "C.M3U", "a2.m3u", "10-x.m3u", "2-y.m3u", "\xC3\x84rzte.m3u",
          "\xC3\xA4"
          "b.m3u",
          "\xC3\xA0.m3u", "\xCE\xA9mega.m3u", "\xCF\x88.m3u", "notes.txt"})
        dir.write(name, "x\n");
    auto listing = library::list_playlists(dir.text());
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> names;
    for (const auto& path : *listing)
        names.emplace_back(platform::file_name(path));
    // Digits compare as characters and not as numbers, so "10-x" comes before "2-y". "C.M3U" is
    // listed, so the ending is matched in either case, and notes.txt is left out. The capital
    // omega is compared as U+03C9 and so follows psi, U+03C8; by its own code, U+03A9, it would
    // come before psi. In the same way "\xC3\x84rzte" follows "\xC3\xA4b", since their first
    // letters are equal and "r" is after "b".
    EXPECT_EQ(
        names,
        (std::vector<std::string>{"10-x.m3u", "2-y.m3u", "A.m3u", "a2.m3u", "b.m3u", "C.M3U", "z.m3u", "\xC3\xA0.m3u",
                                  "\xC3\xA4"
                                  "b.m3u",
                                  "\xC3\x84rzte.m3u", "\xC3\xA9.m3u", "\xCF\x88.m3u", "\xCE\xA9mega.m3u"}));
    EXPECT_EQ(listing->front(), dir.text() + "\\10-x.m3u");
}

TEST(WindowsStreamLibrary, ReadsPlaylistsWithNamesInAnyScript)
{
    TempDir dir;
    for (const auto& name : unusual_names) {
        SCOPED_TRACE(name);
        // The header line, the blank line, the spaces around the address and the carriage return
        // must all be dropped, while the space inside "Café Crème" must stay. Putting the name
        // into the address also shows that the content, like the file name, is taken as UTF-8.
        dir.write(name, "#EXTM3U\r\n\r\n  http://example.com/" + name + "  \r\n");
        auto address = library::read_stream_address(platform::join_path(dir.text(), name), "UTF-8");
        ASSERT_TRUE(address.has_value()) << address.error().description;
        EXPECT_EQ(*address, "http://example.com/" + name);
    }
    auto missing = library::read_stream_address(platform::join_path(dir.text(), "gone-Ü.m3u"), "UTF-8");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, library::AddressFailure::not_found);
}

// Windows programs take switches that begin with "/" (one player's /shutdown ends the session
// after playback), and paths that begin so are rare in playlists: such a line is skipped.
TEST(WindowsStreamLibrary, SlashSwitchesAreSkippedLikeOptions)
{
    TempDir dir;
    dir.write("a.m3u", "#EXTM3U\r\n/shutdown\r\n-v\r\nC:\\Music\\a.mp3\r\n");
    std::vector<std::string> heard;
    auto address =
        library::read_stream_address(platform::join_path(dir.text(), "a.m3u"), "UTF-8",
                                     [&](const library::SkippedLine& line) { heard.emplace_back(line.start); });
    ASSERT_TRUE(address.has_value()) << address.error().description;
    EXPECT_EQ(*address, "C:\\Music\\a.mp3");
    // The callback gets only the start of a skipped line, here one character for "/shutdown" and
    // one for "-v". The #EXTM3U line is passed over without a call, and the lines come in file
    // order.
    EXPECT_EQ(heard, (std::vector<std::string>{"/", "-"}));
    EXPECT_TRUE(platform::looks_like_option("/regvid"));
    // Only a slash at the very start makes an option; one after a drive letter belongs to a path.
    EXPECT_FALSE(platform::looks_like_option("C:/Music/a.mp3"));
}

TEST(WindowsFile, ReadsWholeFilesByAnyNameUpToTheLimit)
{
    TempDir dir;
    dir.write("Ελληνικά.txt", "abcd");
    struct Case {
        const char* name;
        std::string path;
        std::size_t limit;
        std::optional<std::string> text;  // or else the failure:
        int code = 0;
        const char* call = "";
        const char* description = "";
    };
    // The file holds four bytes, so a limit of 4 still reads it and a limit of 3 fails with EFBIG:
    // the limit itself is allowed. In the last row the length 4 is given to the string so that the
    // NUL stays in it. The name must then be refused, because as a C string it would end at "\a"
    // and could open another file.
    const std::vector<Case> cases = {
        {"at the limit", dir.text() + "\\Ελληνικά.txt", 4, "abcd"},
        {"over the limit", dir.text() + "\\Ελληνικά.txt", 3, std::nullopt, EFBIG, "read_file", "File too large"},
        {"missing", dir.text() + "\\missing-ñ.txt", 4, std::nullopt, ENOENT, "_wopen", "No such file or directory"},
        {"a NUL in the name", dir.text() + std::string("\\a\0b", 4), 4, std::nullopt, EINVAL, "_wopen",
         "Invalid argument"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto read = platform::read_file(row.path, row.limit);
        if (row.text) {
            ASSERT_TRUE(read.has_value()) << read.error().description;
            EXPECT_EQ(*read, *row.text);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().code, row.code);
            EXPECT_EQ(read.error().call, row.call);
            EXPECT_EQ(read.error().description, row.description);
        }
    }
}

TEST(WindowsFile, NewFilesAreWrittenWholeByAnyNameAndNeverReplaceAnEntry)
{
    TempDir dir;
    // The content is 200,009 bytes, so a write that stopped short would show. Its "\r\n" has to
    // come back as it was, which fails if either the writing or the reading translates line ends.
    const std::string content = "#EXTM3U\r\n" + std::string(200'000, 'x');
    for (const auto& name : unusual_names) {
        SCOPED_TRACE(name);
        auto written = platform::write_new_file(dir.text(), name, content);
        ASSERT_TRUE(written.has_value()) << platform::with_call(written.error());
        // The limit is exactly the size written, so a file that came out longer would fail as too
        // large.
        auto read = platform::read_file(dir.text() + "\\" + name, content.size());
        ASSERT_TRUE(read.has_value()) << platform::with_call(read.error());
        EXPECT_EQ(*read, content);
    }

    dir.write("taken.m3u", "mine\n");
    std::filesystem::create_directory(dir.path() / "a directory");
    // The first two entries are made just above, and the last was written by the loop before, so
    // the function must not replace its own earlier files either.
    for (const char* name : {"taken.m3u", "a directory", "01-Café Crème.m3u"}) {
        SCOPED_TRACE(name);
        auto written = platform::write_new_file(dir.text(), name, "theirs\n");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().code, EEXIST);
        // The call that fails is the move into place, so by then the content has been written
        // under another name. That is why the test ends by looking for leftovers.
        EXPECT_EQ(written.error().call, "MoveFileExW");
    }
    auto kept = platform::read_file(dir.text() + "\\taken.m3u", 100);
    ASSERT_TRUE(kept.has_value()) << platform::with_call(kept.error());
    EXPECT_EQ(*kept, "mine\n");

    auto with_nul = platform::write_new_file(dir.text(), std::string("a\0b.m3u", 7), "x\n");
    ASSERT_FALSE(with_nul.has_value());
    EXPECT_EQ(with_nul.error().code, EINVAL);
    // The refusal is the function's own and names no system call. Handed on as a C string, the
    // name would be cut at the NUL and a file called "a" would be made.
    EXPECT_EQ(with_nul.error().call, "write_new_file");

    // Nothing else is left behind: no temporary file, hidden or not.
    auto entries = platform::directory_entries(dir.text());
    ASSERT_TRUE(entries.has_value()) << platform::with_call(entries.error());
    std::ranges::sort(*entries);
    auto expected = unusual_names;
    expected.push_back("a directory");
    expected.push_back("taken.m3u");
    std::ranges::sort(expected);
    // The list is the five names, the directory and "taken.m3u". A file from one of the three
    // refused moves, or one named "a" from the NUL case, would show here as an extra entry.
    EXPECT_EQ(*entries, expected);
}

TEST(WindowsHandle, ClosesTheHandleItOwnsUnlessGivenUp)
{
    // Asking for a handle's flags fails once it is closed. Windows may give the same value to the
    // next object opened, so the answer is meaningful only if nothing is opened between the
    // closing and the check.
    auto is_open = [](HANDLE handle) {
        DWORD flags = 0;
        return ::GetHandleInformation(handle, &flags) != 0;
    };
    HANDLE dropped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(dropped, nullptr);
    {
        platform::WindowsHandle owner(dropped);
    }
    EXPECT_FALSE(is_open(dropped));

    HANDLE kept = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(kept, nullptr);
    {
        platform::WindowsHandle owner(kept);
        // The move has to leave `owner` empty, or both destructors would close the same handle.
        // After release() neither object owns the event, so it outlives the block and the test
        // closes it by hand.
        platform::WindowsHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.release(), kept);
    }
    EXPECT_TRUE(is_open(kept));
    ::CloseHandle(kept);

    // What CreateFile gives when it fails holds nothing.
    EXPECT_FALSE(platform::WindowsHandle(INVALID_HANDLE_VALUE));
}

TEST(WindowsSystem, ExecutableDirectoryHoldsThisTest)
{
    auto found = platform::executable_directory();
    ASSERT_TRUE(found);
    const auto& directory = *found;
    EXPECT_TRUE(directory.is_absolute());
    // This is the file name of the running test program, so the test holds only while the program
    // is built under that name.
    EXPECT_TRUE(std::filesystem::exists(directory / "kavuno_windows_tests.exe"));
    // The long form \\?\ that resolving links gives is not passed on.
    EXPECT_FALSE(utf8_text(directory).starts_with("\\\\?\\"));
}

TEST(WindowsText, FilesAreReadInTheAnsiCodePage)
{
    // The tests run with Wine's code page for English, 1252.
    ASSERT_EQ(::GetACP(), 1252u);
    // The number of the code page becomes a name the converter understands, 1252 giving "CP1252",
    // which is also the form used in the table below.
    EXPECT_EQ(platform::default_text_encoding(), "CP1252");

    struct Case {
        const char* name;
        std::string encoding;
        std::string bytes;
        std::string text;
    };
    // The byte 0x80 is the euro sign in code page 1252 but a control character in ISO-8859-1, so
    // the first row fails if the two are mixed up. In the Shift JIS row four bytes make two
    // characters: 93 FA is the first and 96 7B the second.
    const Case cases[] = {
        {"CP1252", "CP1252", "Caf\xE9 \x80 na\xEFve", "Café € naïve"},
        {"windows- name", "windows-1252", "Cr\xE8me", "Crème"},
        {"Latin-1", "ISO-8859-1", "\xE9t\xE9", "été"},
        {"Shift JIS", "CP932", "\x93\xFA\x96\x7B", "日本"},
        {"UTF-8 stays as it is", "UTF-8", "Caf\xC3\xA9", "Café"},
        {"ASCII stays as it is", "ASCII", "http://x/", "http://x/"},
        {"empty", "CP1252", "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::to_internal_text(row.bytes, row.encoding), row.text);
        platform::TextChecker checker(row.encoding);
        EXPECT_TRUE(checker.valid(row.bytes));
    }
    // Bytes that do not decode are refused by the check before any conversion.
    platform::TextChecker utf8("UTF-8");
    // In UTF-8 the byte E9 begins a three-byte character and nothing follows it here. The same
    // four bytes are valid as CP1252, where they spell "Café".
    EXPECT_FALSE(utf8.valid("Caf\xE9"));
    platform::TextChecker shift_jis("CP932");
    // 93 is the first half of a two-byte character, as in the Shift JIS row above, so on its own
    // it is incomplete.
    EXPECT_FALSE(shift_jis.valid("\x93"));
}

TEST(WindowsText, ConversionInPiecesGivesTheWholeText)
{
    // ASCII, two-, three- and four-byte characters, and malformed bytes between them.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z\xFF\xC3 \xE2\x82x\x80\x80\xF0\x9F\x8E\xB5";
    // The result with the default piece size is the measure for all other sizes, so the test asks
    // that the cuts make no difference and does not spell out how malformed bytes come out.
    const std::wstring whole = platform::windows::to_wide(utf8);
    const std::wstring utf16 = L"a\u00E9\U0001F3B5\U0001F3B5\xD800z\U0001F3B5";
    const std::string whole_utf8 = platform::windows::to_utf8(utf16);
    // Sizes from 4 to 9 put the cuts at different places. With 4 the first piece is "a", the two
    // bytes of e-acute and the first byte of the euro sign. Converting that piece by itself would
    // leave a replacement mark where the whole text has the euro sign, so the cut must be moved or
    // the byte carried over.
    for (std::size_t piece = 4; piece <= 9; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_EQ(platform::windows::to_wide(utf8, piece), whole);
        EXPECT_EQ(platform::windows::to_utf8(utf16, piece), whole_utf8);
    }
    // Four bytes and two UTF-16 units are what the longest character takes in each form, and the
    // note fills both, so these are the smallest pieces that can still hold any character.
    EXPECT_EQ(platform::windows::to_utf8(platform::windows::to_wide("Ελληνικά 🎵", 4), 2), "Ελληνικά 🎵");
}

TEST(WindowsConsole, ChunksNeverSplitASurrogatePair)
{
    const std::wstring text = L"ab\U0001F3B5c\U0001F3B5\U0001F3B5";  // the pairs start at 2, 5 and 7
    struct Case {
        std::size_t limit;
        std::size_t length;
    };
    // A limit that falls between the halves of a pair is lowered by one: 3 gives 2, 6 gives 5 and
    // 8 gives 7. Limits that fall between characters are used in full, and a limit beyond the nine
    // units gives the length of the text.
    const Case cases[] = {{2, 2}, {3, 2}, {4, 4}, {5, 5}, {6, 5}, {7, 7}, {8, 7}, {9, 9}, {100, 9}};
    for (const auto& row : cases) {
        SCOPED_TRACE("limit " + std::to_string(row.limit));
        EXPECT_EQ(platform::windows::console_write_length(text, row.limit), row.length);
    }

    // Read in two chunks split at every point, the text comes out whole.
    const std::string expected = platform::windows::to_utf8(text);
    // At a split of 3 the first chunk ends with the first half of a pair. The decoder must keep
    // that half until the next chunk brings the second, or two replacement marks would come out.
    // Splits 0 and 9 pass an empty chunk, which must change nothing.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        platform::windows::ConsoleDecoder decoder;
        std::string got = decoder.decode(std::wstring_view(text).substr(0, split));
        got += decoder.decode(std::wstring_view(text).substr(split));
        got += decoder.finish();
        EXPECT_EQ(got, expected);
    }
    // A first half with nothing after it is shown as U+FFFD when the input ends.
    platform::windows::ConsoleDecoder decoder;
    EXPECT_EQ(decoder.decode(L"x\xD83C"), "x");
    EXPECT_EQ(decoder.finish(), "\xEF\xBF\xBD");
    // The first call also lets go of the half it held, so a second one has nothing to give.
    EXPECT_EQ(decoder.finish(), "");
}

TEST(WindowsConsole, CollectedTextIsWrittenUpToAWholeCharacter)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t length;
    };
    // A character cut at the end is held back for the bytes still to come: "a\xF0\x9F\x8E" gives
    // 1, so only the "a" is written. Bytes that nothing later could complete are counted as ready,
    // as with the four stray continuation bytes or FF; holding those back would keep them waiting
    // for good.
    const Case cases[] = {
        {"ASCII", "abc", 3},
        {"complete two-byte", "a\xC3\xA9", 3},
        {"cut two-byte", "a\xC3", 1},
        {"cut three-byte", "a\xE2\x82", 1},
        {"cut four-byte", "a\xF0\x9F\x8E", 1},
        {"complete four-byte", "a\xF0\x9F\x8E\xB5", 5},
        {"stray continuation bytes", "a\x80\x80\x80\x80", 5},
        {"byte that starts nothing", "a\xFF", 2},
        {"empty", "", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::windows::complete_utf8_length(row.text), row.length);
    }
}

TEST(WindowsConsole, OnlyAnAbortedReadIsRetried)
{
    struct Case {
        const char* name;
        bool succeeded;
        unsigned long got;
        unsigned long error;
        platform::windows::ConsoleRead expected;
    };
    using platform::windows::ConsoleRead;
    // A read can report success with nothing read both at the end of the input and after Ctrl-C,
    // so the error code decides even then. It must therefore belong to this read: one left from an
    // earlier call could turn an end into a retry.
    const Case cases[] = {
        {"text", true, 5, ERROR_SUCCESS, ConsoleRead::text},
        {"Ctrl-C, nothing read", true, 0, ERROR_OPERATION_ABORTED, ConsoleRead::retry},
        {"Ctrl-C, read failed", false, 0, ERROR_OPERATION_ABORTED, ConsoleRead::retry},
        {"nothing read, no error", true, 0, ERROR_SUCCESS, ConsoleRead::end},
        {"nothing read, other error", true, 0, ERROR_INVALID_HANDLE, ConsoleRead::end},
        {"read failed", false, 0, ERROR_BROKEN_PIPE, ConsoleRead::end},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::windows::classify_console_read(row.succeeded, row.got, row.error), row.expected);
    }
}

// Reads everything from `pipe` on a thread of its own until the writing end closes.
class PipeReader {
public:
    // The reading needs its own thread because a pipe holds only a limited amount: a test that
    // wrote a long text and read it afterwards would block in the write. The pipe stays the
    // caller's to close, after the thread has ended.
    explicit PipeReader(HANDLE pipe)
        : thread_([this, pipe] {
            char chunk[4096];
            DWORD got = 0;
            // When the last handle of the writing end closes, ReadFile fails and the loop ends.
            // Until then it blocks, so an idle but open pipe keeps the thread waiting.
            while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0)
                text_.append(chunk, got);
        })
    {
    }
    // The thread holds `this`, so a copy would leave it appending to the text of the first object.
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader()
    {
        // A thread that is still joinable when destroyed ends the program, hence the join here if
        // text() was not called. It waits for the end of the pipe, so the writing end must be
        // closed before the reader goes out of scope.
        if (thread_.joinable())
            thread_.join();
    }

    // Everything read, once the writing end has closed.
    const std::string& text()
    {
        // Joining makes the text complete and leaves no other thread using it, so no lock is
        // needed. A thread can be joined only once, so call this once per reader and close the
        // writing end first.
        thread_.join();
        return text_;
    }

private:
    // Declared before the thread, because members are built in this order and the thread may
    // append as soon as it starts.
    std::string text_;
    std::thread thread_;
};

// Lines of mixed scripts, more than is collected before it is sent, as the program writes a
// long menu: in pieces.
std::vector<std::string> long_output()
{
    std::vector<std::string> pieces;
    std::size_t size = 0;
    for (int i = 0; size < 3 * platform::windows::TextOutput::flush_size; ++i) {
        // The number in front makes every line different, so a piece that is lost, doubled or out
        // of order changes the text.
        pieces.push_back(std::to_string(i) + ". Café Ελληνικά 日本語 🎵\n");
        size += pieces.back().size();
    }
    return pieces;
}

// `text` as it reaches a file or pipe: each line feed after a carriage return.
std::string with_crlf(const std::vector<std::string>& pieces)
{
    std::string text;
    for (const auto& piece : pieces)
        for (char c : piece) {
            // Going byte by byte is enough for UTF-8, since no byte of a longer character has the
            // value of a line feed.
            if (c == '\n')
                text += '\r';
            text += c;
        }
    return text;
}

TEST(WindowsOutput, EverythingReachesAPipeInUtf8WithCrLfLineBreaks)
{
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    PipeReader reader(read_end);
    auto pieces = long_output();
    {
        // The output uses the handle without owning it. The test closes it after the block, and
        // that closing is what lets the reader finish.
        platform::windows::TextOutput output(write_end);
        for (const auto& piece : pieces)
            output.write(piece);
        EXPECT_TRUE(output.flush());
        // No flush follows, so this line reaches the pipe only if the destructor sends what is
        // still collected. It has to do so before the handle is closed below.
        output.write("left for the end\n");
    }
    ::CloseHandle(write_end);
    EXPECT_EQ(reader.text(), with_crlf(pieces) + "left for the end\r\n");
    ::CloseHandle(read_end);
}

// A pipe end in the old non-blocking mode takes nothing while the text does not fit (Wine takes
// nothing at all then; Windows takes what fits): the writing goes on until the reader has it all.
TEST(WindowsOutput, ANonBlockingPipeThatTakesNothingStillGetsEverything)
{
    // The process id keeps the name apart from that of another run on the same machine.
    std::wstring name = L"\\\\.\\pipe\\kavuno-test-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Changing the pipe's mode from the client's side needs FILE_WRITE_ATTRIBUTES besides the
    // right to write; without it the call below would be refused.
    HANDLE client = ::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Only the writing end is switched to non-blocking. The server's end keeps waiting in
    // ReadFile, so the reader does not take a moment without data for the end.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    ASSERT_TRUE(::SetNamedPipeHandleState(client, &mode, nullptr, nullptr));

    PipeReader reader(server);
    auto pieces = long_output();
    {
        platform::windows::TextOutput output(client);
        for (const auto& piece : pieces)
            output.write(piece);
        EXPECT_TRUE(output.flush());
    }
    ::CloseHandle(client);
    EXPECT_EQ(reader.text(), with_crlf(pieces));
    ::CloseHandle(server);
}

TEST(WindowsOutput, APipeWhoseReaderHasGoneFailsTheOutputForGood)
{
    struct Case {
        const char* name;
        std::size_t size;  ///< of the text written before the flush
    };
    // Ten bytes are merely collected, so the broken pipe is found by flush. Twice flush_size makes
    // write send by itself, and since write reports nothing, the failure has to be remembered
    // until flush is asked.
    const Case cases[] = {
        {"failed at the flush", 10},
        {"failed while collecting a large text", 2 * platform::windows::TextOutput::flush_size},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
        ::CloseHandle(read_end);
        platform::windows::TextOutput output(write_end);
        output.write(std::string(row.size, 'x'));
        EXPECT_FALSE(output.flush());
        // It stays failed, with nothing collected or new.
        EXPECT_FALSE(output.flush());
        output.write("more\n");
        EXPECT_FALSE(output.flush());
        ::CloseHandle(write_end);
    }

    // Without a standard output at all, text goes nowhere, which is no failure.
    platform::windows::TextOutput nowhere(nullptr);
    nowhere.write("text\n");
    EXPECT_TRUE(nowhere.flush());
}

TEST(WindowsEnvironment, SetsAndReadsUtf8Values)
{
    const std::string name = "KAVUNO_TEST_VARIABLE";
    EXPECT_FALSE(platform::environment_variable(name + "_UNSET").has_value());
    ASSERT_TRUE(platform::set_environment_variable(name, "fr_FR.UTF-8 ça"));
    EXPECT_EQ(platform::environment_variable(name), "fr_FR.UTF-8 ça");
    // In the environment an "=" ends the name, so a name that contains one cannot be stored and
    // the call has to say so.
    EXPECT_FALSE(platform::set_environment_variable("A=B", "x"));
}

// Runs the fake player with `args` (after its name), logging to a file in `dir`.
std::expected<platform::ChildProcess, platform::SpawnError> start_player(const TempDir& dir,
                                                                         std::vector<std::string> args)
{
    // The child takes over this process's environment when it starts, so the path must be set
    // before the spawn. Tests use a directory of their own, which keeps their logs apart.
    platform::set_environment_variable("KAVUNO_FAKE_PLAYER_LOG", dir.text() + "\\player.log");
    // The program goes in front, so the last of `args` stays last on the command line; the fake
    // player takes that one as the address and behaves by its ending.
    args.insert(args.begin(), FAKE_PLAYER);
    return platform::ChildProcess::spawn(args, platform::Output::discard);
}

TEST(WindowsProcess, PassesEveryArgumentUnchanged)
{
    TempDir dir;
    // Windows passes a child one command line, so the arguments must be quoted in a way that
    // splits back into the same list. An empty argument vanishes unless it is quoted. In "C:\dir
    // with space\" the last backslash must be doubled, or it would escape the closing quote. The
    // two backslashes before a quote in the middle become five and the quote: two for each, and
    // one for the quote itself.
    const std::vector<std::string> args = {"--no-terminal",
                                           "two words",
                                           "",
                                           "quote\"inside",
                                           "trailing backslash\\",
                                           "C:\\dir with space\\",
                                           "back\\\\\"slashes",
                                           "Ελληνικά ラジオ",
                                           "http://example.com/a b#exit"};
    auto player = start_player(dir, args);
    ASSERT_TRUE(player.has_value()) << player.error().error.description;
    // The player writes its log before it ends, so once the wait returns the log is complete.
    ASSERT_TRUE(player->wait().has_value());
    auto starts = read_player_log(dir.path() / "player.log").starts;
    ASSERT_EQ(starts.size(), 1u);
    std::vector<std::string> argv = args;
    // The fake player logs only what follows its own name, while the parsed start is compared with
    // the program in front, so it is added here.
    argv.insert(argv.begin(), FAKE_PLAYER);
    EXPECT_EQ(starts[0].args, argv);
    EXPECT_EQ(starts[0].pid, static_cast<DWORD>(player->id()));
}

TEST(WindowsProcess, ChildSeesEnvironmentSetByTheProgram)
{
    TempDir dir;
    ASSERT_TRUE(platform::set_environment_variable("LANG", "de_DE.UTF-8"));
    auto player = start_player(dir, {"now#exit"});
    ASSERT_TRUE(player.has_value());
    ASSERT_TRUE(player->wait().has_value());
    auto starts = read_player_log(dir.path() / "player.log").starts;
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].lang, "de_DE.UTF-8");
}

TEST(WindowsProcess, MissingProgramIsNotFound)
{
    struct Case {
        const char* name;
        std::string program;
    };
    TempDir dir;
    // A missing directory and a missing file give different system errors, and a bare name fails
    // only after a search along PATH. All three must come out as the same kind.
    const Case cases[] = {
        {"bare name along PATH", "kavuno-no-such-player"},
        {"path in a missing directory", dir.text() + "\\missing\\player.exe"},
        {"path to a missing file", dir.text() + "\\player.exe"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto player = platform::ChildProcess::spawn({row.program, "http://x"}, platform::Output::discard);
        ASSERT_FALSE(player.has_value());
        EXPECT_EQ(player.error().kind, platform::SpawnFailure::not_found);
    }
}

TEST(WindowsProcess, NonProgramIsAnotherFailure)
{
    TempDir dir;
    auto text = dir.write("notes.exe", "not a program");
    auto player = platform::ChildProcess::spawn({utf8_text(text)}, platform::Output::discard);
    ASSERT_FALSE(player.has_value());
    // The file exists, so calling it not found would mislead; the failure is in its content.
    EXPECT_EQ(player.error().kind, platform::SpawnFailure::other);
    EXPECT_FALSE(player.error().error.description.empty());
}

TEST(WindowsProcess, BatchFileIsRefusedBeforeItStarts)
{
    TempDir dir;
    // "%~dp0" is the directory of the batch file itself. If one did run, it would leave ran.txt
    // beside it whatever the current directory is, and the last check would find it.
    const std::string batch = "@echo ran> \"%~dp0ran.txt\"\r\n";
    dir.write("player.bat", batch);
    dir.write("player.cmd", batch);
    // Windows ignores case and drops dots and spaces at the end of a name, so "player.Bat. ." and
    // "player.cmd  " open the two files written above. A check of the ending as it is spelled
    // would let them through.
    const char* names[] = {"player.bat", "player.CMD", "player.Bat. .", "player.cmd  "};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A batch file's arguments are read by the command interpreter under rules of its own.
        // There the quote in this address would close the quoting, and the "&" would begin another
        // command.
        auto player = platform::ChildProcess::spawn({dir.text() + "\\" + name, "http://x/\"&echo pwned>pwned.txt&\""},
                                                    platform::Output::discard);
        ASSERT_FALSE(player.has_value());
        EXPECT_EQ(player.error().kind, platform::SpawnFailure::other);
        EXPECT_EQ(player.error().error.description,
                  "a batch file (.bat or .cmd) cannot be started safely as the player");
    }
    // Other names that merely contain the letters are no batch files.
    for (const char* name : {"bat", "player.bat.exe", "x.cmdx"}) {
        SCOPED_TRACE(name);
        auto player = platform::ChildProcess::spawn({dir.text() + "\\" + name}, platform::Output::discard);
        ASSERT_FALSE(player.has_value());
        // None of these files exists, so not_found shows that the name passed the batch check,
        // which would have given `other`.
        EXPECT_EQ(player.error().kind, platform::SpawnFailure::not_found);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran.txt"));
}

TEST(WindowsProcess, TerminateEndsARunningPlayerWithinTheGrace)
{
    TempDir dir;
    auto player = start_player(dir, {"http://example.com/"});
    ASSERT_TRUE(player.has_value());
    auto still = player->has_exited();
    ASSERT_TRUE(still.has_value());
    EXPECT_FALSE(*still);

    EXPECT_EQ(player->state(), platform::ChildProcess::State::running);
    auto deadline = std::chrono::steady_clock::now() + 2s;
    // terminate returns without waiting for the end. It records the deadline and moves the state
    // to terminating; the state becomes ended only after the wait below has seen the player end.
    EXPECT_TRUE(player->terminate(deadline).has_value());
    EXPECT_EQ(player->state(), platform::ChildProcess::State::terminating);
    EXPECT_EQ(player->termination_deadline(), deadline);
    // The limit leaves room beyond the two seconds of grace. It costs nothing in the normal case,
    // as the wait returns once the player has ended.
    auto waited = player->wait_until(std::chrono::steady_clock::now() + 10s, nullptr);
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(*waited, platform::WaitResult::exited);
    EXPECT_EQ(player->state(), platform::ChildProcess::State::ended);
    EXPECT_TRUE(windows_testing::process_ended(static_cast<DWORD>(player->id())));
    // Once it has ended, stopping again is no failure.
    EXPECT_TRUE(player->kill().has_value());
    EXPECT_TRUE(player->wait().has_value());
    auto ended = player->has_exited();
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(*ended);
}

TEST(WindowsProcess, WaitEndsAtTheDeadlineWhileThePlayerRuns)
{
    TempDir dir;
    auto player = start_player(dir, {"http://example.com/"});
    ASSERT_TRUE(player.has_value());
    auto waited = player->wait_until(std::chrono::steady_clock::now() + 100ms, nullptr);
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(*waited, platform::WaitResult::timed_out);
    // Running out of time leaves the player as it was, so the test has to end it and wait for that
    // itself.
    EXPECT_TRUE(player->kill().has_value());
    EXPECT_TRUE(player->wait().has_value());
}

// A player may run processes of its own: none, a child that starts a grandchild, or a process
// in a session of its own that starts a daemon and ends, while the player ends at once, as a player
// that puts itself in the background does.
struct PlayerTreeCase {
    const char* name;
    const char* address;
    std::vector<std::string> tree;  ///< the roles of the processes the player starts, as logged
    std::vector<std::string> waiting;  ///< those of them that run until they are ended
    // Tells start_player_tree to wait for the player's own end, so that a test begins with only
    // the rest of the tree running.
    bool player_ends_at_once;
};

// The daemon row is picked by its index 2 in later tests, so new rows belong after it. Its
// "session" process is logged but not among the waiting ones, since it ends once the daemon is
// started.
const PlayerTreeCase player_tree_cases[] = {
    {"player alone", "http://example.com/", {}, {}, false},
    {"player with a child and a grandchild",
     "http://example.com/#fork",
     {"child", "grandchild"},
     {"child", "grandchild"},
     false},
    {"player that leaves a daemon running", "http://example.com/#daemon", {"session", "daemon"}, {"daemon"}, true},
};

// The roles of `tree`, sorted.
std::vector<std::string> roles(const std::vector<test_support::TreeProcess>& tree)
{
    std::vector<std::string> names;
    for (const auto& process : tree)
        names.push_back(process.role);
    // Processes log themselves in no fixed order, so names are compared sorted.
    std::ranges::sort(names);
    return names;
}

// Starts the fake player as `row` says and opens its processes while they run: the player first,
// then those of its tree that wait. Returns once the whole tree has logged itself and, if the
// player ends at once, the player has ended.
void start_player_tree(const TempDir& dir, const PlayerTreeCase& row, std::optional<platform::ChildProcess>& player,
                       windows_testing::OpenedProcesses& processes)
{
    // An ASSERT returns from the function it stands in and needs it to return void, so the results
    // leave through the reference parameters and callers check with ASSERT_NO_FATAL_FAILURE.
    auto spawned = start_player(dir, {row.address});
    ASSERT_TRUE(spawned.has_value()) << spawned.error().error.description;
    player.emplace(std::move(*spawned));
    // The handle keeps the id the player's, even once it has ended.
    ASSERT_TRUE(processes.open(static_cast<DWORD>(player->id())));
    std::vector<test_support::TreeProcess> tree;
    auto log = windows_testing::wait_for_log(
        dir.path() / "player.log",
        [&](const test_support::PlayerLog& now) {
            // The log may be read before the player has written anything, and the tree can be
            // worked out only from the player's own start.
            if (now.starts.empty())
                return false;
            tree = now.tree_of(now.starts[0]);
            // More processes than expected end the wait too. The comparison of roles below then
            // reports them at once, where a test for equality would run into the time limit.
            return tree.size() >= row.tree.size();
        },
        60000);
    ASSERT_EQ(log.starts.size(), 1u) << "the player did not log its start";
    EXPECT_EQ(log.starts[0].pid, static_cast<DWORD>(player->id()));
    auto expected = row.tree;
    std::ranges::sort(expected);
    ASSERT_EQ(roles(tree), expected) << "the player's tree did not log itself";
    // These run until they are terminated, so the ids are still their own.
    for (const auto& process : tree) {
        // A process that ends by itself is not opened, because its id may already belong to
        // another process.
        if (std::ranges::find(row.waiting, process.role) != row.waiting.end()) {
            ASSERT_TRUE(processes.open(process.pid)) << process.role << " " << process.pid;
        }
    }
    if (row.player_ends_at_once) {
        // The player was opened first, so it is at index 0. Waiting through that handle asks about
        // the player alone, not about the tree that goes on after it.
        ASSERT_EQ(::WaitForSingleObject(processes[0], 60000), WAIT_OBJECT_0) << "the player did not end";
    }
}

TEST(WindowsProcess, TerminateEndsThePlayerAndEveryProcessItStarted)
{
    for (const auto& row : player_tree_cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        std::optional<platform::ChildProcess> player;
        windows_testing::OpenedProcesses processes;
        // A failed ASSERT in the helper leaves only the helper. Without this check the test would
        // go on and use `player` while it may still be empty.
        ASSERT_NO_FATAL_FAILURE(start_player_tree(dir, row, player, processes));
        // A player whose tree still runs has not ended, even when the player itself has.
        auto running = player->has_exited();
        ASSERT_TRUE(running.has_value()) << running.error().description;
        EXPECT_FALSE(*running);

        // In the daemon row the player has already ended, so this has to reach the rest of its
        // tree without it.
        EXPECT_TRUE(player->terminate(std::chrono::steady_clock::now() + 2s).has_value());
        auto waited = player->wait_until(std::chrono::steady_clock::now() + 60s, nullptr);
        ASSERT_TRUE(waited.has_value()) << waited.error().description;
        EXPECT_EQ(*waited, platform::WaitResult::exited);
        // The wait ends only once every one of them has ended.
        EXPECT_EQ(processes.running(), 0u);
        auto ended = player->has_exited();
        ASSERT_TRUE(ended.has_value());
        EXPECT_TRUE(*ended);
    }
}

TEST(WindowsProcess, WaitForAPlayerThatLeftADaemonEndsWhenTheDaemonEnds)
{
    TempDir dir;
    std::optional<platform::ChildProcess> player;
    windows_testing::OpenedProcesses processes;
    ASSERT_NO_FATAL_FAILURE(start_player_tree(dir, player_tree_cases[2], player, processes));
    // These are the player and its daemon; the process between them is not opened.
    ASSERT_EQ(processes.size(), 2u);

    auto waited = player->wait_until(std::chrono::steady_clock::now() + 100ms, nullptr);
    ASSERT_TRUE(waited.has_value()) << waited.error().description;
    EXPECT_EQ(*waited, platform::WaitResult::timed_out);
    // The one still running is the daemon, as the helper returned only after the player had ended.
    // Running out of time must leave it alone.
    EXPECT_EQ(processes.running(), 1u);

    // Ended from outside, not through the handle: the wait wakes on the daemon's end itself.
    ASSERT_TRUE(::TerminateProcess(processes[1], 7));
    waited = player->wait_until(std::chrono::steady_clock::now() + 60s, nullptr);
    ASSERT_TRUE(waited.has_value()) << waited.error().description;
    EXPECT_EQ(*waited, platform::WaitResult::exited);
    auto ended = player->has_exited();
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(*ended);
}

TEST(WindowsProcess, DroppingTheHandleEndsThePlayerAndEveryProcessItStarted)
{
    enum class Drop { destroyed, moved_over };
    for (Drop drop : {Drop::destroyed, Drop::moved_over}) {
        for (const auto& row : player_tree_cases) {
            SCOPED_TRACE(std::string(row.name) +
                         (drop == Drop::destroyed ? ", handle destroyed" : ", handle moved over"));
            TempDir dir;
            std::optional<platform::ChildProcess> player;
            windows_testing::OpenedProcesses processes;
            ASSERT_NO_FATAL_FAILURE(start_player_tree(dir, row, player, processes));
            // If everything had ended by now, the check after the drop would pass without showing
            // anything.
            ASSERT_NE(processes.running(), 0u);
            if (drop == Drop::destroyed) {
                player.reset();
            } else {
                // Moving another player into the handle has to end the tree it held before. The
                // new player ends by itself, so only the old processes are left to be ended.
                auto next = start_player(dir, {"http://example.com/next#exit"});
                ASSERT_TRUE(next.has_value());
                *player = std::move(*next);
            }
            // The test asks through handles it opened itself, because after the drop `player` is
            // empty or stands for the next process.
            EXPECT_TRUE(processes.wait_for_all(60000)) << processes.running() << " still running";
            if (player) {
                // After the move `player` holds the second process, and waiting for it keeps the
                // test from leaving while it still runs.
                EXPECT_TRUE(player->wait().has_value());
            }
        }
    }
}

// The console handler only sets the exit-signal event; these show that the waits wake on it.
// (Wine gives no way to raise Ctrl-C, Ctrl-Break or a window close from inside a test.)
TEST(WindowsExitSignals, RecordedEventWakesTheWaitForThePlayer)
{
    TempDir dir;
    auto installed = platform::ExitSignals::install();
    ASSERT_TRUE(installed) << installed.error().description;
    auto& signals = **installed;
    EXPECT_FALSE(signals.pending());
    auto player = start_player(dir, {"http://example.com/"});
    ASSERT_TRUE(player.has_value());

    ::SetEvent(signals.native_handle());
    // Asking does not clear the event, so the wait that follows still finds it set. Only take()
    // below clears it.
    EXPECT_TRUE(signals.pending());
    auto waited = player->wait_until(std::chrono::steady_clock::now() + 60s, &signals);
    ASSERT_TRUE(waited.has_value());
    // The event was set before the wait began, so the wait must notice one that is already set and
    // return long before its 60 seconds are over. The player is still running then.
    EXPECT_EQ(*waited, platform::WaitResult::interrupted);
    // No real signal was raised here, so what take() returns is of no use; it is called to clear
    // the event.
    static_cast<void>(signals.take());
    EXPECT_FALSE(signals.pending());

    EXPECT_TRUE(player->kill().has_value());
    EXPECT_EQ(player->state(), platform::ChildProcess::State::killed);
    // terminate was not called, so no deadline was recorded, and kill must not make one up.
    EXPECT_FALSE(player->termination_deadline().has_value()) << "killed without a grace period";
    EXPECT_TRUE(player->wait().has_value());
    EXPECT_EQ(player->state(), platform::ChildProcess::State::ended);
}

TEST(WindowsExitSignals, RecordedEventWakesTheWaitForADaemonLeftRunning)
{
    TempDir dir;
    auto installed = platform::ExitSignals::install();
    ASSERT_TRUE(installed) << installed.error().description;
    auto& signals = **installed;
    std::optional<platform::ChildProcess> player;
    windows_testing::OpenedProcesses processes;
    ASSERT_NO_FATAL_FAILURE(start_player_tree(dir, player_tree_cases[2], player, processes));

    ::SetEvent(signals.native_handle());
    // The player itself has ended, so this waits for what is left of its tree, and that wait has
    // to watch the event as well.
    auto waited = player->wait_until(std::chrono::steady_clock::now() + 60s, &signals);
    ASSERT_TRUE(waited.has_value()) << waited.error().description;
    EXPECT_EQ(*waited, platform::WaitResult::interrupted);
    static_cast<void>(signals.take());
    // An interrupted wait ends nothing by itself: the daemon runs on until the kill below.
    EXPECT_EQ(processes.running(), 1u);

    EXPECT_TRUE(player->kill().has_value());
    EXPECT_TRUE(player->wait().has_value());
    // The kill must reach the daemon although the player and the process that started the daemon
    // are gone, and the wait must not return before it has ended.
    EXPECT_EQ(processes.running(), 0u);
}

}  // namespace
}  // namespace kavuno
