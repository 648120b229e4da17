#pragma once
// Exit signals (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break and closing the console window)
// turned into an event that the program's waits can wake on.
// The handler only records the signal; everything else happens in the normal flow of control.

#include <optional>

#include "platform/system_error.h"

namespace kavuno::platform {

class ExitSignals {
public:
    /// Installs the handlers for the process. Later calls return the same watcher. SIGPIPE is
    /// ignored from then on: a write to output that nobody reads fails instead. On POSIX systems
    /// every other signal that would end the program (SIGQUIT, SIGABRT, SIGUSR1, a crash, ...)
    /// first asks all of the program's descendants to end (SIGTERM), then ends it as before.
    static ExitSignals& install();

    /// Why the handlers could not be installed (no descriptor or event to be had), if so. Such a
    /// watcher never reports a signal: the program must not go on.
    [[nodiscard]] const std::optional<SystemError>& failure() const noexcept { return failure_; }

    /// Whether an exit signal has arrived and has not been taken yet. Never blocks.
    [[nodiscard]] bool pending() const;

    /// Takes the oldest recorded signal number, if any. Never blocks.
    std::optional<int> take();

#ifdef _WIN32
    /// Event object that is signalled while a signal is pending (for the waits of this layer).
    [[nodiscard]] void* native_handle() const noexcept
    {
        return event_;
    }
#else
    /// Descriptor that becomes readable while a signal is pending (for the waits of this layer).
    [[nodiscard]] int native_handle() const noexcept
    {
        return read_end_;
    }
    /// Descriptor that becomes readable when a child has ended (for the menu's wait, which then
    /// collects what the player left behind); drain_child_events() empties it. None (-1) when it
    /// could not be had.
    [[nodiscard]] int child_events() const noexcept
    {
        return child_read_end_;
    }
    void drain_child_events() const;
#endif

    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

private:
    ExitSignals();
    std::optional<SystemError> failure_;
#ifdef _WIN32
    void* event_ = nullptr;
#else
    int read_end_ = -1;
    int child_read_end_ = -1;
#endif
};

}  // namespace kavuno::platform
