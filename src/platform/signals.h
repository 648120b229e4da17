#pragma once
// Exit signals (SIGINT, SIGTERM) turned into an event that the program's waits can wake on.
// The handler only records the signal; everything else happens in the normal flow of control.

#include <optional>

namespace kavuno::platform {

class ExitSignals {
public:
    /// Installs the handlers for the process. Later calls return the same watcher.
    static ExitSignals& install();

    /// Whether an exit signal has arrived and has not been taken yet. Never blocks.
    [[nodiscard]] bool pending() const;

    /// Takes the oldest recorded signal number, if any. Never blocks.
    std::optional<int> take();

    /// Descriptor that becomes readable while a signal is pending (for the waits of this layer).
    [[nodiscard]] int native_handle() const noexcept { return read_end_; }

    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

private:
    ExitSignals();
    int read_end_ = -1;
};

}  // namespace kavuno::platform
