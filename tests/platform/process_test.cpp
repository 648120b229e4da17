// The child process of the platform layer on its own: starting, checking, waiting with a
// deadline, and stopping a child together with every process it started.

#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

namespace kavuno::platform {
namespace {

using test_support::TempDir;
using namespace std::chrono_literals;

Deadline in(std::chrono::milliseconds time)
{
    return std::chrono::steady_clock::now() + time;
}

ChildProcess start(const std::string& script)
{
    auto child = ChildProcess::spawn({"/bin/sh", "-c", script}, Output::discard);
    if (!child)
        throw std::runtime_error(child.error().error.description);
    return std::move(*child);
}

static_assert(std::is_nothrow_move_constructible_v<ChildProcess> && std::is_nothrow_move_assignable_v<ChildProcess>);
static_assert(!std::is_copy_constructible_v<ChildProcess> && !std::is_copy_assignable_v<ChildProcess>);

TEST(ChildProcess, AnEndedChildIsSeenAndCollected)
{
    auto child = start("exit 3");
    EXPECT_EQ(child.state(), ChildProcess::State::running);
    auto waited = child.wait_until(in(10s), nullptr);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, WaitResult::exited);
    auto ended = child.has_exited();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
    EXPECT_EQ(child.state(), ChildProcess::State::ended);
    EXPECT_FALSE(child.termination_deadline());
    // Collected: the number is no longer this program's child.
    EXPECT_EQ(::kill(child.id(), 0) == 0 ? 0 : errno, ESRCH);
}

TEST(ChildProcess, AMovedHandleKeepsItsChildToItself)
{
    // The handle moved from lets nothing go: the child stays one this program holds a handle for,
    // so the collection of what players leave behind does not take its end.
    auto first = start("exit 0");
    const int pid = first.id();
    std::optional<ChildProcess> moved(std::move(first));
    ChildProcess assigned = start("exit 0");
    const int replaced = assigned.id();  // let go by the assignment: left behind, once it has ended
    assigned = std::move(*moved);
    moved.reset();
    ASSERT_EQ(assigned.id(), pid);
    for (int child : {pid, replaced}) {
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);  // ended, not collected
    }
    collect_left_behind();
    EXPECT_EQ(::kill(replaced, 0) == 0 ? 0 : errno, ESRCH) << "what was left behind is collected";
    auto ended = assigned.has_exited();
    ASSERT_TRUE(ended) << with_call(ended.error());
    EXPECT_TRUE(*ended);
}

TEST(ChildProcess, AWaitEndsAtItsDeadlineWhileTheChildRuns)
{
    auto child = start("exec sleep 100");
    auto waited = child.wait_until(in(50ms), nullptr);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, WaitResult::timed_out);
    auto ended = child.has_exited();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(*ended);
    EXPECT_EQ(child.state(), ChildProcess::State::running);
    EXPECT_TRUE(child.kill());
    EXPECT_EQ(child.state(), ChildProcess::State::killed);
    EXPECT_FALSE(child.termination_deadline()) << "killed without a grace period";
    EXPECT_TRUE(child.wait());
    EXPECT_EQ(child.state(), ChildProcess::State::ended);
    // Once it has ended, stopping again is no failure and changes nothing.
    EXPECT_TRUE(child.terminate(in(2s)));
    EXPECT_TRUE(child.kill());
    EXPECT_EQ(child.state(), ChildProcess::State::ended);
}

TEST(ChildProcess, TerminateEndsTheChildAndEveryProcessItStarted)
{
    // A shell that starts a helper and waits for another: neither would end with the shell.
    TempDir dir;
    const auto pids = dir.path() / "pids";
    auto child =
        start("sleep 100 & echo $! >'" + pids.string() + "'; sleep 100 & echo $! >>'" + pids.string() + "'; wait");
    std::vector<pid_t> helpers;
    auto until = in(10s);
    while (helpers.size() < 2 && std::chrono::steady_clock::now() < until) {
        helpers.clear();
        std::ifstream in(pids);
        std::string line;
        while (std::getline(in, line) && !in.eof())
            helpers.push_back(static_cast<pid_t>(std::stol(line)));
        if (helpers.size() < 2)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(helpers.size(), 2U);
    std::vector<int> watched;
    for (pid_t helper : helpers)
        watched.push_back(static_cast<int>(::syscall(SYS_pidfd_open, helper, 0u)));

    const auto deadline = in(2s);
    EXPECT_TRUE(child.terminate(deadline));
    EXPECT_EQ(child.state(), ChildProcess::State::terminating);
    EXPECT_EQ(child.termination_deadline(), deadline);
    auto waited = child.wait_until(*child.termination_deadline(), nullptr);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, WaitResult::exited);
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        ASSERT_GE(watched[i], 0);
        pollfd ended{watched[i], POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, 0), 1) << "helper " << helpers[i] << " still runs";
        ::close(watched[i]);
    }
    auto ended = child.has_exited();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
    EXPECT_EQ(child.state(), ChildProcess::State::ended);
}

}  // namespace
}  // namespace kavuno::platform
