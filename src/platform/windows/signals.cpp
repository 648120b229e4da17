#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <utility>
#include <windows.h>

#include "platform/windows/wide.h"

namespace kavuno::platform {

namespace {

// Set by the console handler, read and cleared by take().
HANDLE g_event = nullptr;
std::atomic<int> g_signal{0};

// Runs on a thread of its own that the system starts for each console event. It only records
// the event: the program's waits wake on it and end the program in their own flow.
BOOL WINAPI record_console_event(DWORD type)
{
    int signum = 0;
    switch (type) {
    case CTRL_C_EVENT: signum = SIGINT; break;
    case CTRL_BREAK_EVENT: signum = SIGBREAK; break;
    case CTRL_CLOSE_EVENT: signum = SIGTERM; break;
    default: return FALSE;
    }
    int none = 0;
    g_signal.compare_exchange_strong(none, signum);  // the oldest one is kept
    ::SetEvent(g_event);
    if (type == CTRL_CLOSE_EVENT) {
        // Returning from a close event ends the process at once, before the player has been
        // stopped. This thread stays blocked instead until the program has stopped it and ended.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

std::expected<ExitSignals*, SystemError> ExitSignals::install()
{
    // Set up once, and never torn down: the console handler may set the event until the process
    // is gone.
    static const std::expected<ExitSignals*, SystemError> installed = []() -> std::expected<ExitSignals*, SystemError> {
        // Manual reset: the event stays signalled until take() clears it.
        WindowsHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event) {
            // Without the event no exit signal could end the program cleanly.
            return std::unexpected(windows::last_windows_error("CreateEventW"));
        }
        auto* signals = new ExitSignals;
        signals->event_ = std::move(event);
        g_event = signals->event_.get();
        // A parent may have started the program with Ctrl-C ignored; it ends the program here too.
        ::SetConsoleCtrlHandler(nullptr, FALSE);
        ::SetConsoleCtrlHandler(record_console_event, TRUE);
        return signals;
    }();
    return installed;
}

bool ExitSignals::pending() const
{
    return ::WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0;
}

std::optional<int> ExitSignals::take()
{
    ::ResetEvent(event_.get());
    int signum = g_signal.exchange(0);
    if (signum == 0)
        return std::nullopt;
    return signum;
}

}  // namespace kavuno::platform
