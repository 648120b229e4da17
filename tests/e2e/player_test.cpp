// Choosing streams: the player's command line and environment, the announcement, switching from
// one player to the next, and the messages of a player that cannot be started.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "proc_files.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

using PlayerTest = E2eTest;

// Signal n sits at bit n - 1 in the masks that /proc shows, so SIGINT (2) gives 0x2 and SIGTERM
// (15) gives 0x4000. The 64-bit type leaves room for signal 64 at bit 63. The argument must be at
// least 1, since a shift by -1 is undefined.
std::uint64_t bit(int signum)
{
    return std::uint64_t{1} << (signum - 1);
}

// Waits (bounded) until the process is stopped by a signal; its state in /proc shows it. False
// at the deadline or once the process has gone.
bool wait_stopped(pid_t pid)
{
    // The steady clock keeps the bound valid even if the system time is changed while the test
    // runs.
    const auto until = std::chrono::steady_clock::now() + default_deadline;
    while (std::chrono::steady_clock::now() < until) {
        // The state is read afresh on each turn. An empty result ends the wait at once, since a
        // process that has gone can no longer be stopped.
        auto stat = proc_stat(pid);
        if (!stat)
            return false;
        // Capital T is the state of a process stopped by a signal such as SIGSTOP; a stop under a
        // tracer shows as a small t and is not accepted here.
        if (stat->state == 'T')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return false;
}

TEST_F(PlayerTest, ChoosingAStreamStartsThePlayerAndAnnouncesIt)
{
    // The playlist has CRLF line ends, blanks and tabs around the address, and a second address
    // after it. The arguments checked below show that the address must arrive trimmed and that
    // only the first one is used.
    sandbox.playlist(
        "01-Alpha.m3u",
        "#EXTM3U\r\n#EXTINF:-1,Alpha\r\n  \thttp://example.test/alpha \t\r\nhttp://example.test/later\r\n");
    sandbox.playlist("02-Beta.m3u", "http://example.test/beta\n");
    const std::vector<std::string> names{"Alpha", "Beta"};

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_EQ(program.expect(prompt), screen(names));
    program.send_line("1");
    // Announced at once, then beneath the next menu.
    ASSERT_EQ(program.expect(prompt), "Now playing: Alpha\n" + screen(names, "Now playing: Alpha"));

    // The prompt comes from the program and the start is logged by the player, a separate process,
    // so seeing the menu does not prove that the log line exists yet. Hence the wait, and the size
    // check before starts[0] is read.
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    // Comparing the whole vector also rules out extra arguments: the path given with -p, the
    // option, and one address.
    EXPECT_EQ(starts[0].args, (std::vector<std::string>{fake_player(), "--no-terminal", "http://example.test/alpha"}));

    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    // Only what follows the last matched prompt is compared here, so nothing but the farewell may
    // be printed on the way out.
    EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
    EXPECT_TRUE(sandbox.terminated(starts[0].pid)) << "the player did not get SIGTERM";
    // The player's own output and errors go nowhere near the terminal.
    EXPECT_EQ(program.output().find("fake player"), std::string::npos) << program.output();
}

TEST_F(PlayerTest, DebugAddsTheCommandLine)
{
    sandbox.playlist("01-Alpha.m3u", "http://example.test/alpha\n");
    // The announcement spans two lines in debug mode. It is expected whole in both places: once
    // right after the choice, and again as the status beneath the redrawn menu.
    const std::string announcement =
        "Now playing: Alpha\nCommand: " + fake_player() + " --no-terminal http://example.test/alpha";

    Program program(sandbox, RunOptions({"--debug", "-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    EXPECT_EQ(program.expect(prompt), announcement + "\n" + screen({"Alpha"}, announcement));
    program.send_line("0");
    ASSERT_TRUE(program.wait_exit());
    EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
}

// Players take addresses of many schemes besides streams, some of which write files: mpv, given
// this one as an argument, writes ametadata's output to a file named by the playlist.
TEST_F(PlayerTest, OnlyStreamAddressesReachThePlayer)
{
    // This line is the sole content of the first playlist, so that playlist has no usable address.
    // In the second it stands before a good address, which must still be found.
    const std::string filter = "av://lavfi:sine=d=0.1,ametadata=mode=add:key=x'\\;touch PWNED\\;'y:value=1,"
                               "ametadata=mode=print:file=.bashrc";
    const std::string evil = sandbox.playlist("01-Evil.m3u", filter + "\n").string();
    sandbox.playlist("02-Mixed.m3u",
                     "#EXTM3U\n" + filter + "\n--script=x.lua\n\\\\host\\x.mp3\nhttp://example.test/ok\n");
    std::string crowded = "\x1b]0;title\x07\x1b[31m://x\n";
    for (int i = 0; i < 11; ++i)
        crowded += "ytdl://x\n";
    sandbox.playlist("03-Crowded.m3u", crowded + "http://example.test/crowded\n");
    const std::vector<std::string> names{"Evil", "Mixed", "Crowded"};

    // With --debug, the lines passed over are told beneath the message that follows.
    Program program(sandbox, RunOptions({"--debug", "-a", "1", "-p", fake_player()}));
    const std::string av = "\nSkipped a line beginning with \"av://\": not the address of a stream.";
    // The autoplay of entry 1 fails before any menu is drawn, so its message comes ahead of the
    // first screen and is then kept as that screen's status. The line about the file is printed
    // just once and is not part of the status.
    const std::string autoplay_failed = "\aAutoplay failed: No valid stream URL found in " + evil + "." + av;
    EXPECT_EQ(program.expect(prompt),
              "\aNo valid stream in file " + evil + ".\n" + autoplay_failed + "\n" + screen(names, autoplay_failed));

    program.send_line("1");
    // Choosing the same entry by hand gives the same message without the autoplay prefix.
    const std::string failed = "\aNo valid stream URL found in " + evil + "." + av;
    EXPECT_EQ(program.expect(prompt),
              "\aNo valid stream in file " + evil + ".\n" + failed + "\n" + screen(names, failed));

    program.send_line("2");
    // The notes follow the order of the lines in the file, and the #EXTM3U header gets none. The
    // address that was accepted is the fourth line after that header.
    std::string announcement = "Now playing: Mixed\nCommand: " + fake_player() +
        " --no-terminal http://example.test/ok" + av +
        "\nSkipped a line beginning with \"-\": the player would take it as an option." +
        "\nSkipped a line beginning with \"\\\\\": a network or device path.";
    EXPECT_EQ(program.expect(prompt), announcement + "\n" + screen(names, announcement));
    // Two attempts at the first playlist came before this, yet one start is expected: the refused
    // entry must not have launched a player. That also makes starts[0] below the second playlist's
    // player.
    ASSERT_EQ(sandbox.wait_for_starts(1).size(), 1U);

    // Control characters are never sent raw; past ten notes, the rest are counted.
    program.send_line("3");
    announcement = "Now playing: Crowded\nCommand: " + fake_player() + " --no-terminal http://example.test/crowded" +
        "\nSkipped a line beginning with \"?]0;title??[31m://\": not the address of a stream.";
    // One note for the escape sequence line and nine here make ten. Of the twelve refused lines,
    // two remain for the closing count.
    for (int i = 0; i < 9; ++i)
        announcement += "\nSkipped a line beginning with \"ytdl://\": not the address of a stream.";
    announcement += "\nSkipped 2 more lines.";
    EXPECT_EQ(program.expect(prompt), announcement + "\n" + screen(names, announcement));
    auto starts = sandbox.wait_for_starts(2);
    ASSERT_EQ(starts.size(), 2U);
    EXPECT_EQ(starts[0].args.back(), "http://example.test/ok");
    EXPECT_EQ(starts[1].args.back(), "http://example.test/crowded");
    program.send_line("0");
    ASSERT_TRUE(program.wait_exit());
    // The log is read again after the program has ended, so a late third start would be caught
    // too.
    EXPECT_EQ(sandbox.starts().size(), 2U) << "a refused address reached the player";
}

TEST_F(PlayerTest, DebugNotesStopAtTenAndLeaveOutFilesThatAreNotText)
{
    const std::string note = "\nSkipped a line beginning with \"ytdl://\": not the address of a stream.";
    auto repeated = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i)
            all += text;
        return all;
    };
    // The content goes after an #EXTM3U header, and each row's playlist has no usable address, so
    // the same failure message is expected with varying notes.
    struct Row {
        std::string content;
        std::string notes;  // beneath the message
    };
    const std::vector<Row> rows = {
        {"", ""},
        {"av://x\n", "\nSkipped a line beginning with \"av://\": not the address of a stream."},
        {repeated("ytdl://x\n", 10), repeated(note, 10)},
        {repeated("ytdl://x\n", 11), repeated(note, 11)},
        {repeated("ytdl://x\n", 12), repeated(note, 10) + "\nSkipped 2 more lines."},
        {repeated("ytdl://x\n", 13), repeated(note, 10) + "\nSkipped 3 more lines."},
        {"av://x\n#\xFF\n", ""},  // not text after all: an error, and no notes
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content.substr(0, 40));
        const std::string path = sandbox.playlist("01-Many.m3u", "#EXTM3U\n" + row.content).string();
        // The input chooses the only entry and then leaves, so each row is a complete run of the
        // program.
        Outcome outcome = run_with_input(sandbox, RunOptions({"--debug", "-p", fake_player()}), "1\n0\n");
        const std::string stays = "\aNo valid stream URL found in " + path + "." + row.notes;
        // The text is searched for, not compared whole, because the output also holds the first
        // menu and the farewell. The newline in front pins the message to the start of a line, and
        // the screen right behind it proves that no further note follows.
        EXPECT_NE(outcome.out.find("\n" + stays + "\n" + screen({"Many"}, stays)), std::string::npos) << outcome.out;
    }
    EXPECT_TRUE(sandbox.starts().empty());
}

TEST_F(PlayerTest, EmptyDisplayNameAnnouncesPlaying)
{
    // Nothing stands between the number prefix and the extension, so the name shown in the menu is
    // empty and the announcement needs a wording without a name.
    sandbox.playlist("01-.m3u", "http://example.test/nameless\n");

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_EQ(program.expect(prompt), screen({""}));
    program.send_line("1");
    EXPECT_EQ(program.expect(prompt), "Playing...\n" + screen({""}, "Playing..."));
    EXPECT_EQ(sandbox.wait_for_starts(1).size(), 1U);
    program.send_line("0");
    ASSERT_TRUE(program.wait_exit());
}

TEST_F(PlayerTest, SwitchingStopsTheOldPlayerBeforeAnnouncingTheNew)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    sandbox.playlist("02-Two.m3u", "http://example.test/two\n");
    const std::vector<std::string> names{"One", "Two"};

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    ASSERT_TRUE(program.expect(prompt));
    // The first player must have logged its start before the switch. Otherwise it could be stopped
    // before it wrote anything, and the three events counted below would not be there.
    auto first = sandbox.wait_for_starts(1);
    ASSERT_EQ(first.size(), 1U);

    program.send_line("2");
    // Matching stops at the announcement instead of running on to the prompt, so the next check
    // looks at the log as close to that moment as possible.
    ASSERT_TRUE(program.expect("Now playing: Two\n"));
    // The old player logs its SIGTERM before it ends, and it must have ended before this line.
    EXPECT_TRUE(sandbox.terminated(first[0].pid)) << "announced before the old player was stopped";
    ASSERT_EQ(program.expect(prompt), screen(names, "Now playing: Two"));
    ASSERT_EQ(sandbox.wait_for_starts(2).size(), 2U);

    // The log is shared by both players, so its order tells the order of events: start of the
    // first, its SIGTERM, start of the second. The wait above makes sure that the last of them has
    // been written.
    auto events = sandbox.events();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].kind, PlayerEvent::Kind::start);
    EXPECT_EQ(events[1].kind, PlayerEvent::Kind::term);
    EXPECT_EQ(events[1].pid, first[0].pid);
    EXPECT_EQ(events[2].kind, PlayerEvent::Kind::start);
    EXPECT_NE(events[2].pid, first[0].pid);
    EXPECT_EQ(sandbox.starts().back().args.back(), "http://example.test/two");

    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_TRUE(sandbox.terminated(events[2].pid));
}

