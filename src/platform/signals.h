#pragma once
// Exit signals (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break and closing the console window)
// turned into an event that the program's waits can wake on.
// The handler only records the signal; everything else happens in the normal flow of control.

#include <expected>
#include <optional>

#include "platform/handle.h"
#include "platform/system_error.h"

namespace kavuno::platform {

class ExitSignals {
public:
    /// Installs the handlers for the process. Later calls give the same watcher, which lasts as long
    /// as the process. On POSIX systems a SIGHUP that the program was started with ignored (as nohup
    /// starts it) stays ignored, and is no exit signal. SIGPIPE is ignored from then on: a write to
    /// output that nobody reads fails instead. On POSIX systems every other signal that would end
    /// the program (SIGQUIT, SIGABRT, SIGUSR1, a crash, ...) first asks all of the program's
    /// descendants to end (SIGTERM), then ends it as before. Fails, leaving the handlers as they
    /// were, when no descriptor or event is to be had: then no exit signal could be seen, and the
    /// program must not go on.
    [[nodiscard]] static std::expected<ExitSignals*, SystemError> install();

    /// Whether an exit signal has arrived and has not been taken yet. Never blocks.
    [[nodiscard]] bool pending() const;

    /// Takes the oldest recorded signal number, if any. Never blocks.
    std::optional<int> take();

#ifdef _WIN32
    /// Event object that is signalled while a signal is pending (for the waits of this layer).
    [[nodiscard]] void* native_handle() const noexcept
    {
        return event_.get();
    }
#else
    /// Descriptor that becomes readable while a signal is pending (for the waits of this layer).
    [[nodiscard]] int native_handle() const noexcept
    {
        return read_end_.get();
    }
    /// Descriptor that becomes readable when a child has ended (for the menu's wait, which then
    /// collects what the player left behind); drain_child_events() empties it. None (-1) when it
    /// could not be had.
    [[nodiscard]] int child_events() const noexcept
    {
        return child_read_end_.get();
    }
    void drain_child_events() const;
#endif

    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

private:
    ExitSignals() = default;
#ifdef _WIN32
    WindowsHandle event_;
#else
    Descriptor read_end_;
    Descriptor child_read_end_;
#endif
};

}  // namespace kavuno::platform
