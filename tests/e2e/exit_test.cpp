// The ways the program ends from the menu: the choice 0, the end of input, an interrupt or a
// termination request, and the empty listing that ends it while a player runs.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "proc_files.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

using ExitTest = E2eTest;

// Waits (bounded) until the process holds the FIFO open, that is, waits for its writer or is
// about to. /proc entries vanish and links fail to read while the process works: each look is
// allowed to fail. A process that ends first, or the bound, fails the test.
void wait_until_opening_a_fifo(pid_t pid, const fs::path& fifo)
{
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    const auto until = std::chrono::steady_clock::now() + default_deadline;
    while (std::chrono::steady_clock::now() < until && !ended_now(pid)) {
        std::error_code error;
        for (fs::directory_iterator entry(fds, error), end; !error && entry != end; entry.increment(error)) {
            std::error_code unreadable;
            if (fs::read_symlink(entry->path(), unreadable) == fifo)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    ADD_FAILURE() << "the program never held " << fifo << " open";
}

TEST_F(ExitTest, ZeroWithNothingPlayedStopsNothing)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    Program program(sandbox, RunOptions({"--debug", "-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
}

TEST_F(ExitTest, EndOfInputEndsLikeZero)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    std::size_t played = 0;
    for (Stdio stdio : {Stdio::terminal, Stdio::pipes}) {
        SCOPED_TRACE(stdio == Stdio::terminal ? "end-of-file character on a terminal" : "closed pipe");
        Program program(sandbox, RunOptions({"--debug", "-p", fake_player()}, stdio));
        ASSERT_TRUE(program.expect(prompt));
        program.send_line("1");
        ASSERT_TRUE(program.expect(prompt));
        auto starts = sandbox.wait_for_starts(++played);
        ASSERT_EQ(starts.size(), played);
        const pid_t player = starts.back().pid;
        program.end_input();
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_EQ(program.rest(), "[clear]\nBye!\n");
        EXPECT_TRUE(sandbox.terminated(player)) << "the player did not get SIGTERM";
        EXPECT_TRUE(player_gone(player));
    }
}

TEST_F(ExitTest, ClosedStandardInputEndsLikeZero)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    for (Stdio stdio : {Stdio::terminal, Stdio::pipes}) {
        SCOPED_TRACE(stdio == Stdio::terminal ? "terminal" : "pipes");
        RunOptions options({"-p", fake_player()}, stdio);
        options.close_stdin = true;
        Program program(sandbox, options);
        auto status = program.wait_exit();
        ASSERT_TRUE(status) << program.output();
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_TRUE(program.output().ends_with(std::string(prompt) + "[clear]\nBye!\n")) << program.output();
    }
}

TEST_F(ExitTest, SignalEndsTheProgramWhileAPlaylistKeepsItWaiting)
{
    // Reading a FIFO waits until a writer comes, and then for each piece it writes; the signal
    // must still take over, at once, and it is no failure of the file.
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    const fs::path fifo = sandbox.streams() / "02-Pipe.m3u";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (bool writer_came : {false, true}) {
        SCOPED_TRACE(writer_came ? "a writer wrote a comment and keeps the FIFO open" : "no writer yet");
        Program program(sandbox, RunOptions({"-p", fake_player()}));
        ASSERT_TRUE(program.expect(prompt));
        program.send_line("1");
        ASSERT_TRUE(program.expect(prompt));
        auto starts = sandbox.wait_for_starts(1);
        ASSERT_FALSE(starts.empty());
        const pid_t player = starts.back().pid;
        program.send_line("2");
        wait_until_opening_a_fifo(program.pid(), fifo);
        int writer = -1;
        if (writer_came) {
            // The program holds the FIFO open for reading, so this open does not wait.
            writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, "#EXTM3U\n", 8), 8);
        }
        EXPECT_FALSE(program.expect(prompt, std::chrono::milliseconds{100})) << "the read should wait";
        program.signal(SIGTERM);
        auto before = program.expect("\nExiting...\n");
        ASSERT_TRUE(before);
        EXPECT_EQ(*before, "\nExiting...\n");
        auto status = program.wait_exit();
        if (writer >= 0)
            ::close(writer);
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_TRUE(sandbox.terminated(player));
        EXPECT_TRUE(player_gone(player));
    }
}

TEST_F(ExitTest, InputEndingWithoutNewlineIsStillAChoice)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    Program program(sandbox, RunOptions({"-p", fake_player()}, Stdio::pipes));
    ASSERT_TRUE(program.expect(prompt));
    program.send("7");
    program.end_input();
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_EQ(program.rest(), "\aInvalid selection.\n" + screen({"One"}, "\aInvalid selection.") + "[clear]\nBye!\n");
}

