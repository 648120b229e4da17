// The child process of the platform layer on its own: starting, checking, waiting with a
// deadline, and stopping a child together with every process it started.

#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

namespace kavuno::platform {
namespace {

using test_support::TempDir;
using namespace std::chrono_literals;

// A moment on the steady clock, so setting the system time does not move a deadline.
Deadline in(std::chrono::milliseconds time)
{
    return std::chrono::steady_clock::now() + time;
}

// Throws when the child cannot be started, which ends the test before it uses a child that is not
// there.
ChildProcess start(const std::string& script)
{
    auto child = ChildProcess::spawn({"/bin/sh", "-c", script}, Output::discard);
    if (!child)
        throw std::runtime_error(child.error().error.description);
    return std::move(*child);
}

TEST(ChildProcess, AnEndedChildIsSeenAndCollected)
{
    auto child = start("exit 3");
    auto waited = child.wait_until(in(10s), nullptr);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, WaitResult::exited);
    auto ended = child.has_exited();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
    // Collected: the number is no longer this program's child.
    EXPECT_EQ(::kill(child.id(), 0) == 0 ? 0 : errno, ESRCH);
}

TEST(ChildProcess, AWaitEndsAtItsDeadlineWhileTheChildRuns)
{
    // With exec the shell becomes the sleep itself, so the kill below leaves no other process
    // behind.
    auto child = start("exec sleep 100");
    auto waited = child.wait_until(in(50ms), nullptr);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, WaitResult::timed_out);
    auto ended = child.has_exited();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(*ended);
    EXPECT_TRUE(child.kill());
    EXPECT_TRUE(child.wait());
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
        // Read afresh on each pass, since the shell may have written only the first of the two
        // numbers so far.
        helpers.clear();
        std::ifstream in(pids);
        std::string line;
        // A last line without its line feed sets eof and is left out, so a half-written 12 of 1234
        // is not taken for a process number.
        while (std::getline(in, line) && !in.eof())
            helpers.push_back(static_cast<pid_t>(std::stol(line)));
        if (helpers.size() < 2)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(helpers.size(), 2U);
    std::vector<int> watched;
    // Opened while the helpers run: a pidfd stays with its process even if the number is given out
    // again later.
    for (pid_t helper : helpers)
        watched.push_back(static_cast<int>(::syscall(SYS_pidfd_open, helper, 0u)));

    EXPECT_TRUE(child.terminate(in(2s)));
    // The wait ends at the deadline that terminate set, so terminate has to be called first.
    auto waited = child.wait_until(*child.termination_deadline(), nullptr);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, WaitResult::exited);
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        ASSERT_GE(watched[i], 0);
        pollfd ended{watched[i], POLLIN, 0};
        // A pidfd turns readable when its process ends. The zero timeout asks that the helpers are
        // gone by now, not soon.
        EXPECT_EQ(::poll(&ended, 1, 0), 1) << "helper " << helpers[i] << " still runs";
        ::close(watched[i]);
    }
    auto ended = child.has_exited();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
}

}  // namespace
}  // namespace kavuno::platform
