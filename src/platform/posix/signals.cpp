#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/posix/hangup.h"
#include "platform/posix/process_table.h"
#include "platform/posix/retry.h"

namespace kavuno::platform {

const bool g_hangup_ignored_at_start = [] {
    struct sigaction inherited { };
    return ::sigaction(SIGHUP, nullptr, &inherited) == 0 && (inherited.sa_flags & SA_SIGINFO) == 0 &&
        inherited.sa_handler == SIG_IGN;
}();

namespace {

// Written only by the handlers; both ends are non-blocking and close-on-exec, and stay open as
// long as the process runs.
int g_write_end = -1;
int g_child_write_end = -1;

extern "C" void record_child_event(int)
{
    int saved = errno;
    char byte = 0;
    // A full pipe already tells of an ended child: a lost byte loses nothing.
    [[maybe_unused]] auto written = ::write(g_child_write_end, &byte, 1);
    errno = saved;
}

extern "C" void record_signal(int signum)
{
    int saved = errno;
    auto byte = static_cast<unsigned char>(signum);
    // A full pipe already holds a pending signal, so a lost byte loses nothing.
    [[maybe_unused]] auto written = ::write(g_write_end, &byte, 1);
    errno = saved;
}

// Every other signal that ends the program: the player's processes are asked to end first, as
// far as a handler can (no wait, no grace), then the signal ends the program as it would have.
extern "C" void end_players_then_die(int signum)
{
    signal_descendants_now(SIGTERM);
    // The handler is reset to the default and the signal is not blocked here: it takes effect now.
    ::raise(signum);
}

// The signals whose default effect ends the program, other than the exit signals and SIGPIPE.
void take_over_fatal_signals()
{
    struct sigaction action { };
    action.sa_handler = end_players_then_die;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    auto take_over = [&](int signum) {
        // Whatever a parent ignored, or a tool such as a sanitizer handles, stays as it is.
        struct sigaction current { };
        if (::sigaction(signum, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            (current.sa_flags & SA_SIGINFO) == 0)
            ::sigaction(signum, &action, nullptr);
    };
    for (int signum : {SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                       SIGSYS, SIGTRAP, SIGSTKFLT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        take_over(signum);
    for (int signum = SIGRTMIN; signum <= SIGRTMAX; ++signum)
        take_over(signum);
}

}  // namespace

std::expected<ExitSignals*, SystemError> ExitSignals::install()
{
    // Set up once, and never torn down: a handler may run, and the waits of this layer may look at
    // the descriptors, until the process is gone. The write ends belong to the handlers alone.
    static const std::expected<ExitSignals*, SystemError> installed = []() -> std::expected<ExitSignals*, SystemError> {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            // Without the pipe no signal could end the program cleanly: the handlers stay as they
            // were.
            return std::unexpected(system_error("pipe2", errno));
        }
        auto* signals = new ExitSignals;
        signals->read_end_.reset(ends[0]);
        g_write_end = ends[1];

        struct sigaction action { };
        action.sa_handler = record_signal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a call blocked elsewhere (opening a FIFO, say) returns EINTR, so control
        // comes back to the program, whose next wait sees the signal.
        action.sa_flags = 0;
        // A hang-up of the terminal ends the program the same way: the player must not play on.
        // Unless the program was started with SIGHUP ignored (nohup): then it is to outlive the
        // terminal, and its player with it.
        sigset_t exit_signals;
        sigemptyset(&exit_signals);
        for (int signum : {SIGINT, SIGTERM, SIGHUP}) {
            if (signum == SIGHUP && g_hangup_ignored_at_start)
                continue;
            ::sigaction(signum, &action, nullptr);
            sigaddset(&exit_signals, signum);
        }
        // A parent may also have left them blocked, and then they would never arrive.
        ::sigprocmask(SIG_UNBLOCK, &exit_signals, nullptr);

        // Output that nobody reads any more is an error of the write, which ends the program through
        // the same exit path, not a signal that kills it and leaves the player playing.
        action.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &action, nullptr);

        take_over_fatal_signals();

        // Ended children are told through a pipe of their own, so that the menu's wait collects what
        // players leave behind. (This also undoes a SIGCHLD that a parent left ignored, with which
        // ended children would vanish uncollected and the player could no longer be waited for.)
        // Calls are restarted: an ended child interrupts nothing.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            signals->child_read_end_.reset(ends[0]);
            g_child_write_end = ends[1];
            action.sa_handler = record_child_event;
            action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        } else {
            action.sa_handler = SIG_DFL;  // without the pipe, they are collected at the next stop
        }
        ::sigaction(SIGCHLD, &action, nullptr);
        return signals;
    }();
    return installed;
}

bool ExitSignals::pending() const
{
    pollfd watched{read_end_.get(), POLLIN, 0};
    return retry_on_eintr([&] { return ::poll(&watched, 1, 0); }) > 0;
}

void ExitSignals::drain_child_events() const
{
    char bytes[64];
    while (::read(child_read_end_.get(), bytes, sizeof bytes) > 0) { }
}

std::optional<int> ExitSignals::take()
{
    unsigned char byte = 0;
    if (retry_on_eintr([&] { return ::read(read_end_.get(), &byte, 1); }) == 1)
        return static_cast<int>(byte);
    return std::nullopt;
}

}  // namespace kavuno::platform
