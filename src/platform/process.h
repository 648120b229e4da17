#pragma once
// A child process: started without a shell, checked without blocking, waited for with a deadline.
// A child stands for its whole tree: every process it starts, and those they start, however they
// detach, is asked to end and waited for with it.

#include <chrono>
#include <cstddef>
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

/// The longest single argument, in bytes of the program's encoding, that this system may pass to a
/// program it starts; a longer one is refused for sure.
[[nodiscard]] std::size_t longest_argument();

/// Collects the processes that children left behind (this program takes them in) and that have
/// ended since, so that none lingers as a zombie. Children with a handle are left to it. Does
/// nothing on Windows, where nothing is left behind to collect.
void collect_left_behind();

enum class SpawnFailure { not_found, other };

struct SpawnError {
    SpawnFailure kind = SpawnFailure::other;
    SystemError error;
};

/// Where the child's standard output and error go.
enum class Output { inherit, discard };

enum class WaitResult { exited, timed_out, interrupted };

using Deadline = std::chrono::steady_clock::time_point;

/// A child process. On Windows the child and every process it starts share a job: the checks and
/// waits count the child as running while any of them runs, terminate() and kill() end them all,
/// and dropping the handle ends whatever still runs.
class ChildProcess {
public:
    /// Starts argv[0] (found along PATH when it has no directory part) with argv as its arguments,
    /// without a shell. Standard input, environment, working directory and process group are
    /// inherited; the child gets default signal dispositions and an empty signal mask. Fails with
    /// `not_found` when the program does not exist.
    /// The child's tree does not outlive this program: on Linux the child gets SIGTERM when the
    /// program dies, and the program takes in the processes the child leaves behind (it is their
    /// subreaper); on Windows the tree is a job object that ends when its last handle closes.
    [[nodiscard]] static std::expected<ChildProcess, SpawnError> spawn(const std::vector<std::string>& argv,
                                                                       Output output);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] int id() const noexcept { return pid_; }

    /// Non-blocking status check; collects the child when it has ended. True once the child and
    /// every process of its tree have ended (a child that has started a helper or a daemon and
    /// ended itself still runs in them). An error means the child can no longer be checked (it is
    /// then treated as ended).
    [[nodiscard]] std::expected<bool, SystemError> has_exited();

    /// Asks the child and every process of its tree to end (SIGTERM, then SIGCONT so that a
    /// stopped process acts on it) and records `deadline` as the end of their grace period.
    [[nodiscard]] std::optional<SystemError> terminate(Deadline deadline);

    /// The grace deadline set by terminate(), if it has been asked to end.
    [[nodiscard]] std::optional<Deadline> termination_deadline() const noexcept { return deadline_; }

    /// Ends the child and every process of its tree at once (SIGKILL).
    [[nodiscard]] std::optional<SystemError> kill();

    /// Waits until the child ends (and, once it has been asked to end, every process of its tree
    /// too), `deadline` passes, or (when `interrupt` is given) an exit signal is pending. Wakes the
    /// moment the last one ends; never polls on a timer.
    [[nodiscard]] std::expected<WaitResult, SystemError> wait_until(Deadline deadline, const ExitSignals* interrupt);

    /// Waits without a time limit and collects the child; once it has been asked to end, waits for
    /// every process of its tree too.
    [[nodiscard]] std::optional<SystemError> wait();

private:
#ifdef _WIN32
    ChildProcess(int pid, void* process, void* job) noexcept
        : pid_(pid)
        , process_(process)
        , job_(job)
    {
    }
    void release_handle() noexcept;

    int pid_ = -1;
    void* process_ = nullptr;  // the process handle; none once released
    void* job_ = nullptr;  // the job holding the child and all it starts; none without one or once released
#else
    // A process of the tree other than the child that has been asked to end.
    struct Member {
        int pid = -1;
        int pidfd = -1;  // none on kernels without process descriptors
    };

    ChildProcess(int pid, int pidfd) noexcept
        : pid_(pid)
        , pidfd_(pidfd)
    {
    }
    void release_pidfd() noexcept;
    void release_members() noexcept;
    // Collects the child if it has ended; false while it runs.
    [[nodiscard]] std::expected<bool, SystemError> collect();
    // Sends `signum` to the child and to every process of its tree, adding those not asked yet to
    // members_. Returns the first failure.
    std::optional<SystemError> signal_tree(int signum);
    // Forgets the members that have ended, collecting those that are this program's children.
    void drop_ended_members();
    // Whether any process the child left behind still runs.
    [[nodiscard]] bool leftovers_remain();
    // Waits for the child and the members until `deadline` (none: no limit) or an exit signal.
    [[nodiscard]] std::expected<WaitResult, SystemError> wait_for_tree(std::optional<Deadline> deadline,
                                                                       const ExitSignals* interrupt);

    int pid_ = -1;
    int pidfd_ = -1;
    std::vector<Member> members_;
    int tree_signal_ = 0;  // what the tree was last sent: SIGTERM or SIGKILL; 0 before
#endif
    bool collected_ = false;
    std::optional<Deadline> deadline_;
};

}  // namespace kavuno::platform
