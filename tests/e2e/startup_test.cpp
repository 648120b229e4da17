// The start of a run: a stream directory that is missing or holds no playlists, relative
// directory paths in messages, and autoplay.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

using StartupTest = E2eTest;

// Keeps its defaults when the shell cannot be started. A status of -1 therefore stands for a
// failed popen as well as a failed pclose, and neither passes for the 0 of success.
struct ShellRun {
    int status = -1;  // the raw wait status
    std::string out;  // standard output and error
};

// Runs `command` with /bin/sh, standard error joined to the output.
ShellRun run_shell(const std::string& command)
{
    ShellRun run;
    // The redirection binds to the last command of `command` only. In a line such as `cd ... &&
    // printf ... | unshare ...` it joins the standard error of unshare and of what that starts,
    // which is the part the tests compare.
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    // Reading goes on until fread gives 0, before pclose: a command still writing when the pipe is
    // closed would be ended by SIGPIPE and its status would be wrong.
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, got);
    // pclose waits for the shell and gives the status as waitpid does, so an exit code of 1
    // arrives as 256. Compare it through describe_status, or with 0 alone.
    run.status = ::pclose(pipe);
    return run;
}

// Makes `text` one shell word. Single quotes take everything literally except a single quote, so
// each of those closes the quotes, adds an escaped one and opens them again: it's becomes
// 'it'\''s'. Empty text gives '', still a word of its own.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