TEST_F(PlayerTest, PlayerIgnoringTermIsKilledWhenSwitching)
{
    // The fragment after the # tells the fake player to ignore SIGTERM, so the request alone
    // cannot end it and the program has to go further.
    sandbox.playlist("01-Stubborn.m3u", "http://example.test/stubborn#ignore-term\n");
    sandbox.playlist("02-Next.m3u", "http://example.test/next\n");

    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    ASSERT_TRUE(program.expect(prompt));
    auto first = sandbox.wait_for_starts(1);
    ASSERT_EQ(first.size(), 1U);

    program.send_line("2");
    ASSERT_TRUE(program.expect("Now playing: Next\n"));
    // This asks about the present and grants no extra time: a player that ended only after the
    // announcement must fail the test.
    EXPECT_TRUE(ended_now(first[0].pid)) << "announced while the stubborn player still ran";
    ASSERT_TRUE(program.expect(prompt));
    EXPECT_EQ(sandbox.wait_for_starts(2).size(), 2U);

    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
}

TEST_F(PlayerTest, PlayerThatCannotBeFoundLeavesTheMenuWorking)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    // The script itself is valid; only the execute permission is missing. Replacing the mode with
    // read and write leaves no execute bit at all, so even root is refused.
    const std::string not_executable = sandbox.write_file("plain-file", "#!/bin/sh\nexit 0\n").string();
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // A file the system cannot run by itself: no shell may run it in its place.
    const std::string no_interpreter = sandbox.write_file("no-interpreter", "touch ran\n").string();
    fs::permissions(no_interpreter, fs::perms::owner_all, fs::perm_options::replace);

    struct Row {
        std::string name;
        std::string player;
        std::string message;
    };
    // The first two rows cover a player that does not exist, by path and by name, and get a
    // wording of their own. In the last two the file exists but cannot be run, and the system's
    // error text is passed on.
    const std::vector<Row> rows{
        {"missing absolute path", "/nonexistent/player", "\aError: The player /nonexistent/player cannot be found."},
        {"name not on PATH", "kavuno-no-such-player", "\aError: The player kavuno-no-such-player cannot be found."},
        {"file without execute permission", not_executable, "\aAn error occurred: Permission denied"},
        {"file without a #! line", no_interpreter, "\aAn error occurred: Exec format error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Program program(sandbox, RunOptions({"-p", row.player}));
        ASSERT_TRUE(program.expect(prompt));
        program.send_line("1");
        // The announcement comes first; the error replaces it on the status line.
        EXPECT_EQ(program.expect(prompt), "Now playing: One\n" + row.message + "\n" + screen({"One"}, row.message));
        // A second try must give exactly the same output, which shows that the failed start left
        // nothing behind that the next one would try to stop.
        program.send_line("1");
        EXPECT_EQ(program.expect(prompt), "Now playing: One\n" + row.message + "\n" + screen({"One"}, row.message));
        // There is one entry, so 5 is out of range. Its message takes the place of the player's
        // error on the status line.
        program.send_line("5");
        EXPECT_EQ(program.expect(prompt), "\aInvalid selection.\n" + screen({"One"}, "\aInvalid selection."));
        program.send_line("0");
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
        EXPECT_FALSE(fs::exists(sandbox.root() / "ran")) << "the file was run by a shell";
    }
}

