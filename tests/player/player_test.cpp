/*
 * Builds player commands, launches them as real child processes and checks how they are found,
 * started and stopped. The launches that succeed run a fake player, which logs its start, its
 * signal state and its end on SIGTERM to the file named in KAVUNO_FAKE_PLAYER_LOG. Tests that
 * signal a player and then judge its log first wait for the start to appear there. Failures that
 * `stop` reports go through `record` into one shared list, which a test clears before the stop it
 * judges. PATH and the signal state belong to the whole test process, so changes to them are kept
 * close around the launch.
 */
#include "player/player.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "platform/signals.h"
#include "support/player_log.h"
#include "support/temp_dir.h"

namespace kavuno::player {
namespace {

using test_support::read_player_log;
using test_support::TempDir;

TEST(PlayerCommand, PlayerThenOptionWordsThenAddress)
{
    struct Case {
        const char* name;
        const char* options;
        std::vector<std::string> expected;
    };
    // The options are split at spaces and nothing else: runs of spaces give no empty words, and
    // quotes are ordinary characters, so "--title='a b'" becomes the two words "--title='a" and
    // "b'".
    const std::vector<Case> cases = {
        {"defaults", "--no-terminal", {"mpv", "--no-terminal", "http://a/"}},
        {"no options", "", {"mpv", "http://a/"}},
        {"several spaces", "  --no-video   --volume=50 ", {"mpv", "--no-video", "--volume=50", "http://a/"}},
        {"no quoting", "--title='a b'", {"mpv", "--title='a", "b'", "http://a/"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(build_command("mpv", row.options, "http://a/"), row.expected);
    }
    // Joining adds no quotes either, so an address with a space cannot be told from two words in
    // the joined text.
    EXPECT_EQ(join_command({"mpv", "--no-terminal", "http://a b/"}), "mpv --no-terminal http://a b/");
}

TEST(PlayerLaunch, ReportsMissingAndUnusablePrograms)
{
    TempDir dir;
    auto not_executable = dir.write("player", "#!/bin/sh\n");
    // An executable text without a #! line is one the kernel refuses with ENOEXEC. It separates a
    // direct start from one that falls back to a shell, which would run it and succeed.
    auto no_interpreter = dir.write("script", "exit 0\n");
    ::chmod(no_interpreter.c_str(), 0755);
    struct Case {
        const char* name;
        std::string program;
        platform::SpawnFailure kind;
        const char* description;
    };
    // Just the missing program counts as `not_found`; a file that is there but cannot be run is
    // `other`, with the system's reason in the description.
    const std::vector<Case> cases = {
        {"name not on PATH", "kavuno-no-such-player", platform::SpawnFailure::not_found, "No such file or directory"},
        {"missing path", (dir.path() / "absent").string(), platform::SpawnFailure::not_found,
         "No such file or directory"},
        {"not executable", not_executable.string(), platform::SpawnFailure::other, "Permission denied"},
        {"a directory", dir.path().string(), platform::SpawnFailure::other, "Permission denied"},
        {"no #! line", no_interpreter.string(), platform::SpawnFailure::other, "Exec format error"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto launched = launch({row.program, "http://a/"});
        ASSERT_FALSE(launched.has_value());
        EXPECT_EQ(launched.error().kind, row.kind);
        EXPECT_EQ(launched.error().error.description, row.description);
        EXPECT_EQ(launched.error().error.call, "execve") << "the child's failure, handed back by the start";
    }
}

// Starts the fake player on `address` with its log in `log`.
platform::ChildProcess start_fake(const std::filesystem::path& log, const std::string& address)
{
    ::setenv("KAVUNO_FAKE_PLAYER_LOG", log.c_str(), 1);
    // The player learns its log from the environment, so the variable has to be set before the
    // launch.
    auto launched = launch({FAKE_PLAYER, "--no-terminal", address});
    // Thrown rather than asserted, because a gtest ASSERT can be used just in functions that
    // return nothing.
    if (!launched)
        throw std::runtime_error(launched.error().error.description);
    return std::move(*launched);
}

std::string read_file(const std::filesystem::path& file)
{
    // A file that is missing gives an empty text, which suits the use in failure messages.
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Waits (bounded) until the fake player has logged its start in full; false if it never did.
[[nodiscard]] bool wait_for_start(const std::filesystem::path& log)
{
    // 3000 rounds with a pause of 10 ms bound the wait at about 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (!read_player_log(log).starts.empty())
            return true;
        ::usleep(10000);
    }
    return false;
}

bool process_gone(int pid)
{
    // Signal 0 sends nothing and just looks the process up. A child that has ended but is not yet
    // collected is still found, so true also means that its end was collected.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::vector<platform::SystemError> g_reported;

void record(const platform::SystemError& error)
{
    g_reported.push_back(error);
}

TEST(PlayerLaunch, SearchesPathAsExecvpDoesButRunsNothingThroughAShell)
{
    TempDir dir;
    auto make_dir = [&](const char* name) {
        std::filesystem::create_directory(dir.path() / name);
        return (dir.path() / name).string();
    };
    const std::string denied = make_dir("denied");
    const std::string unrunnable = make_dir("unrunnable");
    const std::string good = make_dir("good");
    const std::string not_a_directory = dir.write("file", "").string();
    ::chmod(dir.write("denied/kavuno-test-player", "#!/bin/sh\n").c_str(), 0644);
    ::chmod(dir.write("unrunnable/kavuno-test-player", "touch ran\n").c_str(), 0755);
    std::filesystem::create_symlink(FAKE_PLAYER, dir.path() / "good" / "kavuno-test-player");

    struct Case {
        const char* name;
        std::string path;
        const char* description;  // empty: the player starts
    };
    // The search goes on past a missing entry or one that may not be run, but remembers the
    // refusal: with "denied" first and a directory without the player second, the result is
    // "Permission denied" and not the later "No such file or directory". A file found but in no
    // runnable format ends the search, even with a good one behind it.
    const std::vector<Case> cases = {
        {"found after a directory that is none", not_a_directory + ":" + good, ""},
        {"found after one that may not be run", denied + ":" + good, ""},
        {"only one that may not be run", denied, "Permission denied"},
        {"not found after one that may not be run", denied + ":" + dir.path().string(), "Permission denied"},
        {"one the system cannot run ends the search", unrunnable + ":" + good, "Exec format error"},
        {"nowhere", dir.path().string(), "No such file or directory"},
    };
    // The value is copied at once because a later setenv may invalidate the pointer. Afterwards
    // `saved` serves just to tell an unset PATH from an empty one.
    const char* saved = std::getenv("PATH");
    const std::string original = saved != nullptr ? saved : "";
    ::setenv("KAVUNO_FAKE_PLAYER_LOG", (dir.path() / "log").c_str(), 1);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ::setenv("PATH", row.path.c_str(), 1);
        // The changed PATH is in force for this call alone, so the checks and the next row run
        // with the original.
        auto launched = launch({"kavuno-test-player", "http://a/"});
        ::setenv("PATH", original.c_str(), 1);
        if (*row.description == '\0') {
            ASSERT_TRUE(launched.has_value()) << launched.error().error.description;
            EXPECT_EQ(stop(*launched, nullptr, record), StopResult::stopped);
        } else {
            ASSERT_FALSE(launched.has_value());
            EXPECT_EQ(launched.error().error.description, row.description);
        }
    }
    if (saved == nullptr)
        ::unsetenv("PATH");
    EXPECT_FALSE(std::filesystem::exists("ran")) << "a shell ran the file";
}

TEST(PlayerStop, EndsAPlayerThatHonoursTerminate)
{
    TempDir dir;
    auto log = dir.path() / "log";
    auto child = start_fake(log, "http://a/");
    // The term line expected below can come just from a player that is already running its own
    // code, so the stop waits for the logged start.
    ASSERT_TRUE(wait_for_start(log)) << read_file(log);
    g_reported.clear();
    EXPECT_EQ(stop(child, nullptr, record), StopResult::stopped);
    EXPECT_TRUE(g_reported.empty());
    EXPECT_TRUE(process_gone(child.id()));
    EXPECT_TRUE(read_player_log(log).terminated(child.id())) << read_file(log);
    // A second stop finds it ended and does nothing.
    EXPECT_EQ(stop(child, nullptr, record), StopResult::stopped);
    EXPECT_TRUE(g_reported.empty());
}

TEST(PlayerStop, KillsAPlayerThatIgnoresTerminateAfterTheGracePeriod)
{
    TempDir dir;
    auto log = dir.path() / "log";
    auto child = start_fake(log, "http://a/#ignore-term");
    ASSERT_TRUE(wait_for_start(log)) << read_file(log);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(child, nullptr, record), StopResult::stopped);
    // Just the lower bound is checked; an upper one would fail on a slow machine. The steady clock
    // keeps a change of the system time out of the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - started, grace_period);
    EXPECT_TRUE(process_gone(child.id()));
    EXPECT_FALSE(read_player_log(log).terminated(child.id())) << read_file(log);
}

TEST(PlayerStop, EndsAStoppedPlayerWithTerminate)
{
    // A player stopped with SIGSTOP (Ctrl-Z in its own terminal, a debugger) acts on SIGTERM only
    // when it runs again. Its term line shows it did, rather than being killed at the grace's end.
    TempDir dir;
    auto log = dir.path() / "log";
    auto child = start_fake(log, "http://a/");
    ASSERT_TRUE(wait_for_start(log)) << read_file(log);
    ASSERT_EQ(::kill(child.id(), SIGSTOP), 0);
    siginfo_t info{};
    // kill may return before the stop has taken effect, so the test waits for it. WNOWAIT leaves
    // the state change to be waited for again, so the later stop finds the child as if nobody had
    // looked.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.id()), &info, WSTOPPED | WNOWAIT), 0);
    ASSERT_EQ(info.si_code, CLD_STOPPED);

    g_reported.clear();
    EXPECT_EQ(stop(child, nullptr, record), StopResult::stopped);
    EXPECT_TRUE(g_reported.empty());
    EXPECT_TRUE(process_gone(child.id()));
    EXPECT_TRUE(read_player_log(log).terminated(child.id()))
        << "the stopped player was killed instead of ending on SIGTERM";
}

TEST(PlayerStop, APlayerThatEndedByItselfIsOnlyCollected)
{
    TempDir dir;
    auto log = dir.path() / "log";
    auto child = start_fake(log, "now#exit");
    ASSERT_TRUE(child.wait().has_value());  // ended and collected, as a status check would
    g_reported.clear();
    // Once the child is collected its number may belong to another process, so `stop` has to go by
    // the state of the handle and send nothing.
    EXPECT_EQ(stop(child, nullptr, record), StopResult::stopped);
    EXPECT_TRUE(g_reported.empty());
    EXPECT_FALSE(child.termination_deadline().has_value()) << "no signal for a process that has ended";
}

TEST(PlayerStop, AnExitSignalInterruptsTheGraceAndTheNextStopContinuesIt)
{
    TempDir dir;
    auto log = dir.path() / "log";
    auto installed = platform::ExitSignals::install();
    ASSERT_TRUE(installed) << installed.error().description;
    // The object is reached through `installed`, which has to stay in scope for as long as the
    // reference is used.
    auto& signals = **installed;
    auto child = start_fake(log, "http://a/#ignore-term");
    ASSERT_TRUE(wait_for_start(log)) << read_file(log);

    ::raise(SIGTERM);
    ASSERT_TRUE(signals.pending());
    // The signal is left pending, not taken, so `stop` finds it and returns during the grace
    // period, with the player asked to end but still running.
    EXPECT_EQ(stop(child, &signals, record), StopResult::interrupted);
    auto deadline = child.termination_deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_FALSE(process_gone(child.id()));

    // Without the signals passed in, the one still pending cannot interrupt again, and this stop
    // waits out what is left of the first deadline.
    EXPECT_EQ(stop(child, nullptr, record), StopResult::stopped);
    EXPECT_EQ(child.termination_deadline(), deadline) << "the grace period is not started again";
    EXPECT_TRUE(process_gone(child.id()));
    // Neither stop consumed the signal: it is still there for the program to take, once.
    EXPECT_EQ(signals.take(), SIGTERM);
    EXPECT_FALSE(signals.pending());
}

TEST(PlayerLaunch, AnArgumentWithANulByteIsRefused)
{
    // The length 20 counts the 9 characters of the address, the NUL and the 10 after it. Handed on
    // as a C string, the argument would end at the NUL and the player would get a shorter address
    // than the caller gave.
    auto launched = launch({FAKE_PLAYER, "--no-terminal", std::string("http://a/\0--output=x", 20)});
    ASSERT_FALSE(launched.has_value());
    EXPECT_EQ(launched.error().kind, platform::SpawnFailure::other);
    EXPECT_EQ(launched.error().error.description, "Invalid argument");
}

TEST(PlayerLaunch, ThePlayerStartsWithCleanSignalState)
{
    // Whatever this process ignores or blocks must not reach the player: the exit signals, the
    // one a broken pipe raises, and the one that tells of ended children.
    constexpr int ignored_here[] = {SIGINT, SIGTERM, SIGPIPE, SIGCHLD};
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous[std::size(ignored_here)]{};
    for (std::size_t i = 0; i < std::size(ignored_here); ++i)
        ::sigaction(ignored_here[i], &ignore, &previous[i]);
    sigset_t blocked;
    sigset_t previous_mask;
    sigemptyset(&blocked);
    // SIGUSR1 is blocked but not ignored, so the check of the mask does not rest on the ignored
    // signals alone.
    for (int signum : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGUSR1})
        sigaddset(&blocked, signum);
    ::sigprocmask(SIG_BLOCK, &blocked, &previous_mask);

    TempDir dir;
    auto log = dir.path() / "log";
    auto child = start_fake(log, "now#exit");
    ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    // Both the mask and the actions go back before the first assertion, which could otherwise
    // leave the test with signals still ignored. The mask comes first: one of these signals that
    // arrived while blocked is then dropped instead of acting on this process.
    for (std::size_t i = 0; i < std::size(ignored_here); ++i)
        ::sigaction(ignored_here[i], &previous[i], nullptr);
    ASSERT_TRUE(wait_for_start(log)) << read_file(log);

    auto starts = read_player_log(log).starts;
    ASSERT_EQ(starts.size(), 1u) << read_file(log);
    // An empty text would make `stoull` throw, so it is ruled out before the number is read.
    ASSERT_FALSE(starts[0].blocked.empty()) << read_file(log);
    EXPECT_EQ(std::stoull(starts[0].blocked, nullptr, 16), 0u);
    auto ignored = std::stoull(starts[0].ignored, nullptr, 16);
    for (int signum : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) {
        SCOPED_TRACE(signum);
        // The mask is hexadecimal with signal n at bit n - 1: SIGINT, number 2, is 0x2, and
        // SIGTERM, number 15, is 0x4000. Just these four bits are checked, since the player may
        // have inherited other ignored signals from whatever started the tests.
        EXPECT_EQ(ignored & (1ull << (signum - 1)), 0u);
    }
}

TEST(ExitSignals, ARaisedSignalBecomesAPendingEvent)
{
    auto installed = platform::ExitSignals::install();
    ASSERT_TRUE(installed) << installed.error().description;
    auto& signals = **installed;
    // Drains whatever is already pending, so that the first check in the loop starts from none.
    while (signals.take()) { }
    for (int signum : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signum);
        EXPECT_FALSE(signals.pending());
        ::raise(signum);
        EXPECT_TRUE(signals.pending());
        // `take` names the signal and removes it, which is why `pending` is false right after and
        // the second round starts empty.
        EXPECT_EQ(signals.take(), signum);
        EXPECT_FALSE(signals.pending());
    }
}

}  // namespace
}  // namespace kavuno::player
