// Players that are more than one process: a shell script that runs the real player as its child,
// a player that forks helpers, and one that leaves a daemon in a new session behind. Whatever ends
// the player (a switch, the choice 0, the end of input, an exit signal, a broken output), no
// process of its tree may outlive it. Another signal that ends the program (SIGUSR1) still sends
// the whole tree SIGTERM; when the program itself is killed, at least the process it started must
// end. Each case prints one line, "[tree] <player> x <ending>: N processes, L left",
// so that the runs can be tabled.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Kind {
    plain,
    wrapper,
    forking,
    stubborn_forking,
    daemonizing,
    respawning,
    respawning_always,
    daemon_on_term
};
// `fatal` is a signal the program does not handle as an exit signal and that ends it (SIGUSR1).
enum class Ending { switching, zero, end_of_input, sigint, sigterm, sighup, broken_output, fatal, sigkill };

struct Member {
    std::string role;  ///< as the process logs itself
    std::string parent;  ///< the role of the process that starts it; empty for the program
};

struct Shape {
    const char* name;
    std::string address_ending;  ///< tells the fake player what to do
    std::vector<Member> members;  ///< every process of the tree; the first is started by the program
};

Shape shape(Kind kind)
{
    switch (kind) {
    case Kind::plain: return {"plain", "", {{"player", ""}}};
    case Kind::wrapper: return {"wrapper", "", {{"wrapper", ""}, {"player", "wrapper"}}};
    case Kind::forking: return {"forking", "#fork", {{"player", ""}, {"child", "player"}, {"grandchild", "child"}}};
    case Kind::stubborn_forking:
        return {"stubborn_forking", "#fork-stubborn", {{"player", ""}, {"child", "player"}, {"grandchild", "child"}}};
    case Kind::daemonizing:
        return {"daemonizing", "#daemon", {{"player", ""}, {"session", "player"}, {"daemon", "session"}}};
    // Players that answer SIGTERM with a new process and end: the stop must find the newcomers too.
    case Kind::respawning: return {"respawning", "#respawn", {{"player", ""}}};
    case Kind::respawning_always: return {"respawning_always", "#respawn-always", {{"player", ""}}};
    case Kind::daemon_on_term: return {"daemon_on_term", "#daemon-on-term", {{"player", ""}}};
    }
    return {};
}

const char* name(Ending ending)
{
    switch (ending) {
    case Ending::switching: return "switch";
    case Ending::zero: return "zero";
    case Ending::end_of_input: return "end_of_input";
    case Ending::sigint: return "SIGINT";
    case Ending::sigterm: return "SIGTERM";
    case Ending::sighup: return "SIGHUP";
    case Ending::broken_output: return "broken_output";
    case Ending::fatal: return "SIGUSR1";
    case Ending::sigkill: return "SIGKILL";
    }
    return "";
}

// Test names and failure messages show the case by name rather than as raw bytes.
void PrintTo(Kind kind, std::ostream* out)
{
    *out << shape(kind).name;
}

void PrintTo(Ending ending, std::ostream* out)
{
    *out << name(ending);
}

// A player that is a shell script running the real one as its child (not through exec), as
// distribution launchers often are.
std::string write_wrapper(const Sandbox& sandbox)
{
    const fs::path script = sandbox.write_file("bin/wrapped-player",
                                               "#!/bin/sh\n"
                                               "printf 'proc\\t%s\\t%s\\twrapper\\n' \"$$\" \"$PPID\" "
                                               ">>\"$KAVUNO_FAKE_PLAYER_LOG\"\n"
                                               "\"" +
                                                   fake_player() +
                                                   "\" \"$@\"\n"
                                                   "echo done\n");
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace);
    return script.string();
}

class PlayerTree : public E2eTest, public ::testing::WithParamInterface<std::tuple<Kind, Ending>> {
protected:
    void TearDown() override
    {
        // Whatever a failed case left behind goes now, so that it cannot disturb the next.
        for (auto& process : tree_)
            process.kill_and_reap();
        E2eTest::TearDown();
    }

    std::vector<WatchedProcess> tree_;
};

