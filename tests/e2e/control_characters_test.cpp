// Names, paths, addresses, settings and translations come from outside (downloads, archives,
// other people's files and catalogs): the program shows their terminal control characters, never
// sends them, and still hands them unchanged to the player and the file system.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support/mo_file.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

using ControlCharacterTest = E2eTest;

enum class Encoding { utf8, latin1 };

// Whether `text` is UTF-8 as far as lead and continuation bytes go.
bool valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80  ? 1
            : lead >= 0xC2 && lead < 0xE0 ? 2
            : lead >= 0xE0 && lead < 0xF0 ? 3
            : lead >= 0xF0 && lead < 0xF5 ? 4
                                          : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// The first control in `output` that the program did not mean to send, with what precedes it;
// empty when there is none. The program's own are line breaks and the BEL that begins an error
// message. The C1 controls are C2 80..C2 9F in UTF-8 and the bytes 0x80..0x9F in Latin-1.
std::string stray_control(std::string_view output, Encoding encoding)
{
    auto stray = [&](std::size_t at) {
        std::size_t from = at > 40 ? at - 40 : 0;
        return "byte " + std::to_string(static_cast<unsigned char>(output[at])) + " after \"" +
            std::string(output.substr(from, at - from)) + "\"";
    };
    for (std::size_t i = 0; i < output.size(); ++i) {
        auto byte = static_cast<unsigned char>(output[i]);
        // A message starts a line, or follows the prompt when the typed line is not echoed.
        bool message_start = i == 0 || output[i - 1] == '\n' || output.substr(0, i).ends_with(prompt);
        if (byte == '\n' || (byte == '\a' && message_start))
            continue;
        if (byte < 0x20 || byte == 0x7F)
            return stray(i);
        if (encoding == Encoding::latin1 && byte >= 0x80 && byte <= 0x9F)
            return stray(i);
        auto next = i + 1 < output.size() ? static_cast<unsigned char>(output[i + 1]) : 0;
        if (encoding == Encoding::utf8 && byte == 0xC2 && next >= 0x80 && next <= 0x9F)
            return stray(i + 1);
    }
    if (encoding == Encoding::utf8 && !valid_utf8(output))
        return "bytes that are not UTF-8";
    return {};
}

TEST_F(ControlCharacterTest, PlaylistNamesAreShownEscapedAndPlayUnchanged)
{
    // A local file as the address, whose name would retitle the window.
    const fs::path sound = sandbox.write_file("sounds/\x1b]0;owned\a.mp3", "");
    sandbox.playlist("01-Red\x1b[31m ALERT\x1b[0m.m3u", sound.string() + "\n");
    const std::string address = "http://example.test/c1\xC2\x9B"
                                "2J\x1b[5m";
    sandbox.playlist("02-C1 \xC2\x9B"
                     "2J caf\xC3\xA9.m3u",
                     address + "\n");
    const fs::path bare = sandbox.playlist("03-Raw \x9B byte\ttab\x7F.m3u", "#EXTM3U\n");
    sandbox.playlist("04-Bell\a and line\nbreak.m3u", "http://example.test/bell\n");
    // Letters, UTF-8 ones included, stay as they are.
    const std::vector<std::string> names{"Red\\e[31m ALERT\\e[0m", "C1 \\xC2\\x9B2J caf\xC3\xA9",
                                         "Raw \\x9B byte\\ttab\\x7F", "Bell\\a and line\\nbreak"};
    const std::string shown_bare = sandbox.streams().string() + "/03-Raw \\x9B byte\\ttab\\x7F.m3u";

    const std::string first = "Now playing: Red\\e[31m ALERT\\e[0m\nCommand: " + fake_player() + " --no-terminal " +
        (sandbox.root() / "sounds").string() + "/\\e]0;owned\\a.mp3";
    const std::string second = "Now playing: C1 \\xC2\\x9B2J caf\xC3\xA9\nCommand: " + fake_player() +
        " --no-terminal http://example.test/c1\\xC2\\x9B2J\\e[5m";
    const std::string no_stream = "\aNo valid stream in file " + shown_bare + ".\n";
    const std::string third = "\aNo valid stream URL found in " + shown_bare + ".";

    Program program(sandbox, RunOptions({"--debug", "-p", fake_player()}));
    ASSERT_EQ(program.expect(prompt), screen(names));
    program.send_line("1");
    ASSERT_EQ(program.expect(prompt), first + "\n" + screen(names, first));
    // The player gets the address byte for byte, and the file system found the playlist by its
    // real name.
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_EQ(starts[0].args.back(), sound.string());
    program.send_line("2");
    ASSERT_EQ(program.expect(prompt), second + "\n" + screen(names, second));
    starts = sandbox.wait_for_starts(2);
    ASSERT_EQ(starts.size(), 2U);
    EXPECT_EQ(starts[1].args.back(), address);
    program.send_line("3");
    ASSERT_EQ(program.expect(prompt), no_stream + third + "\n" + screen(names, third));
    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
    EXPECT_EQ(stray_control(program.output(), Encoding::utf8), "");
}

