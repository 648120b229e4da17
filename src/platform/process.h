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
#include <utility>
#include <vector>

#include "platform/handle.h"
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
/// and dropping the handle ends whatever still runs. A moved-from handle may only be dropped or
/// assigned to.
class ChildProcess {
public:
    /// Starts argv[0] (found along PATH when it has no directory part) with argv as its arguments,
    /// without a shell. Standard input, environment, working directory and process group are
    /// inherited; the child gets default signal dispositions and an empty signal mask, except that a
    /// SIGHUP the program was started with ignored (nohup) stays ignored for it too. Fails with
    /// `not_found` when the program does not exist.
    /// The child's tree does not outlive this program: on Linux the child gets SIGTERM when the
    /// program dies, and the program takes in the processes the child leaves behind (it is their
    /// subreaper); on Windows the tree is a job object that ends when its last handle closes.
    [[nodiscard]] static std::expected<ChildProcess, SpawnError> spawn(const std::vector<std::string>& argv,
                                                                       Output output);

    /// Where a child stands. It only moves forward: asked to end, then killed, and ended once it
    /// and its whole tree have been seen ended (terminating and killed may be skipped).
    enum class State {
        running,  ///< not asked to end, not seen ended
        terminating,  ///< asked to end; its grace period ends at termination_deadline()
        killed,  ///< killed, after a grace period or without one
        ended,  ///< the child and every process of its tree have ended, and the child is collected
    };

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;
    /// Dropping the handle leaves a child that still runs running on POSIX systems (the program may
    /// end while a stream plays; should the child end later, a later stop of another counts it
    /// among the processes left behind), and ends it with its job on Windows.
    ~ChildProcess() = default;

    [[nodiscard]] int id() const noexcept { return pid_; }

    [[nodiscard]] State state() const noexcept { return state_; }

    /// Non-blocking status check; collects the child when it has ended. True once the child and
    /// every process of its tree have ended (a child that has started a helper or a daemon and
    /// ended itself still runs in them). An error means the child can no longer be checked (it is
    /// then treated as ended).
    [[nodiscard]] std::expected<bool, SystemError> has_exited();

    /// Asks the child and every process of its tree to end (SIGTERM, then SIGCONT so that a
    /// stopped process acts on it) and records `deadline` as the end of their grace period.
    [[nodiscard]] std::expected<void, SystemError> terminate(Deadline deadline);

    /// The grace deadline set by terminate(), if it has been asked to end.
    [[nodiscard]] std::optional<Deadline> termination_deadline() const noexcept { return deadline_; }

    /// Ends the child and every process of its tree at once (SIGKILL).
    [[nodiscard]] std::expected<void, SystemError> kill();

    /// Waits until the child ends (and, once it has been asked to end, every process of its tree
    /// too), `deadline` passes, or (when `interrupt` is given) an exit signal is pending. Wakes the
    /// moment the last one ends; never polls on a timer.
    [[nodiscard]] std::expected<WaitResult, SystemError> wait_until(Deadline deadline, const ExitSignals* interrupt);

    /// Waits without a time limit and collects the child; once it has been asked to end, waits for
    /// every process of its tree too.
    [[nodiscard]] std::expected<void, SystemError> wait();

private:
#ifdef _WIN32
    ChildProcess(int pid, WindowsHandle process, WindowsHandle job) noexcept
        : pid_(pid)
        , job_(std::move(job))
        , process_(std::move(process))
    {
    }
    // Ends the child and every process of its job at once.
    std::expected<void, SystemError> end_tree();
    // Marks the child ended and closes its handles; closing the job ends whatever is left in it.
    void end() noexcept;

    int pid_ = -1;
    WindowsHandle job_;  // the job holding the child and all it starts; none without one
    WindowsHandle process_;  // none once ended
#else
    // The child's entry among the children this program holds a handle for: made at the start,
    // given back (closed) once the child has been collected or its handle is dropped. While it is
    // held, the child's number is this program's to signal and wait for.
    struct RegistrationTraits {
        using native_type = int;
        static constexpr int none() noexcept { return -1; }
        static constexpr bool valid(int pid) noexcept { return pid > 0; }
        static void close(int pid) noexcept;
    };
    using Registration = UniqueHandle<RegistrationTraits>;

    // A process of the tree other than the child that has been asked to end.
    struct Member {
        int pid = -1;
        Descriptor pidfd;  // none on kernels without process descriptors
    };

    ChildProcess(int pid, Descriptor pidfd) noexcept
        : pid_(pid)
        , registration_(pid)
        , pidfd_(std::move(pidfd))
    {
    }
    // Collects the child if it has ended; false while it runs.
    [[nodiscard]] std::expected<bool, SystemError> collect();
    // Takes the child's end in: its number is no longer this program's to use.
    void forget() noexcept;
    // Sends `signum` to the child and to every process of its tree, adding those not asked yet to
    // members_. Returns the first failure.
    std::expected<void, SystemError> signal_tree(int signum);
    // Forgets the members that have ended, collecting those that are this program's children.
    void drop_ended_members();
    // Whether any process the child left behind still runs.
    [[nodiscard]] bool leftovers_remain();
    // Waits for the child and the members until `deadline` (none: no limit) or an exit signal.
    [[nodiscard]] std::expected<WaitResult, SystemError> wait_for_tree(std::optional<Deadline> deadline,
                                                                       const ExitSignals* interrupt);

    int pid_ = -1;
    Registration registration_;  // none once the child has been collected
    Descriptor pidfd_;  // none on kernels without process descriptors, and once collected
    std::vector<Member> members_;
#endif
    State state_ = State::running;
    std::optional<Deadline> deadline_;
};

}  // namespace kavuno::platform