TEST_P(PlayerTree, NoProcessOutlivesTheEnding)
{
    const auto [kind, ending] = GetParam();
    const Shape tree = shape(kind);
    sandbox.playlist("01-Tree.m3u", "http://example.test/tree" + tree.address_ending + "\n");
    sandbox.playlist("02-Next.m3u", "http://example.test/next\n");
    const std::string player = kind == Kind::wrapper ? write_wrapper(sandbox) : fake_player();

    // Pipes: no terminal whose hang-up at the program's end would do the program's work for it.
    Program program(sandbox, RunOptions({"--debug", "-p", player}, Stdio::pipes));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    ASSERT_TRUE(program.expect(prompt));
    auto logged = sandbox.wait_for_processes(tree.members.size());
    for (const auto& process : logged)
        tree_.emplace_back(process.pid);
    ASSERT_EQ(logged.size(), tree.members.size());

    // The tree has the expected shape: each process logs the one that started it as its parent,
    // unless that one had ended already and the process was adopted (by the program, as the
    // subreaper of its players, or by this test, the subreaper of the program).
    auto index_of = [&](const std::string& role) {
        return static_cast<std::size_t>(std::ranges::find(logged, role, &TreeProcess::role) - logged.begin());
    };
    for (const auto& member : tree.members) {
        SCOPED_TRACE(member.role);
        const std::size_t at = index_of(member.role);
        ASSERT_LT(at, logged.size()) << "not in the log";
        if (member.parent.empty()) {
            EXPECT_EQ(logged[at].parent, program.pid());
            continue;
        }
        const std::size_t starter = index_of(member.parent);
        ASSERT_LT(starter, logged.size()) << member.parent << " not in the log";
        const pid_t parent = logged[at].parent;
        // An adopted process saw its starter's end; that end shows through the pidfd at once or
        // very soon after.
        const bool adopted = (parent == program.pid() || parent == ::getpid()) &&
            tree_[starter].wait_ended(Clock::now() + default_deadline);
        EXPECT_TRUE(parent == logged[starter].pid || adopted)
            << "parent " << parent << ", not the " << member.parent << " " << logged[starter].pid;
    }
    const std::size_t direct = index_of(tree.members.front().role);

    switch (ending) {
    case Ending::switching: program.send_line("2"); break;
    case Ending::zero: program.send_line("0"); break;
    case Ending::end_of_input: program.end_input(); break;
    case Ending::sigint: program.signal(SIGINT); break;
    case Ending::sigterm: program.signal(SIGTERM); break;
    case Ending::sighup: program.signal(SIGHUP); break;
    case Ending::broken_output:
        // Nobody reads the menu any more: the program, waiting at its prompt, must notice it
        // without writing.
        program.close_output();
        break;
    case Ending::fatal: program.signal(SIGUSR1); break;
    case Ending::sigkill: program.signal(SIGKILL); break;
    }

    // The tree is stopped before the next stream is announced or the program ends; the program
    // waits for it. A bounded wait then shows what was left for good.
    auto running = [&] {
        std::string roles;
        for (std::size_t i = 0; i < tree_.size(); ++i)
            if (!tree_[i].ended())
                roles += " " + logged[i].role;
        return roles;
    };
    if (ending == Ending::switching) {
        EXPECT_TRUE(program.expect("Now playing: Next\n"));
        EXPECT_EQ(running(), "") << "still running when the next stream was announced";
        EXPECT_TRUE(program.expect(prompt));
    } else {
        auto status = program.wait_exit();
        ASSERT_TRUE(status) << "the program did not end";
        const char* expected = ending == Ending::sigkill ? "signal 9"
            : ending == Ending::fatal                    ? "signal 10"
                                                         : "exit 0";
        EXPECT_EQ(describe_status(*status), expected);
        // Dying of a signal, the program can ask its tree to end but not wait for it.
        if (ending != Ending::sigkill && ending != Ending::fatal) {
            EXPECT_EQ(running(), "") << "still running when the program had ended";
        }
        switch (ending) {
        case Ending::zero:
        case Ending::end_of_input: EXPECT_EQ(program.rest(), "[clear]\nBye!\n"); break;
        case Ending::sigint:
        case Ending::sigterm:
        case Ending::sighup: EXPECT_EQ(program.rest(), "\nExiting...\n"); break;
        default: break;
        }
    }
    // Debug mode: stopping a tree whose processes vanish on their own must not be reported.
    EXPECT_EQ(program.output().find("Error stopping player"), std::string::npos) << program.output();

    // The processes that a player started in answer to SIGTERM have logged themselves by now (they
    // do so first thing): they are watched too. (After a switch, the next stream's
    // player is not.)
    const auto everyone = sandbox.processes();
    for (std::size_t i = logged.size(); i < everyone.size(); ++i) {
        if (everyone[i].role != "respawned" && everyone[i].role != "term-session" && everyone[i].role != "term-daemon")
            continue;
        logged.push_back(everyone[i]);
        tree_.emplace_back(everyone[i].pid);
    }
    if (ending == Ending::switching) {
        EXPECT_EQ(running(), "") << "started in answer to SIGTERM and still running after the switch";
    }

    std::vector<std::string> left;
    // Once the program is killed, only the process it started can be reached; the rest of the tree
    // is recorded, not judged. Nor is, after another signal that ends the program, a helper that
    // ignores the SIGTERM which is all the program can send it then, or the process a player
    // starts in answer to it.
    const bool answers_term = kind == Kind::stubborn_forking || kind == Kind::respawning ||
        kind == Kind::respawning_always || kind == Kind::daemon_on_term;
    if (ending == Ending::sigkill || (ending == Ending::fatal && answers_term)) {
        EXPECT_TRUE(tree_[direct].wait_ended(Clock::now() + default_deadline))
            << "the " << tree.members[direct].role << " outlived the killed program";
        for (std::size_t i = 0; i < tree_.size(); ++i)
            if (!tree_[i].ended())
                left.push_back(logged[i].role);
    } else {
        const auto until = Clock::now() + default_deadline;
        std::string roles;
        for (std::size_t i = 0; i < tree_.size(); ++i) {
            if (!tree_[i].wait_ended(until)) {
                left.push_back(logged[i].role);
                roles += " " + logged[i].role;
            }
        }
        EXPECT_TRUE(left.empty()) << "still running after the bounded wait:" << roles;
    }
    std::cout << "[tree] " << tree.name << " x " << name(ending) << ": " << tree_.size() << " processes, "
              << left.size() << " left" << std::endl;

    if (ending == Ending::switching) {
        program.send_line("0");
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
    }
}