TEST_F(ControlCharacterTest, SettingsAndArgumentsAreShownEscaped)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    const fs::path made = sandbox.root() /
        "new\xC2\x85"
        "dir";
    const std::string root = sandbox.root().string();
    const fs::path latin1 = sandbox.root() / "latin1";
    sandbox.write_file(latin1 / "01-Caf\xE9 \x85\x9B[2J.m3u", "http://example.test/latin1\n");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string settings;  // kavuno.ini; none when empty
        std::vector<std::string> env;
        std::string expected;  // a piece of the output (standard error for a usage error)
        Encoding encoding = Encoding::utf8;
    };
    const std::vector<Row> rows{
        {"player on the command line",
         {"-p", "no-such\x1b[31mplayer"},
         "",
         {},
         "\aError: The player no-such\\e[31mplayer cannot be found.\n"},
        {"directory on the command line",
         {"-d", root + "/gone\x1b]0;x\a"},
         "",
         {},
         "\aDirectory does not exist: " + root + "/gone\\e]0;x\\a\n"},
        {"autoplay on the command line",
         {"-a", "\x1b[2J"},
         "",
         {},
         "\aAutoplay failed: '\\e[2J' is not a valid menu number.\n"},
        {"a stray argument", {"stray\x1b[2J"}, "", {}, "unrecognized arguments: stray\\e[2J\n"},
        {"directory in the settings",
         {},
         "[Settings]\ndirectory = " + made.string() + "\n",
         {},
         "Warning: Directory " + root + "/new\\xC2\\x85dir does not exist. Creating it...\n\aNo M3U files found in " +
             root + "/new\\xC2\\x85dir.\n"},
        {"language in the settings",
         {},
         "[Settings]\nlanguage = xx\x1b[5m\n",
         {},
         "\aWarning: Locale xx\\e[5m not available, falling back to system default.\n"},
        {"a broken value in the settings",
         {},
         "[Settings]\ndebug = \x1b[31m\n",
         {},
         "Unexpected error while loading config: key 'debug': '\\e[31m' is not a boolean"},
        {"a Latin-1 system, where single bytes 0x80..0x9F are the C1 controls",
         {"-d", latin1.string()},
         "",
         {"LC_ALL=xx_XX.ISO-8859-1"},
         "\n1. Caf\xE9 \\x85\\x9B[2J\n",
         Encoding::latin1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(sandbox.program_dir() / "kavuno.ini");
        if (!row.settings.empty())
            sandbox.write_file(sandbox.program_dir() / "kavuno.ini", row.settings);
        RunOptions options(row.args);
        options.env = row.env;
        Outcome outcome = run_with_input(sandbox, options, "1\n0\n");
        const bool usage_error = outcome.status == "exit 2";
        EXPECT_NE((usage_error ? outcome.err : outcome.out).find(row.expected), std::string::npos)
            << outcome.out << outcome.err;
        EXPECT_EQ(stray_control(outcome.out, row.encoding), "");
        EXPECT_EQ(stray_control(outcome.err, row.encoding), "");
    }
    // The file system got the configured name as it is.
    EXPECT_TRUE(fs::is_directory(made));
}

TEST_F(ControlCharacterTest, TranslationsAreShownEscaped)
{
    // A catalog of someone else's making, beside the program: its translations reach the screen
    // with their controls shown, as every other text from outside does. The program's own BEL
    // before an error and its line breaks stay. (The prompt stays English: the check for stray
    // controls knows where messages begin by it.)
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    struct Row {
        const char* name;
        std::vector<std::string> env;
        std::string charset;
        std::vector<std::pair<std::string, std::string>> translations;
        std::vector<std::string> expected;  // pieces of the output
        Encoding encoding = Encoding::utf8;
    };
    const std::vector<Row> rows{
        {"a UTF-8 terminal",
         {"LANGUAGE=de"},
         "UTF-8",
         {{"Available streams:", "\x1b]0;owned\a\x1b[31mSender:"},
          {"Exit", "Ende\x1b[0m"},
          {"Please enter a valid number.",
           "Keine Zahl \xC2\x9B"
           "2J"},
          {"Invalid selection.", "Ung\xC3\xBCltig\r\nAuswahl."},
          {"Now playing: %(stream_name)s", "\x1b[5m%(stream_name)s l\xC3\xA4uft"},
          {"Bye!", "Tsch\xC3\xBCss\x7F"}},
         {"\n\\e]0;owned\\a\\e[31mSender:\n1. One\n0. Ende\\e[0m\n" + std::string(prompt),
          "\n\aKeine Zahl \\xC2\\x9B2J\n", "\n\aUng\xC3\xBCltig\\r\\nAuswahl.\n", "\n\\e[5mOne l\xC3\xA4uft\n",
          "[clear]\nTsch\xC3\xBCss\\x7F\n"}},
        {"a Latin-1 terminal, where single bytes 0x80..0x9F are the C1 controls",
         {"LANGUAGE=de", "LC_ALL=xx_XX.ISO-8859-1"},
         "ISO-8859-1",
         {{"Exit",
           "Ende \x9B"
           "2J caf\xE9"}},
         {"\n0. Ende \\x9B2J caf\xE9\n"},
         Encoding::latin1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::string, std::string>> entries{
            {"", "Content-Type: text/plain; charset=" + row.charset + "\n"}};
        entries.insert(entries.end(), row.translations.begin(), row.translations.end());
        sandbox.write_file(sandbox.program_dir() / "locale/de/LC_MESSAGES/kavuno.mo", test_support::mo_file(entries));
        RunOptions options({"-p", fake_player()});
        options.env = row.env;
        Outcome outcome = run_with_input(sandbox, options, "x\n9\n1\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        for (const auto& piece : row.expected)
            EXPECT_NE(outcome.out.find(piece), std::string::npos) << "missing: " << piece << "\nin: " << outcome.out;
        EXPECT_EQ(stray_control(outcome.out, row.encoding), "");
    }
}

}  // namespace
}  // namespace kavuno::e2e