TEST_F(ExitTest, ExitSignalsPrintExitingAndStopThePlayer)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    enum class How { terminal_interrupt, sigint, sigterm, sighup };
    struct Row {
        const char* name;
        How how;
        bool playing;
    };
    const Row rows[] = {
        {"Ctrl-C at the prompt while playing", How::terminal_interrupt, true},
        {"SIGINT while playing", How::sigint, true},
        {"SIGTERM while playing", How::sigterm, true},
        {"SIGHUP while playing", How::sighup, true},
        {"Ctrl-C at the prompt, nothing played", How::terminal_interrupt, false},
        {"SIGTERM, nothing played", How::sigterm, false},
        {"SIGHUP, nothing played", How::sighup, false},
    };
    std::size_t played = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Debug mode, so that any failure while stopping would show.
        Program program(sandbox, RunOptions({"--debug", "-p", fake_player()}));
        ASSERT_TRUE(program.expect(prompt));
        pid_t player = 0;
        if (row.playing) {
            program.send_line("1");
            ASSERT_TRUE(program.expect(prompt));
            auto starts = sandbox.wait_for_starts(++played);
            ASSERT_EQ(starts.size(), played);
            player = starts.back().pid;
        }
        switch (row.how) {
        case How::terminal_interrupt: program.send("\x03"); break;
        case How::sigint: program.signal(SIGINT); break;
        case How::sigterm: program.signal(SIGTERM); break;
        case How::sighup: program.signal(SIGHUP); break;
        }
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        // "Exiting..." starts on a line of its own after the prompt.
        EXPECT_EQ(program.rest(), "\nExiting...\n");
        if (player != 0) {
            // A terminal interrupt reaches the player too; a signal sent to the program alone
            // reaches the player only through the program.
            if (row.how != How::terminal_interrupt) {
                EXPECT_TRUE(sandbox.terminated(player)) << "the player did not get SIGTERM";
            }
            EXPECT_TRUE(player_gone(player));
        }
    }
}

TEST_F(ExitTest, AHangUpIgnoredFromTheStartLeavesTheProgramAndItsPlayerPlaying)
{
    // Started as nohup starts it, with SIGHUP ignored: the program and its player are to outlive
    // the terminal. The hang-up reaches the whole process group, the player too; SIGTERM still
    // ends both as usual.
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    RunOptions options({"--debug", "-a", "1", "-p", fake_player()}, Stdio::pipes);
    options.ignored_signals = {SIGHUP};
    Program program(sandbox, options);
    ASSERT_TRUE(program.expect(prompt));
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    const pid_t player = starts[0].pid;
    ASSERT_FALSE(starts[0].ignored.empty());
    EXPECT_NE(signal_set(starts[0].ignored) & (std::uint64_t{1} << (SIGHUP - 1)), 0U)
        << "the player was started with SIGHUP not ignored: SigIgn " << starts[0].ignored;

    ASSERT_EQ(::kill(-program.pid(), SIGHUP), 0);
    // The hang-up is pending before the next line arrives: had it counted, this would find the
    // program gone.
    program.send_line("x");
    const std::string error = "\aPlease enter a valid number.";
    ASSERT_EQ(program.expect(prompt), error + "\n" + screen({"One"}, error));

    program.signal(SIGTERM);
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_EQ(program.rest(), "\nExiting...\n");
    // Ended by the program's SIGTERM, not by the hang-up before it.
    EXPECT_TRUE(sandbox.terminated(player)) << "the player did not live to get SIGTERM";
    EXPECT_TRUE(player_gone(player));
}

TEST_F(ExitTest, SecondSignalDuringTheGraceStillEndsEverything)
{
    sandbox.playlist("01-Stubborn.m3u", "http://example.test/stubborn#ignore-term\n");
    Program program(sandbox, RunOptions({"-p", fake_player()}));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    ASSERT_TRUE(program.expect(prompt));
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    const pid_t player = starts.back().pid;

    program.signal(SIGTERM);
    ASSERT_TRUE(program.expect("\nExiting...\n"));
    // The player ignores SIGTERM, so the program now sits in its grace period.
    program.signal(SIGTERM);
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_TRUE(player_gone(player));
}

