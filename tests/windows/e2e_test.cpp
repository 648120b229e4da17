// kavuno.exe end to end: a throw-away program directory holding a copy of the executable (and,
// where a test needs them, its settings file and catalogs), run on pipes with the fake player.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <windows.h>

#include "support.h"
#include "support/mo_file.h"

namespace kavuno {
namespace {

using test_support::read_player_log;
using test_support::TempDir;
using test_support::utf8_path;
using test_support::utf8_text;

constexpr std::string_view title_line = "                 KaVuNo                 ";

// Goes from UTF-8 to UTF-16 by way of a path, whose native text on Windows is wide.
std::wstring wide(std::string_view text)
{
    return utf8_path(text).wstring();
}

// One argument quoted for the C runtime's command-line parser.
void append_quoted(std::wstring& line, const std::wstring& argument)
{
    // Only a line that already holds an argument gets a space. The quotes go round an empty
    // argument too, which would otherwise vanish from the child's list.
    if (!line.empty())
        line += L' ';
    line += L'"';
    // Backslashes are only counted until the next character is known, because the parser takes
    // them literally unless a quote follows them.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n+1: the pairs give back the n, and the odd one
        // makes the quote a plain character. One backslash and a quote are thus written as three
        // backslashes and a quote. Before other characters the count stays as it was.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote comes next, so backslashes at the end are doubled. The last one would
    // otherwise make that quote a plain character, and the argument would run on into the next.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// UTF-8 text in the ANSI code page, as a Windows editor would save it.
std::string in_ansi_code_page(std::string_view text)
{
    std::wstring utf16 = wide(text);
    // Without a buffer the call only returns the number of bytes needed; the second call fills a
    // string of that size. In code page 1252 the two UTF-8 bytes of é become the one byte E9.
    int length =
        ::WideCharToMultiByte(CP_ACP, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, utf16.data(), static_cast<int>(utf16.size()), bytes.data(), length, nullptr,
                          nullptr);
    return bytes;
}

// What a run leaves behind. If the program did not start, the output is empty and the status 0, so
// only the failure recorded by run_executable tells such a run from a good one.
struct Result {
    std::string output;  ///< standard output and error, with the line breaks' CRs taken out
    DWORD status = 0;
};

// One program directory for the life of the object; its runs share the files and the player log in
// it. The constructor changes the environment of the test process itself, which the children
// inherit, so of two objects alive at once the later one decides where the log goes.
class Program {
public:
    Program()
    {
        // A copy, so that a test can put its own settings, streams and catalogs beside the
        // executable.
        std::filesystem::copy_file(KAVUNO_EXE, dir_.path() / "kavuno.exe");
        std::filesystem::create_directory(streams());
        // The catalogs follow these; each test chooses its language itself.
        for (const wchar_t* name : {L"LANGUAGE", L"LC_ALL", L"LC_MESSAGES", L"LANG"})
            ::SetEnvironmentVariableW(name, nullptr);
        ::SetEnvironmentVariableW(L"KAVUNO_FAKE_PLAYER_LOG", log().wstring().c_str());
    }

    [[nodiscard]] std::filesystem::path streams() const { return dir_.path() / "streams"; }
    [[nodiscard]] std::filesystem::path log() const { return dir_.path() / "player.log"; }
    [[nodiscard]] const TempDir& dir() const { return dir_; }

    void playlist(std::string_view name, std::string_view content) const
    {
        dir_.write("streams\\" + std::string(name), content);
    }

    void copy_catalogs() const
    {
        std::filesystem::copy(KAVUNO_CATALOGS, dir_.path() / "locale", std::filesystem::copy_options::recursive);
    }

    // Runs kavuno.exe with `args`, gives it `input` and then the end of the input, and collects
    // what it prints until it ends.
    Result run(const std::vector<std::string>& args, std::string_view input) const
    {
        // With no start to wait for, the input is closed as soon as it is written. A player
        // started this way may be stopped before it logs anything, so tests that read the log use
        // steps.
        return run_executable(dir_.path() / "kavuno.exe", args, {{input, 0}});
    }

    // A piece of the input, and how many players must have logged their start before the next
    // piece is given. A player that the next choice stops at once could otherwise be ended
    // before it gets as far as its log.
    struct Step {
        std::string_view input;
        // Counts the starts in the whole log, not those since the step before: after "1" and then
        // "2", the second step asks for 2. With 0 there is no wait.
        std::size_t starts_before_next = 0;
        /// Runs once those starts are there, with the program's process handle.
        std::function<void(HANDLE program)> then = nullptr;
    };

    // Like run, with the input given step by step.
    Result run(const std::vector<std::string>& args, const std::vector<Step>& steps) const
    {
        return run_executable(dir_.path() / "kavuno.exe", args, steps);
    }

    // Like run, with the program started from `executable` (the working directory stays this
    // program directory).
    Result run_executable(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          const std::vector<Step>& steps) const
    {
        std::wstring line;
        append_quoted(line, executable.wstring());
        for (const auto& arg : args)
            append_quoted(line, wide(arg));

        // Both pipes are made inheritable, and the two ends kept here are then taken out again. If
        // the child inherited the write end of its own input, closing it here would not bring that
        // input to its end.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
        EXPECT_TRUE(::CreatePipe(&in_read, &in_write, &inherit, 0));
        EXPECT_TRUE(::CreatePipe(&out_read, &out_write, &inherit, 0));
        ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // The three handles below count only with this flag.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in_read;
        startup.hStdOutput = out_write;
        startup.hStdError = out_write;
        PROCESS_INFORMATION info{};
        // The system may write into the command line, so it gets the string's own buffer. With no
        // application name, the first quoted argument names the program; with no environment
        // block, the child takes over this process's variables. The child's pipe ends are closed
        // here right afterwards, as an open out_write would keep the reader from seeing the end of
        // the output.
        BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir_.path().wstring().c_str(), &startup, &info);
        ::CloseHandle(in_read);
        ::CloseHandle(out_write);
        Result result;
        if (!started) {
            ADD_FAILURE() << "kavuno.exe did not start: " << ::GetLastError();
            ::CloseHandle(in_write);
            ::CloseHandle(out_read);
            return result;
        }
        ::CloseHandle(info.hThread);

        std::string raw;
        // Reads on a thread of its own while the input is written. Otherwise a program blocked on
        // a full output pipe would stop taking input, and both sides would wait for each other.
        // The text in raw is not touched elsewhere until the join.
        std::thread reader([&] {
            char chunk[4096];
            DWORD got = 0;
            // ReadFile fails once the last write end of the pipe is closed, which ends the loop.
            while (::ReadFile(out_read, chunk, sizeof chunk, &got, nullptr) && got > 0)
                raw.append(chunk, got);
        });
        for (const Step& step : steps) {
            DWORD written = 0;
            // An empty piece writes nothing but still waits for its starts, as a test of autoplay
            // needs.
            if (!step.input.empty())
                ::WriteFile(in_write, step.input.data(), static_cast<DWORD>(step.input.size()), &written, nullptr);
            // The wait comes before the callback, which can then rely on the player being in the
            // log. The next piece is not sent until the callback has returned.
            if (!wait_for_starts(info.hProcess, step.starts_before_next))
                ADD_FAILURE() << "no " << step.starts_before_next << " player starts after \"" << step.input << '"';
            if (step.then)
                step.then(info.hProcess);
        }
        ::CloseHandle(in_write);

        // A program that hangs is ended with status 99 after a minute, so that the output pipe
        // closes and the join below can return.
        if (::WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "kavuno.exe did not end";
            ::TerminateProcess(info.hProcess, 99);
        }
        ::GetExitCodeProcess(info.hProcess, &result.status);
        ::CloseHandle(info.hProcess);
        reader.join();
        ::CloseHandle(out_read);
        // Takes out all CRs, not only those before a line feed, so a stray one in the output goes
        // unnoticed.
        for (char c : raw)
            if (c != '\r')
                result.output += c;
        return result;
    }

private:
    // Waits until the player log has `count` starts, or the program has ended; false if neither
    // happens within 30 s.
    [[nodiscard]] bool wait_for_starts(HANDLE program, std::size_t count) const
    {
        for (int tries = 0; tries < 3000; ++tries) {
            // A count of 0 is answered before the log is read, so no log has to exist yet.
            if (count == 0 || read_player_log(log()).starts.size() >= count)
                return true;
            // The wait for the program is also the pause between two looks: 3000 times 10 ms make
            // the 30 s. Once the program has ended the log is read again, since a start may have
            // been written after the look above.
            if (::WaitForSingleObject(program, 10) == WAIT_OBJECT_0)
                return read_player_log(log()).starts.size() >= count;
        }
        return false;
    }

    TempDir dir_;
};

// Gives the menu as one piece of text, from the title to the exit line. Finding it in the output
// proves the order and the numbers, and that no other entry stands in between.
std::string menu(const std::vector<std::string>& names)
{
    std::string text = std::string(title_line) + "\n\nAvailable streams:\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += std::to_string(i + 1) + ". " + names[i] + "\n";
    return text + "0. Exit\n";
}

TEST(WindowsEndToEnd, MenuListsNamesInAnyScriptSortedInSmallLetters)
{
    Program program;
    std::string directory = utf8_text(program.dir().path()) + "\\Sender ü";
    std::filesystem::create_directory(utf8_path(directory));
    // Written out of order on purpose. The digits sort first, then alpha, beta and gamma compared
    // in small letters; by plain byte values Gamma would come before alpha. The menu drops the
    // leading number and ".m3u", but keeps ".M3U".
    for (const char* name : {"beta.m3u", "01-Café Crème.m3u", "Gamma.M3U", "alpha.m3u", "02-Ελληνικά.m3u"})
        program.dir().write(std::string("Sender ü\\") + name, "http://example.com/\n");

    auto result = program.run({"-d", directory}, "0\n");
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(result.output.find(menu({"Café Crème", "Ελληνικά", "alpha", "beta", "Gamma.M3U"}) +
                                 "Program number (0 to exit): Bye!\n"),
              std::string::npos)
        << result.output;
}

TEST(WindowsEndToEnd, ControlCharactersInNamesAndAddressesAreShownNotSent)
{
    // Windows names cannot hold C0 controls, but DEL and the C1 controls (U+009B, the CSI) they
    // can; the console output is UTF-8 (as UTF-16), whatever the ANSI code page.
    Program program;
    // The literal is split because the 2 would be read into the hex escape before it.
    program.playlist("01-C1 \xC2\x9B"
                     "2J\x7F del.m3u",
                     "http://example.com/c1\x1b[5m\n");
    auto result = program.run({"--debug", "-p", FAKE_PLAYER}, {{"1\n", 1}, {"0\n"}});
    EXPECT_EQ(result.status, 0u);
    // The two UTF-8 bytes of U+009B are shown as an escape each, and DEL as one; the "2J" after
    // the control is plain text and stays.
    const std::string name = "C1 \\xC2\\x9B2J\\x7F del";
    EXPECT_NE(result.output.find(menu({name})), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Now playing: " + name + "\nCommand: " + std::string(FAKE_PLAYER) +
                                 " --no-terminal http://example.com/c1\\e[5m\n"),
              std::string::npos)
        << result.output;
    // The escaped forms above could be there along with the raw ones, so the raw bytes are
    // searched for as well.
    EXPECT_EQ(result.output.find("\x1b"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("\xC2\x9B"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("\x7F"), std::string::npos) << result.output;
    auto starts = read_player_log(program.log()).starts;
    ASSERT_EQ(starts.size(), 1u);
    // Escaping is for display only: the player gets the address with its real ESC character.
    EXPECT_EQ(starts[0].args, (std::vector<std::string>{FAKE_PLAYER, "--no-terminal", "http://example.com/c1\x1b[5m"}));
}

TEST(WindowsEndToEnd, ChoicesStartAndSwitchThePlayerAndZeroStopsIt)
{
    Program program;
    // The address follows two lines that begin with # and has blanks on both sides; the player has
    // to get it without them.
    program.playlist("01-Café.m3u", "#EXTM3U\r\n#EXTINF:-1,x\r\n  http://example.com/cafe  \r\n");
    program.playlist("02-Jazz.m3u", "http://example.com/jazz\n");
    // A player in a directory whose name needs more than the ANSI code page.
    auto players = program.dir().path() / utf8_path("players ñ 日本");
    std::filesystem::create_directory(players);
    std::filesystem::copy_file(FAKE_PLAYER, players / "fake player.exe");

    const std::string player = utf8_text(players / "fake player.exe");
    // Waiting for the second start before the last piece makes sure that both players reach their
    // log. Then x is no number, 9 is past the two entries, and 0 ends the program.
    auto result = program.run({"-p", player}, {{"1\n", 1}, {"2\n", 2}, {"x\n9\n0\n"}});
    EXPECT_EQ(result.status, 0u);
    const auto& out = result.output;
    auto first = out.find("Now playing: Café\n");
    auto second = out.find("Now playing: Jazz\n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_NE(out.find("\n\aPlease enter a valid number.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n\aInvalid selection.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Bye!\n"), std::string::npos) << out;
    // The player's own output and errors go to the null device.
    EXPECT_EQ(out.find("fake player"), std::string::npos) << out;

    auto starts = read_player_log(program.log()).starts;
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].args, (std::vector<std::string>{player, "--no-terminal", "http://example.com/cafe"}));
    EXPECT_EQ(starts[1].args, (std::vector<std::string>{player, "--no-terminal", "http://example.com/jazz"}));
    for (const auto& start : starts)
        EXPECT_TRUE(windows_testing::process_ended(start.pid)) << start.pid;
}

TEST(WindowsEndToEnd, ACarriageReturnBeforeTheLineFeedBelongsToTheLineBreak)
{
    // Console lines, and the lines of most files, end in CR LF. The CR is no part of the choice:
    // "0" CR LF ends the program as "0" does, also when the CR and the LF come apart; what follows
    // it is never read.
    Program program;
    program.playlist("01-One.m3u", "http://example.com/one\n");
    struct Row {
        const char* name;
        std::vector<Program::Step> steps;
    };
    // Both rows give x, 9, 0 and x again. The first x brings the "valid number" message and 9 the
    // "Invalid selection" one; a second "valid number" message would mean that the x after 0 was
    // read.
    const std::vector<Row> rows{
        {"together", {{"x\r\n9\r\n0\r\nx\n"}}},
        {"apart", {{"x\r"}, {"\n9\r"}, {"\n0\r"}, {"\nx\n"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = program.run({"-p", FAKE_PLAYER}, row.steps);
        EXPECT_EQ(result.status, 0u);
        const auto& out = result.output;
        const std::string not_a_number = "\n\aPlease enter a valid number.\n";
        auto first = out.find(not_a_number);
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(not_a_number, first + 1), std::string::npos) << "read on after 0: " << out;
        EXPECT_NE(out.find("\n\aInvalid selection.\n"), std::string::npos) << out;
        EXPECT_TRUE(out.ends_with("Bye!\n")) << out;
    }
}

// Opens the processes of the fake player's start number `start` (counted from 0) in `log`, while
// they run: the player, its child and its grandchild, once they have logged themselves.
void open_player_tree(const std::filesystem::path& log, std::size_t start, windows_testing::OpenedProcesses& tree)
{
    std::vector<test_support::TreeProcess> members;
    auto logged = windows_testing::wait_for_log(
        log,
        [&](const test_support::PlayerLog& now) {
            // The start may not be logged yet, and reading its entry before that would go past the
            // end of the list.
            if (now.starts.size() <= start)
                return false;
            members = now.tree_of(now.starts[start]);
            return members.size() >= 2;
        },
        60000);
    // A failed ASSERT leaves only this function, not the test that called it, so the callers check
    // the size of the tree again.
    ASSERT_GT(logged.starts.size(), start);
    ASSERT_EQ(members.size(), 2u) << "the player's child and grandchild did not log themselves";
    // Opened before its children, so the player has index 0 in the tree, which the comparison of
    // start times relies on.
    EXPECT_TRUE(tree.open(logged.starts[start].pid)) << logged.starts[start].pid;
    for (const auto& member : members)
        EXPECT_TRUE(tree.open(member.pid)) << member.role << " " << member.pid;
}

TEST(WindowsEndToEnd, AnotherChoiceEndsTheOldPlayerWithItsTreeBeforeTheNewOneStarts)
{
    Program program;
    program.playlist("1-One.m3u", "http://example.com/one#fork\n");
    program.playlist("2-Two.m3u", "http://example.com/two#fork\n");
    windows_testing::OpenedProcesses first;
    windows_testing::OpenedProcesses second;
    // The first tree is opened before "2" is sent, while its processes still run; afterwards it
    // can still be asked when they ended. The second is opened before "0" for the same reason.
    auto result = program.run({"-p", FAKE_PLAYER},
                              {{"1\n", 1, [&](HANDLE) { open_player_tree(program.log(), 0, first); }},
                               {"2\n", 2, [&](HANDLE) { open_player_tree(program.log(), 1, second); }},
                               {"0\n"}});
    EXPECT_EQ(result.status, 0u);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    // The second player started only after the first one and every process it started had ended.
    EXPECT_EQ(first.running(), 0u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        // An end time of 0 would pass the comparison below without proving anything, so it is
        // ruled out first.
        EXPECT_NE(first.end_time(i), 0u);
        EXPECT_LE(first.end_time(i), second.start_time(0));
    }
    // And "0" ended the second one whole.
    EXPECT_EQ(second.running(), 0u);
}

TEST(WindowsEndToEnd, PlayerAndItsTreeEndWhenTheProgramIsKilled)
{
    Program program;
    program.playlist("a.m3u", "http://example.com/a#fork\n");
    windows_testing::OpenedProcesses tree;
    // The tree has to be opened before the kill, because its processes may be gone right after it.
    auto result = program.run({"-p", FAKE_PLAYER}, {{"1\n", 1, [&](HANDLE kavuno) {
                                                         open_player_tree(program.log(), 0, tree);
                                                         ::TerminateProcess(kavuno, 9);
                                                     }}});
    // The 9 comes from TerminateProcess in the callback. A program that ended by itself would give
    // its own status, and one stopped by the time limit in run_executable 99.
    EXPECT_EQ(result.status, 9u);
    ASSERT_EQ(tree.size(), 3u);
    // Nothing stopped them: they end because the program that held their job has gone.
    EXPECT_TRUE(tree.wait_for_all(60000)) << tree.running() << " still running";
}

TEST(WindowsEndToEnd, EndOfInputStopsTheRunningPlayer)
{
    Program program;
    program.playlist("a.m3u", "http://example.com/a\n");
    // No "0" is sent. The input closes once the player's start is logged, and the program has to
    // take that as a wish to exit.
    auto result = program.run({"-p", FAKE_PLAYER}, {{"1\n", 1}});
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(result.output.find("Bye!\n"), std::string::npos) << result.output;
    auto starts = read_player_log(program.log()).starts;
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(windows_testing::process_ended(starts[0].pid));
}

TEST(WindowsEndToEnd, MissingPlayerIsReportedAndTheMenuGoesOn)
{
    Program program;
    program.playlist("a.m3u", "http://example.com/a\n");
    // Given as one piece, since no player start will come that a step could wait for.
    auto result = program.run({"-p", "kavuno-no-such-player"}, "1\n0\n");
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(result.output.find("\aError: The player kavuno-no-such-player cannot be found.\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Bye!\n"), std::string::npos);
}

TEST(WindowsEndToEnd, SettingsFileChoosesPlayerOptionsAutoplayAndDebug)
{
    Program program;
    // The settings file is read in the ANSI code page (1252 here), and its values shown and
    // used as the text they stand for.
    ASSERT_EQ(::GetACP(), 1252u);
    auto players = program.dir().path() / utf8_path("players ñ");
    std::filesystem::create_directory(players);
    std::filesystem::copy_file(FAKE_PLAYER, players / "fake player.exe");
    std::string player = utf8_text(players / "fake player.exe");
    std::string player_in_1252 = in_ansi_code_page(player);
    // E9 is é in code page 1252 but no valid UTF-8 where it stands, so the file cannot pass for
    // UTF-8. The three blanks between the options must not become an empty argument.
    program.dir().write("kavuno.ini",
                        "[Settings]\r\n; Caf\xE9 settings\r\nplayer = " + player_in_1252 +
                            "\r\nplayer_options = --volume=50   --no-video\r\nautoplay = 2\r\n"
                            "debug = yes\r\n");
    program.playlist("1-One.m3u", "http://example.com/one\n");
    program.playlist("2-Two.m3u", "http://example.com/two\n");

    // Autoplay starts entry 2 without input, so the first piece is empty and only waits for that
    // start.
    auto result = program.run({}, {{"", 1}, {"0\n"}});
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(
        result.output.find("Now playing: Two\nCommand: " + player + " --volume=50 --no-video http://example.com/two\n"),
        std::string::npos)
        << result.output;
    auto starts = read_player_log(program.log()).starts;
    ASSERT_EQ(starts.size(), 1u);
    // The options from the file take the place of --no-terminal, which the player gets when none
    // are set.
    EXPECT_EQ(starts[0].args,
              (std::vector<std::string>{player, "--volume=50", "--no-video", "http://example.com/two"}));
    EXPECT_TRUE(windows_testing::process_ended(starts[0].pid));
}

// Key names ignore letter case beyond ASCII, by the same rule as on Linux, also in a file written
// in the ANSI code page.
TEST(WindowsEndToEnd, SettingsKeysIgnoreLetterCaseBeyondAscii)
{
    ASSERT_EQ(::GetACP(), 1252u);
    const std::string player = in_ansi_code_page(FAKE_PLAYER);
    struct Case {
        const char* name;
        std::string settings;
        std::string shown;  // what the output holds
    };
    const Case cases[] = {
        {"a key given twice in other capitals", "[Settings]\r\n\xC9t\xC9 = x\r\n\xE9T\xE9 = y\r\n",
         "Unexpected error while loading config: line 3: duplicate key 'éTé' in section 'Settings'\n"},
        {"a reference in other capitals",
         "[Settings]\r\n\xC9T\xC9 = " + player + "\r\nplayer = %(\xE9t\xE9)s\r\nautoplay = 1\r\n",
         "Now playing: One\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Program program;
        program.dir().write("kavuno.ini", row.settings);
        program.playlist("1-One.m3u", "http://example.com/one\n");
        auto result = program.run({}, "0\n");
        // A settings file that cannot be loaded is reported but does not make the program fail, so
        // both rows expect 0.
        EXPECT_EQ(result.status, 0u);
        EXPECT_NE(result.output.find(row.shown), std::string::npos) << result.output;
    }
}

TEST(WindowsEndToEnd, PlaylistInTheAnsiCodePagePlaysItsAddressAsUtf8)
{
    Program program;
    ASSERT_EQ(::GetACP(), 1252u);
    // In code page 1252 E9 is é, E8 is è and 80 is the euro sign. The address is expected as those
    // characters in UTF-8, not percent-encoded, both on screen and in the player's argument.
    program.playlist("01-Café.m3u",
                     "#EXTM3U\r\n#EXTINF:-1,Caf\xE9 Cr\xE8me\r\n  http://example.com/caf\xE9?\x80  \r\n");
    auto result = program.run({"-p", FAKE_PLAYER, "--debug"}, {{"1\n", 1}, {"0\n"}});
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(result.output.find("Now playing: Café\nCommand: " + std::string(FAKE_PLAYER) +
                                 " --no-terminal http://example.com/café?€\n"),
              std::string::npos)
        << result.output;
    auto starts = read_player_log(program.log()).starts;
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args, (std::vector<std::string>{FAKE_PLAYER, "--no-terminal", "http://example.com/café?€"}));
}

TEST(WindowsEndToEnd, BatchFilePlayerIsRefusedAndRunsNothing)
{
    struct Case {
        const char* name;
        std::string player;  ///< below the program directory
    };
    // Windows ignores letter case in file names and drops dots and spaces at their end, so the
    // last two rows name player.cmd and player.bat after all.
    const Case cases[] = {
        {"bat", "player.bat"},
        {"cmd in capitals", "PLAYER.CMD"},
        {"trailing dots and spaces", "player.bat. ."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Program program;
        // Each would leave a file behind if it ran, and so would the command in the address.
        const std::string script = "@echo ran> \"%~dp0ran.txt\"\r\n";
        program.dir().write("player.bat", script);
        program.dir().write("player.cmd", script);
        // In a command line run by cmd.exe, the quote in this address would close the quoting and
        // the & would begin a command of its own, leaving pwned.txt behind.
        program.playlist("a.m3u", "http://x/\"&echo pwned>pwned.txt&\"\n");
        auto result = program.run({"-p", program.dir().text() + "\\" + row.player}, "1\n0\n");
        EXPECT_EQ(result.status, 0u);
        EXPECT_NE(result.output.find(
                      "\aAn error occurred: a batch file (.bat or .cmd) cannot be started safely as the player\n"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("Bye!\n"), std::string::npos) << result.output;
        EXPECT_FALSE(std::filesystem::exists(program.dir().path() / "ran.txt"));
        EXPECT_FALSE(std::filesystem::exists(program.dir().path() / "pwned.txt"));
        EXPECT_FALSE(std::filesystem::exists(program.streams() / "pwned.txt"));
    }
}

#ifdef KAVUNO_LINKED_EXE
// The build makes the link (Wine cannot): link/kavuno.exe leads to real/kavuno.exe, beside which
// lies a settings file naming the stream directory "linked-streams" (relative to the working
// directory).
TEST(WindowsEndToEnd, ProgramStartedThroughALinkUsesTheDirectoryItLeadsTo)
{
    Program program;
    std::filesystem::create_directory(program.dir().path() / "linked-streams");
    program.dir().write("linked-streams\\a.m3u", "http://example.com/a\n");
    // Starts the linked program instead of the copy in the program directory, which is still the
    // working directory. That is where the relative "linked-streams" has to be found.
    auto result = program.run_executable(KAVUNO_LINKED_EXE, {}, {{"0\n"}});
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(result.output.find(menu({"a"})), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Warning"), std::string::npos) << result.output;
}
#endif

TEST(WindowsEndToEnd, MissingStreamDirectoryIsCreatedFromTheSettings)
{
    Program program;
    // Takes away the directory that the constructor made. It is still empty; remove would throw on
    // one with files in it.
    std::filesystem::remove(program.streams());
    auto result = program.run({}, "");
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(
        result.output.find("Warning: Directory " + utf8_text(program.streams()) + " does not exist. Creating it..."),
        std::string::npos)
        << result.output;
    EXPECT_TRUE(std::filesystem::is_directory(program.streams()));
    EXPECT_NE(result.output.find("\aNo M3U files found in " + utf8_text(program.streams()) + "."), std::string::npos)
        << result.output;
}

TEST(WindowsEndToEnd, StreamDirectoryInTheWayGivesTheReason)
{
    Program program;
    program.dir().write("a-file", "not a directory");
    const std::string file = utf8_text(program.dir().path() / "a-file");
    program.dir().write("kavuno.ini", "[Settings]\ndirectory = " + file + "\n");
    auto result = program.run({}, "");
    EXPECT_EQ(result.status, 0u);
    // This match stops at the colon and leaves the reason for the failed creation open; the check
    // after it asks for the exact words.
    EXPECT_NE(result.output.find("Warning: Directory " + file +
                                 " does not exist. Creating it...\nError: Cannot "
                                 "create directory " +
                                 file + ": "),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\aDirectory does not exist: " + file + ": Not a directory\n"), std::string::npos)
        << result.output;
}

TEST(WindowsEndToEnd, CatalogsBesideTheExecutableTranslate)
{
    Program program;
    program.copy_catalogs();
    // The constructor has cleared the language variables, so this setting alone chooses German.
    program.dir().write("kavuno.ini", "[Settings]\nlanguage = de\n");
    program.playlist("a.m3u", "http://example.com/a\n");
    auto result = program.run({"-p", FAKE_PLAYER}, {{"1\n", 1}, {"0\n"}});
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(result.output.find("Verfügbare Sender:\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Tschüss!\n"), std::string::npos) << result.output;
    auto starts = read_player_log(program.log()).starts;
    ASSERT_EQ(starts.size(), 1u);
    // The chosen language also reaches the player, which logs it.
    EXPECT_EQ(starts[0].lang, "de");
}

TEST(WindowsEndToEnd, CatalogsInAnotherCharacterSetAreShownInUtf8)
{
    struct Case {
        const char* name;
        std::string charset;
        std::string exit;  ///< in the catalog's charset
        std::string bye;
        std::string exit_shown;  ///< in UTF-8
        std::string bye_shown;
    };
    // The catalog texts are bytes in the row's charset, the shown ones UTF-8. DF is ß in Latin-1,
    // while 84, 93 and 80 are the two quotation marks and the euro sign in CP1252; read as Latin-1
    // they would be control characters. In the last row the English texts show that the catalog
    // was not used.
    const Case cases[] = {
        {"Latin-1", "ISO-8859-1",
         "Schlie\xDF"
         "en",
         "Tsch\xFC\xDF!", "Schließen", "Tschüß!"},
        {"the ANSI code page of western Europe", "CP1252",
         "\x84"
         "Ende\x93",
         "\x80 0", "„Ende“", "€ 0"},
        {"UTF-8", "UTF-8", "Schließen", "Tschüß!", "Schließen", "Tschüß!"},
        // No system converts from it: the catalog is passed over.
        {"a charset no system has", "X-NO-SUCH-CHARSET", "Beenden", "Tschau!", "Exit", "Bye!"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Program program;
        std::filesystem::create_directories(program.dir().path() / "locale" / "de" / "LC_MESSAGES");
        // The entry with the empty key is the catalog's header, and its charset tells how the
        // other texts are to be read.
        program.dir().write(
            "locale\\de\\LC_MESSAGES\\kavuno.mo",
            kavuno::test_support::mo_file({{"", "Content-Type: text/plain; charset=" + row.charset + "\n"},
                                           {"Bye!", row.bye},
                                           {"Exit", row.exit}}));
        program.dir().write("kavuno.ini", "[Settings]\nlanguage = de\n");
        program.playlist("a.m3u", "http://example.com/a\n");
        auto result = program.run({"-p", FAKE_PLAYER}, "0\n");
        EXPECT_EQ(result.status, 0u);
        EXPECT_NE(result.output.find("\n0. " + row.exit_shown + "\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(row.bye_shown + "\n"), std::string::npos) << result.output;
    }
}

TEST(WindowsEndToEnd, HelpAndUsageErrorsEndBeforeStartUp)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        DWORD status;
        std::string shown;
    };
    const Case cases[] = {
        {"help", {"-h"}, 0, "KaVuNo - Tobrelune"},
        {"unknown option", {"--nope"}, 2, "usage: kavuno"},
        {"ambiguous prefix", {"--d", "x"}, 2, "usage: kavuno"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Program program;
        // Start-up creates a missing stream directory, as
        // MissingStreamDirectoryIsCreatedFromTheSettings shows. If it is still missing after the
        // run, the program ended before that point.
        std::filesystem::remove(program.streams());
        auto result = program.run(row.args, "");
        EXPECT_EQ(result.status, row.status);
        EXPECT_NE(result.output.find(row.shown), std::string::npos) << result.output;
        EXPECT_FALSE(std::filesystem::exists(program.streams()));
    }
}

}  // namespace
}  // namespace kavuno