TEST_F(StartupTest, WithoutProcTheProgramIsFoundByTheNameItWasStartedBy)
{
    // In a private mount namespace with an empty /proc the system cannot say where the running
    // executable lies. The settings beside it must still be the ones read: never those of the
    // working directory, which here would choose another stream directory.
#ifdef KAVUNO_PROGRAM_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs /proc";
#endif
    // Tries the namespaces out first: -r maps the user to root in a new user namespace, which is
    // what lets an ordinary user mount over /proc in the new mount namespace. Where the system
    // refuses this, the test is skipped rather than failed.
    if (run_shell("unshare -rm true").status != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    sandbox.playlist("01-Right.m3u", "http://example.test/right\n");
    const fs::path work = sandbox.root() / "work";
    sandbox.write_file(work / "streams" / "01-Wrong.m3u", "http://example.test/wrong\n");
    // The decoy: if these settings were read, the menu would list "Wrong" from work/streams
    // instead of "Right".
    sandbox.write_file(work / "kavuno.ini", "[Settings]\ndirectory = " + (work / "streams").string() + "\n");
    struct Row {
        const char* name;
        std::string started_as;  // the name the program is started by
        std::string path;  // PATH
        bool found;
    };
    // The relative path is resolved from `work`, where the shell goes first. The last two rows
    // start by the same name and differ only in whether PATH holds the program's directory. Each
    // PATH keeps /usr/bin and /bin, since bash and mount are looked up there too.
    const std::vector<Row> rows = {
        {"a relative path", "../program/kavuno", "/usr/bin:/bin", true},
        {"a name along PATH", "kavuno", "/usr/bin:" + sandbox.program_dir().string() + ":/bin", true},
        {"a name that leads nowhere", "kavuno", "/usr/bin:/bin", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // bash's exec -a starts the program by the given name from its real file.
        const std::string inner = "mount -t tmpfs none /proc && exec -a " + quoted(row.started_as) + " " +
            quoted(sandbox.executable().string()) + " -p " + quoted(fake_player());
        // `inner` already holds quoted words and is quoted once more as a whole: /bin/sh takes off
        // the outer layer, bash the inner one. The printf answers the menu with 0, so a program
        // that finds its settings leaves by itself.
        auto run = run_shell("cd " + quoted(work.string()) + " && printf '0\\n' | PATH=" + quoted(row.path) +
                             " unshare -rm bash -c " + quoted(inner));
        if (row.found) {
            EXPECT_EQ(describe_status(run.status), "exit 0") << run.out;
            EXPECT_NE(run.out.find("1. Right\n"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("Wrong"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(describe_status(run.status), "exit 1") << run.out;
            // Compared whole, so a menu or a second message would fail the row as well.
            EXPECT_EQ(run.out,
                      "Error: Cannot find the directory of the program (No such file or directory). Start it by its "
                      "full path.\n");
            EXPECT_FALSE(fs::exists(work / "streams" / "01-Right.m3u"));
        }
    }
}

TEST_F(StartupTest, MissingDirectoryEndsBeforeTheMenu)
{
    // A playable list lies in the stream directory used without -d. Falling back to it would show
    // in the output or as a player start.
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    const std::string missing = (sandbox.root() / "missing").string();
    // Autoplay comes after the directory check, so it neither runs nor reports anything.
    for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"-a", "1"}}) {
        SCOPED_TRACE(testing::PrintToString(extra));
        std::vector<std::string> args{"-p", fake_player(), "-d", missing};
        args.insert(args.end(), extra.begin(), extra.end());
        // The input would choose entry 1 and then leave if a menu appeared, so a menu shown by
        // mistake leads to a start that the check after the loop finds.
        Outcome outcome = run_with_input(sandbox, RunOptions(args), "1\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.out, "\aDirectory does not exist: " + missing + "\n");
        EXPECT_EQ(outcome.err, "");
        // The program must only report the directory, not create it.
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
    // Each part is 200 characters, within the 255 bytes Linux file systems commonly allow a name,
    // so only the whole length can be refused: the loop stops at 5000 or more, above Linux's limit
    // of 4096. `long_name` is the opposite case, a single part of 300.
    std::string long_path = sandbox.root().string();
    while (long_path.size() < 5000)
        long_path += "/" + std::string(200, 'd');
    struct Row {
        const char* name;
        std::string directory;
        std::string reason;  // after the message; empty when nothing is there
    };
    // Only a path with nothing there is reported without a reason; the other rows expect the
    // system's error text after the directory.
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
    // Near misses of the .m3u ending: a longer extension, another one after it, a bare ".m3u" with
    // no name before it, and "m3u" without a dot. Every file holds a usable address, so only its
    // name can keep it out.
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
    // A failed choice prints two messages. The second has no newline here because it is used
    // twice: printed once on its own line, then passed to screen() as the text beneath the redrawn
    // menu.
    const std::string no_stream = "\aNo valid stream in file lists/01-Bare.m3u.\n";
    const std::string stays = "\aNo valid stream URL found in lists/01-Bare.m3u.";
    const std::string dot_stays = "\aNo valid stream URL found in ./lists/01-Bare.m3u.";
    // The directory must appear in messages just as it was given: "./lists" keeps its "./" and
    // nothing is made absolute. In the last two rows, 1 chooses the entry without an address and 0
    // leaves from the second menu.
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

// Three playable lists, without -d, so that menu numbers 1 to 3 are valid. The second has an
// #EXTM3U line before its address, which must not reach the player as the address.
class AutoplayTest : public E2eTest {
protected:
    void SetUp() override
    {
        sandbox.playlist("01-First.m3u", "http://example.test/first\n");
        sandbox.playlist("02-Second.m3u", "#EXTM3U\nhttp://example.test/second\n");
        sandbox.playlist("03-Third.m3u", "http://example.test/third\n");
    }

    // The menu's names in order, as screen() takes them. Keep them in step with SetUp: the number
    // prefix and the extension are dropped, so 02-Second.m3u is entry 2, "Second".
    const std::vector<std::string> names{"First", "Second", "Third"};
};

TEST_F(AutoplayTest, PlaysTheNumberedEntryBeforeTheFirstMenu)
{
    struct Row {
        std::string number;
        std::string name;
        std::string address;
    };
    // Blanks around the number and a leading plus are accepted. A row beginning with "--" is
    // passed as one whole argument; the others follow -a.
    const std::vector<Row> rows{
        {"1", "First", "http://example.test/first"},
        {" 2 ", "Second", "http://example.test/second"},
        {"+3", "Third", "http://example.test/third"},
        {"--autoplay=2", "Second", "http://example.test/second"},
    };
    // The sandbox's record of starts grows over all rows, so the count is carried along: the third
    // row waits for three starts and looks at the last.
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
        // Leaving the menu must also end the player that autoplay started, which the last check of
        // the row confirms by its pid.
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
    // Whole numbers outside 1 to 3 are "invalid", even one of 26 digits that fits no 64-bit
    // integer; text that is no whole number gets the other wording. Both quote the argument
    // untrimmed, so " 7 " leaves two spaces before the 7 and one after.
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
        // The message is printed once before the menu and again beneath it; for the empty argument
        // both are absent.
        const std::string printed = row.message.empty() ? "" : row.message + "\n";
        EXPECT_EQ(outcome.out, printed + screen(names, row.message) + "[clear]\nBye!\n");
    }
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(AutoplayTest, EntryWithoutAddressGivesBothMessages)
{
    // Replaces the fixture's second list with one holding only comment lines, so the menu still
    // shows all three names.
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
    // Autoplay reports first, without the bell, and the usual check for playlists then ends the
    // program. The 1 in the input is never answered by a menu.
    Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player(), "-a", "1"}), "1\n0\n");
    EXPECT_EQ(outcome.status, "exit 0");
    EXPECT_EQ(outcome.out,
              "No M3U files found for autoplay.\n\aNo M3U files found in " + sandbox.streams().string() + ".\n");
    EXPECT_TRUE(sandbox.starts().empty());
}

}  // namespace
}  // namespace kavuno::e2e