TEST_F(PlayerTest, PlayerIsFoundAlongPath)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    // The link gives the fake player a name that can be found only by a search through the
    // sandbox's directory of programs.
    fs::create_symlink(fake_player(), sandbox.bin_dir() / "kavuno-test-player");

    Program program(sandbox, RunOptions({"-p", "kavuno-test-player"}));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    EXPECT_EQ(program.expect(prompt), "Now playing: One\n" + screen({"One"}, "Now playing: One"));
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    // The player's first argument stays the bare name as given with -p, not the path at which it
    // was found.
    EXPECT_EQ(starts[0].args,
              (std::vector<std::string>{"kavuno-test-player", "--no-terminal", "http://example.test/one"}));
    program.send_line("0");
    ASSERT_TRUE(program.wait_exit());
}

TEST_F(PlayerTest, PlayerGetsCleanSignalStateAndTheEnvironment)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");

    // What the program inherits from whoever started it must not reach the player; and the exit
    // signals, even inherited ignored and blocked, still end the program.
    RunOptions options({"-p", fake_player()});
    options.env = {"LANG=C.UTF-8"};
    // Ignored and blocked signals survive an exec, whereas handlers are reset to the default. The
    // program therefore begins with these settings and would pass them on to the player unless it
    // undid them.
    options.ignored_signals = {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGUSR2};
    options.blocked_signals = {SIGINT, SIGTERM, SIGPIPE, SIGUSR1, SIGCHLD, SIGALRM};
    Program program(sandbox, options);
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    ASSERT_TRUE(program.expect(prompt));
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    // A mask must have been logged before its being zero can say anything.
    ASSERT_FALSE(starts[0].blocked.empty());
    EXPECT_EQ(signal_set(starts[0].blocked), 0U) << "SigBlk " << starts[0].blocked;
    const std::uint64_t ignored = signal_set(starts[0].ignored);
    // SIGUSR2 was set to ignored as well but is not in this list, so its state in the player is
    // not judged.
    for (int signum : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) {
        SCOPED_TRACE(signum);
        EXPECT_EQ(ignored & bit(signum), 0U) << "SigIgn " << starts[0].ignored;
    }
    EXPECT_EQ(starts[0].lang, "C.UTF-8");

    // SIGTERM was both ignored and blocked at the launch, so this ends the program only if it has
    // undone both for itself.
    program.signal(SIGTERM);
    auto status = program.wait_exit();
    ASSERT_TRUE(status) << "SIGTERM did not end the program";
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_EQ(program.rest(), "\nExiting...\n");
    EXPECT_TRUE(sandbox.terminated(starts[0].pid));
}