// The terminal itself goes away, as when its window is closed: the kernel sends SIGHUP to the
// program and to the player alike, and the terminal takes no more output. A daemon in a session of
// its own hears nothing of it; the program must still stop it, and end with status 0.
TEST_F(E2eTest, ATerminalThatHangsUpEndsTheProgramAndADaemonizingPlayer)
{
    sandbox.playlist("01-Daemon.m3u", "http://example.test/daemon#daemon\n");
    Program program(sandbox, RunOptions({"-p", fake_player()}, Stdio::terminal));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    ASSERT_TRUE(program.expect(prompt));
    const auto logged = sandbox.wait_for_processes(3);
    std::vector<WatchedProcess> tree;
    for (const auto& process : logged)
        tree.emplace_back(process.pid);
    ASSERT_EQ(logged.size(), 3U);

    program.close_output();
    auto status = program.wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(describe_status(*status), "exit 0");
    const auto until = Clock::now() + default_deadline;
    for (std::size_t i = 0; i < tree.size(); ++i)
        EXPECT_TRUE(tree[i].wait_ended(until)) << logged[i].role << " still running";
    for (auto& process : tree)
        process.kill_and_reap();
}

// With a low limit of open descriptors, the stop may find no descriptor for a process of the tree
// (nor for a look at the tree): it must still reach every one. At each limit at which the program
// starts, a tree is played, then ended by a switch or by SIGTERM.
TEST_F(E2eTest, FewDescriptorsLeaveNoProcessOfAnyTree)
{
#ifdef KAVUNO_PROGRAM_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    for (Kind kind : {Kind::forking, Kind::daemonizing, Kind::respawning, Kind::stubborn_forking}) {
        const Shape tree = shape(kind);
        sandbox.playlist("01-Tree.m3u", "http://example.test/tree" + tree.address_ending + "\n");
        sandbox.playlist("02-Next.m3u", "http://example.test/next" + tree.address_ending + "\n");
        for (int limit = 5; limit <= 12; ++limit) {
            for (bool by_signal : {false, true}) {
                SCOPED_TRACE(std::string(tree.name) + ", at most " + std::to_string(limit) + " descriptors, " +
                             (by_signal ? "SIGTERM" : "a switch, then 0"));
                std::ofstream(sandbox.player_log(), std::ios::trunc).close();
                RunOptions options({"-p", fake_player()}, Stdio::pipes);
                options.open_files_limit = limit;
                Program program(sandbox, options);
                if (!program.expect(prompt)) {
                    // Too few to start, or to list the directory: the program says so and ends.
                    auto status = program.wait_exit();
                    ASSERT_TRUE(status);
                    EXPECT_TRUE(describe_status(*status) == "exit 1" ||
                                program.output().find("Too many open files") != std::string::npos)
                        << program.output();
                    continue;
                }
                program.send_line("1");
                if (program.expect(prompt) && !sandbox.starts().empty())
                    sandbox.wait_for_processes(tree.members.size());
                if (by_signal) {
                    program.signal(SIGTERM);
                } else {
                    program.send_line("2");
                    program.send_line("0");
                }
                auto status = program.wait_exit(std::chrono::milliseconds{20000});
                ASSERT_TRUE(status) << "the program did not end";
                EXPECT_EQ(describe_status(*status), "exit 0") << program.output();
                std::string left;
                for (const auto& process : sandbox.processes())
                    if (!wait_ended(process.pid))
                        left += " " + process.role;
                EXPECT_EQ(left, "") << "still running after the bounded wait";
            }
        }
    }
}