TEST_F(ExitTest, AStreamDirectoryThatGoesAwayEndsTheProgramAndStopsThePlayer)
{
    // A player that ignores SIGTERM: only the program's own stop (its grace, then SIGKILL) ends
    // it, not the SIGTERM that the end of its parent sends it.
    const std::string streams = sandbox.streams().string();
    struct Row {
        const char* name;
        std::function<void()> change;
        std::string said;  // after the invalid choice's message
    };
    const std::vector<Row> rows = {
        {"emptied", [&] { fs::remove(sandbox.streams() / "01-One.m3u"); },
         "\aNo M3U files found in " + streams + ".\n"},
        {"removed", [&] { fs::remove_all(sandbox.streams()); },
         "The entered directory could not be found.\n\aNo M3U files found in " + streams + ".\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directories(sandbox.streams());
        sandbox.playlist("01-One.m3u", "http://example.test/one#ignore-term\n");
        // Pipes: no terminal whose hang-up would end the player when the program leaves.
        Program program(sandbox, RunOptions({"-p", fake_player()}, Stdio::pipes));
        ASSERT_TRUE(program.expect(prompt));
        program.send_line("1");
        ASSERT_TRUE(program.expect(prompt));
        auto starts = sandbox.wait_for_starts(1);
        ASSERT_FALSE(starts.empty());
        const pid_t player = starts.back().pid;

        row.change();
        program.send_line("x");
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_EQ(program.rest(), "\aPlease enter a valid number.\n" + row.said);
        EXPECT_TRUE(ended_now(player)) << "the program ended before its player";
        EXPECT_TRUE(player_gone(player));
        std::ofstream(sandbox.player_log(), std::ios::trunc).close();
    }
}

TEST_F(ExitTest, OneSignalEndsTheProgramWhileItsOutputTakesNothing)
{
    // The menu of many playlists does not fit into a pipe that nobody reads, nor onto a terminal
    // whose output was stopped with Ctrl-S: the program waits for its output. One exit signal
    // must still end it and its player, whatever the output does.
    for (int i = 1; i <= 20000; ++i)
        sandbox.playlist("Station number " + std::to_string(i) + ".m3u", "http://example.test/station\n");
    for (Stdio stdio : {Stdio::pipes, Stdio::terminal}) {
        SCOPED_TRACE(stdio == Stdio::pipes ? "a pipe that nobody reads" : "a terminal stopped with Ctrl-S");
        std::ofstream(sandbox.player_log(), std::ios::trunc).close();
        Program program(sandbox, RunOptions({"-a", "1", "-p", fake_player()}, stdio));
        program.stall_output();
        auto starts = sandbox.wait_for_starts(1);
        ASSERT_EQ(starts.size(), 1U);
        if (stdio == Stdio::terminal)
            program.send("\x13");  // XOFF: the terminal takes nothing more
        // The menu follows the start; whether the signal finds the program writing it or still
        // before, one signal is all it takes.
        program.signal(SIGTERM);
        auto status = program.wait_exit();
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_TRUE(sandbox.terminated(starts[0].pid));
        EXPECT_TRUE(player_gone(starts[0].pid));
    }
}

TEST_F(ExitTest, FewDescriptorsAreAFailureToReportNeverAnAbortNorAPlayerLeftBehind)
{
    // With a low limit of open descriptors every step that needs one can fail: watching for exit
    // signals, listing the directory, starting or stopping a player. Each is reported like any
    // other failure of its kind; the program never aborts and never leaves a player behind.
#ifdef KAVUNO_PROGRAM_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    sandbox.playlist("02-Two.m3u", "http://example.test/two\n");
    const std::string streams = sandbox.streams().string();
    for (int limit = 4; limit <= 9; ++limit) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " descriptors");
        RunOptions options({"-p", fake_player()});
        options.open_files_limit = limit;
        Outcome outcome = run_with_input(sandbox, options, "1\n2\n0\n");
        if (outcome.status == "exit 1") {
            EXPECT_EQ(outcome.out, "Error: Cannot watch for exit signals (Too many open files).\n");
        } else {
            EXPECT_EQ(outcome.status, "exit 0") << outcome.out;
            // A listing that fails says why: it is no empty directory.
            EXPECT_EQ(outcome.out.find("No M3U files found"), std::string::npos) << outcome.out;
            const bool listed = outcome.out.find("Cannot list the directory " + streams + ": Too many open files\n") !=
                std::string::npos;
            EXPECT_TRUE(listed || outcome.out.ends_with("Bye!\n")) << outcome.out;
        }
        // (The shell that clears the screen may complain of the limit on standard error.)
        for (const auto& start : sandbox.starts())
            EXPECT_TRUE(player_gone(start.pid));
        std::ofstream(sandbox.player_log(), std::ios::trunc).close();
    }
    // The lowest limits fail at start-up or at the first listing; with a few more the program
    // plays, switches and ends as usual.
    RunOptions options({"-p", fake_player()});
    options.open_files_limit = 4;
    EXPECT_EQ(run_with_input(sandbox, options, "0\n").status, "exit 1");
    options.open_files_limit = 9;
    Outcome full = run_with_input(sandbox, options, "1\n2\n0\n");
    EXPECT_TRUE(full.out.ends_with("Bye!\n")) << full.out;
    EXPECT_NE(full.out.find("Now playing: Two\n"), std::string::npos) << full.out;
}

}  // namespace
}  // namespace kavuno::e2e