TEST_F(PlayerTest, AStoppedPlayerEndsOnTerminate)
{
    // A player stopped with SIGSTOP acts on SIGTERM only once it runs again: the program wakes it,
    // so it ends on the request (its term line) instead of being killed after the grace period.
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    sandbox.playlist("02-Two.m3u", "http://example.test/two\n");
    enum class How { switching, zero, sigterm };
    struct Row {
        const char* name;
        How how;
    };
    const Row rows[] = {
        {"switching to another stream", How::switching},
        {"the choice 0", How::zero},
        {"SIGTERM to the program", How::sigterm},
    };
    // The log is kept for all three rows, so the count runs on: the first row waits for start 1
    // and, after its switch, for 2; the second row waits for 3 and the third for 4.
    std::size_t played = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Program program(sandbox, RunOptions({"--debug", "-p", fake_player()}));
        ASSERT_TRUE(program.expect(prompt));
        program.send_line("1");
        ASSERT_TRUE(program.expect(prompt));
        auto starts = sandbox.wait_for_starts(++played);
        ASSERT_EQ(starts.size(), played);
        // The newest start belongs to the program of this row; the earlier entries are players of
        // rows already finished.
        const pid_t player = starts.back().pid;
        ASSERT_EQ(::kill(player, SIGSTOP), 0);
        // kill returns once the signal is sent, not once the player has stopped. Without this wait
        // the player might still be running when the request to end arrives, and the case would
        // not be tested.
        ASSERT_TRUE(wait_stopped(player));

        switch (row.how) {
        case How::switching: program.send_line("2"); break;
        case How::zero: program.send_line("0"); break;
        case How::sigterm: program.signal(SIGTERM); break;
        }
        if (row.how == How::switching) {
            // The switch leaves a second player running, so this row needs its own 0 to end the
            // program. The other two rows have already asked for the end.
            ASSERT_TRUE(program.expect("Now playing: Two"));
            ASSERT_EQ(sandbox.wait_for_starts(++played).size(), played);
            program.send_line("0");
        }
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        // A process killed by SIGKILL has no chance to log anything, so the term line is the proof
        // that the player was woken and acted on the request.
        EXPECT_TRUE(sandbox.terminated(player)) << "the stopped player was killed, not ended by SIGTERM";
        EXPECT_TRUE(player_gone(player));
        EXPECT_EQ(program.output().find("Error stopping player"), std::string::npos) << program.output();
    }
}

