#pragma once
// A child process: started without a shell, checked without blocking, waited for with a deadline.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace kavuno::platform {

class ExitSignals;

/// Whether programs of this system may take `argument` as an option rather than as a file or
/// address: one that begins with "-", and on Windows also one that begins with "/", where
/// programs take switches so.
[[nodiscard]] bool looks_like_option(std::string_view argument);

enum class SpawnFailure { not_found, other };

struct SpawnError {
    SpawnFailure kind = SpawnFailure::other;
    SystemError error;
};

/// Where the child's standard output and error go.
enum class Output { inherit, discard };

enum class WaitResult { exited, timed_out, interrupted };

using Deadline = std::chrono::steady_clock::time_point;

class ChildProcess {
public:
    /// Starts argv[0] (found along PATH when it has no directory part) with argv as its arguments,
    /// without a shell. Standard input, environment, working directory and process group are
    /// inherited; the child gets default signal dispositions and an empty signal mask. Fails with
    /// `not_found` when the program does not exist.
    [[nodiscard]] static std::expected<ChildProcess, SpawnError> spawn(const std::vector<std::string>& argv,
                                                                       Output output);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] int id() const noexcept { return pid_; }

    /// Non-blocking status check; collects the child when it has ended. An error means the child
    /// can no longer be checked (it is then treated as ended).
    [[nodiscard]] std::expected<bool, SystemError> has_exited();

    /// Asks the child to end (SIGTERM, then SIGCONT so that a stopped child acts on it) and
    /// records `deadline` as the end of its grace period.
    [[nodiscard]] std::optional<SystemError> terminate(Deadline deadline);

    /// The grace deadline set by terminate(), if it has been asked to end.
    [[nodiscard]] std::optional<Deadline> termination_deadline() const noexcept { return deadline_; }

    /// Ends the child at once (SIGKILL).
    [[nodiscard]] std::optional<SystemError> kill();

    /// Waits until the child ends, `deadline` passes, or (when `interrupt` is given) an exit
    /// signal is pending. Wakes the moment the child ends; never polls on a timer.
    [[nodiscard]] std::expected<WaitResult, SystemError> wait_until(Deadline deadline, const ExitSignals* interrupt);

    /// Waits without a time limit and collects the child.
    [[nodiscard]] std::optional<SystemError> wait();

private:
#ifdef _WIN32
    ChildProcess(int pid, void* process) noexcept
        : pid_(pid)
        , process_(process)
    {
    }
    void release_handle() noexcept;

    int pid_ = -1;
    void* process_ = nullptr;  // the process handle; none once released
#else
    ChildProcess(int pid, int pidfd) noexcept
        : pid_(pid)
        , pidfd_(pidfd)
    {
    }
    void release_pidfd() noexcept;

    int pid_ = -1;
    int pidfd_ = -1;
#endif
    bool collected_ = false;
    std::optional<Deadline> deadline_;
};

}  // namespace kavuno::platform