// Process ids written one to a line by a shell, as far as they are complete.
std::vector<pid_t> pids_in(const fs::path& file)
{
    std::vector<pid_t> pids;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line) && !in.eof())
        pids.push_back(static_cast<pid_t>(std::stol(line)));
    return pids;
}

// Whether the process is gone altogether: ended and collected by its parent.
bool collected(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_F(E2eTest, WhatAPlayerLeavesBehindIsCollectedWhileTheMenuWaits)
{
    // A player that starts short-lived helpers and leaves them to themselves: each comes to the
    // program when its subshell ends, and ends soon after. The program must collect them while
    // it waits at its prompt, not leave them as zombies until the next stop.
    const fs::path orphans = sandbox.root() / "orphans";
    const fs::path script =
        sandbox.write_file("bin/orphaning-player",
                           "#!/bin/sh\n"
                           "for i in 1 2 3 4 5; do (sleep 0.05 & echo $! >>'" +
                               orphans.string() + "'); done\nexec '" + fake_player() + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace);
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    Program program(sandbox, RunOptions({"-p", script.string()}, Stdio::pipes));
    ASSERT_TRUE(program.expect(prompt));
    program.send_line("1");
    ASSERT_TRUE(program.expect(prompt));
    ASSERT_EQ(sandbox.wait_for_starts(1).size(), 1U);
    const auto left = pids_in(orphans);
    ASSERT_EQ(left.size(), 5U);
    const auto until = Clock::now() + default_deadline;
    for (pid_t pid : left) {
        while (!collected(pid) && Clock::now() < until)
            ASSERT_TRUE(WatchedProcess(pid).wait_ended(until) || collected(pid));
        // Ended is not enough: a zombie waits to be collected, by the program.
        while (!collected(pid) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        EXPECT_TRUE(collected(pid)) << pid << " left as a zombie";
    }
    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
}

TEST_F(E2eTest, ChildrenTheProgramWasStartedWithAreNoneOfThePlayers)
{
    // Whoever starts the program may leave a background job of its own to it, through exec. Such
    // a child is no player's: switching and ending must leave it running.
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    sandbox.playlist("02-Two.m3u", "http://example.test/two\n");
    const fs::path job = sandbox.root() / "job.pid";
    // Each choice waits (boundedly) until the player it started has logged its start, so that
    // every stop finds a player that is running.
    const std::string log = sandbox.player_log().string();
    const std::string wait_for = "n=0; while [ $(grep -c '^start' '" + log +
        "' 2>/dev/null || echo 0) -lt COUNT ] && "
        "[ $n -lt 2000 ]; do sleep 0.005; n=$((n+1)); done";
    auto waiting = [&](int count) {
        std::string text = wait_for;
        text.replace(text.find("COUNT"), 5, std::to_string(count));
        return text;
    };
    const std::string input = "{ echo 1; " + waiting(1) + "; echo 2; " + waiting(2) + "; echo 0; }";
    const std::string command = "cd '" + sandbox.root().string() + "' && export KAVUNO_FAKE_PLAYER_LOG='" + log +
        "' && " + input + " | sh -c 'sleep 1000 & echo $! >job.pid; exec program/kavuno -p " + fake_player() +
        " >/dev/null'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto pids = pids_in(job);
    ASSERT_EQ(pids.size(), 1U);
    WatchedProcess background(pids[0]);
    EXPECT_FALSE(background.ended()) << "the background job was stopped with the players";
    background.kill_and_reap();
    EXPECT_EQ(sandbox.starts().size(), 2U);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Kind, Ending>>& info)
{
    return std::string(shape(std::get<0>(info.param)).name) + "_" + name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Endings, PlayerTree,
                         ::testing::Combine(::testing::Values(Kind::plain, Kind::wrapper, Kind::forking,
                                                              Kind::stubborn_forking, Kind::daemonizing,
                                                              Kind::respawning, Kind::respawning_always,
                                                              Kind::daemon_on_term),
                                            ::testing::Values(Ending::switching, Ending::zero, Ending::end_of_input,
                                                              Ending::sigint, Ending::sigterm, Ending::sighup,
                                                              Ending::broken_output, Ending::fatal, Ending::sigkill)),
                         case_name);

}  // namespace
}  // namespace kavuno::e2e