TEST_F(PlayerTest, PlayerThatEndsByItselfCausesNoMessage)
{
    // The fragment makes the fake player end by itself, without any signal from the program.
    sandbox.playlist("01-Brief.m3u", "http://example.test/brief#exit\n");
    sandbox.playlist("02-Long.m3u", "http://example.test/long\n");
    const std::vector<std::string> names{"Brief", "Long"};
    const std::string brief =
        "Now playing: Brief\nCommand: " + fake_player() + " --no-terminal http://example.test/brief#exit";

    Program program(sandbox, RunOptions({"--debug", "-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    ASSERT_EQ(program.expect(prompt), brief + "\n" + screen(names, brief));
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    // The player must really have ended before the next choice; otherwise this would be an
    // ordinary switch away from a running player.
    ASSERT_TRUE(wait_ended(starts[0].pid));

    // Neither the next start nor the ending stumbles over the ended player.
    program.send_line("2");
    const std::string next = "Now playing: Long\nCommand: " + fake_player() + " --no-terminal http://example.test/long";
    // The comparison is exact and debug mode is on, so a complaint about stopping the ended player
    // would show up here as extra text.
    EXPECT_EQ(program.expect(prompt), next + "\n" + screen(names, next));
    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
}

}  // namespace
}  // namespace kavuno::e2e
