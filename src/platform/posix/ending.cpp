#include "platform/ending.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "platform/ending_internal.h"

namespace kavuno::platform {

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void end_on_signal(int signum)
{
    const int saved = errno;
    if (ending::claim_end(signum))
        ending::end_process(signum);
    errno = saved;
}

}  // namespace

namespace ending {

void end_process(int signum) noexcept
{
    if (auto file = temporary_file(); !file.empty())
        ::unlink(file.data());
    if (auto text = ending_text(); !text.empty()) {
        // Never a wait here: output that takes nothing now (a pipe nobody reads, a terminal
        // stopped with Ctrl-S) goes without it.
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        if (::poll(&out, 1, 0) > 0 && (out.revents & POLLOUT) != 0) [[maybe_unused]]
            auto written = ::write(STDOUT_FILENO, text.data(), text.size());
    }
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signum, &action, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signum);
    ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signum);
    ::_exit(128 + signum);  // not reached: the signal's default ends the process
}

void wait_for_end() noexcept
{
    for (;;)
        ::pause();
}

}  // namespace ending

std::expected<void, SystemError> end_at_exit_signals()
{
    struct sigaction action { };
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    // One ending at a time on a thread; calls cut by a signal that waits for a hold go on.
    for (int signum : ending_signals)
        sigaddset(&action.sa_mask, signum);
    action.sa_flags = SA_RESTART;
    sigset_t taken;
    sigemptyset(&taken);
    for (int signum : ending_signals) {
        struct sigaction current { };
        if (::sigaction(signum, nullptr, &current) != 0)
            return std::unexpected(system_error("sigaction", errno));
        // Ignored by whoever started the program (nohup, say): it stays so.
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signum, &action, nullptr) != 0)
            return std::unexpected(system_error("sigaction", errno));
        sigaddset(&taken, signum);
    }
    // A parent may have left them blocked, and then they would never arrive.
    ::pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    return {};
}

}  // namespace kavuno::platform
