#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/process_table.h"
#include "platform/posix/retry.h"
#include "platform/signals.h"

namespace kavuno::platform {

namespace {

// The children this program holds a handle for and has not collected. Any other child is a
// process that some child left behind, and this program took in as their subreaper.
std::vector<pid_t>& handled_children()
{
    static std::vector<pid_t> children;
    return children;
}

void forget_child(pid_t pid)
{
    std::erase(handled_children(), pid);
}

// The children this program had before it started any (passed on by whoever started it, through
// exec): nobody's leftovers, left alone.
std::vector<ProcessEntry>& inherited_children()
{
    static std::vector<ProcessEntry> children;
    return children;
}

bool started_before_first_child(const ProcessEntry& process)
{
    return std::ranges::any_of(inherited_children(), [&](const ProcessEntry& inherited) {
        return inherited.pid == process.pid && inherited.start == process.start;
    });
}

// Whether `process` is a child of this program that no handle holds: one that a child left behind,
// or one the program was started with.
bool unhandled_child(const ProcessEntry& process)
{
    const auto& handled = handled_children();
    return process.parent == ::getpid() && std::ranges::find(handled, process.pid) == handled.end();
}

// Whether `process` is what a child left behind, which this program took in.
bool left_behind(const ProcessEntry& process)
{
    return unhandled_child(process) && !started_before_first_child(process);
}

bool has_children();

// Makes this program the parent of every process its children leave behind, however they
// detach, so that none is lost to a stop. Once is enough. The children it already has are noted
// as none of its players'.
void become_subreaper()
{
    static const bool done = [] {
        if (has_children()) {
            if (auto table = read_process_table())
                for (const auto& process : *table)
                    if (process.parent == ::getpid())
                        inherited_children().push_back(process);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        return true;
    }();
    static_cast<void>(done);
}

int open_pidfd(pid_t pid)
{
    // (Called through syscall(): some C library headers declare pidfd_open without C linkage.)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

// Sends `signum` to the process of `pidfd` (or of `pid` without one): a process descriptor always
// names the process it was opened for, even once its number is free again.
int send_signal(int pidfd, pid_t pid, int signum)
{
    if (pidfd >= 0)
        return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signum, nullptr, 0u));
    return ::kill(pid, signum);
}

// Collects `pid` if it is an ended child of this program; any other process is left alone.
void collect_if_ended(pid_t pid)
{
    int status = 0;
    static_cast<void>(retry_on_eintr([&] { return ::waitpid(pid, &status, WNOHANG); }));
}

// Whether this program has any child at all, without looking through /proc.
bool has_children()
{
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// The child's side of a start. It runs in the parent's memory, on the parent's stack, while the
// parent waits (vfork): it may call nothing but the system, and it leaves the parent nothing but
// the reason of a failed start, in `failure`.
[[noreturn]] void become_player(char* const* argv, pid_t parent, int output, volatile int* failure)
{
    // Default dispositions for every signal, whatever this program catches or ignores. (The child
    // has a table of its own: only the memory is shared.)
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    for (int signum = 1; signum < NSIG; ++signum)
        ::sigaction(signum, &default_action, nullptr);
    // The child ends with this program, however the program ends; if the program has ended
    // already, before this was set, the child must not start at all.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    if (output >= 0 && (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)) {
        *failure = errno;
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(argv[0], argv);
    *failure = errno;
    ::_exit(127);
}

// Closes a descriptor when it goes out of scope.
class ScopedFd {
public:
    explicit ScopedFd(int fd = -1) noexcept
        : fd_(fd)
    {
    }
    ~ScopedFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    [[nodiscard]] int get() const noexcept { return fd_; }
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

timespec remaining_until(Deadline deadline)
{
    auto left = deadline - std::chrono::steady_clock::now();
    if (left < Deadline::duration::zero())
        left = Deadline::duration::zero();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanos.count())};
}

}  // namespace

void collect_left_behind()
{
    // Only when some child has ended: a look at it costs one call.
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return;
    auto table = read_process_table();
    if (!table)
        return;
    for (const auto& process : *table)
        if (process.ended && unhandled_child(process))
            collect_if_ended(process.pid);
}

std::size_t longest_argument()
{
    // Linux takes no argument of more than 32 pages, its terminating NUL included.
    return 32 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) - 1;
}

bool looks_like_option(std::string_view argument)
{
    return argument.starts_with('-');
}

std::expected<ChildProcess, SpawnError> ChildProcess::spawn(const std::vector<std::string>& argv, Output output)
{
    if (argv.empty())
        return std::unexpected(SpawnError{SpawnFailure::not_found, system_error(ENOENT)});
    // An argument cannot hold a NUL byte; passing it cut short would run something else.
    for (const auto& arg : argv)
        if (arg.find('\0') != std::string::npos)
            return std::unexpected(SpawnError{SpawnFailure::other, system_error(EINVAL)});
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    auto failed = [](int error) {
        auto kind = error == ENOENT ? SpawnFailure::not_found : SpawnFailure::other;
        return std::unexpected(SpawnError{kind, system_error(error)});
    };
    ScopedFd null_device;
    if (output == Output::discard) {
        null_device.reset(retry_on_eintr([] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }));
        if (null_device.get() < 0)
            return failed(errno);
    }
    become_subreaper();
    // No handler of this program may run in the child before it has reset them all.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    // vfork, not fork: the child borrows this program's memory until it runs the player, so
    // neither side pays for copying it, before or after.
    volatile int failure = 0;
    const pid_t pid = ::vfork();
    if (pid == 0)
        become_player(args.data(), parent, null_device.get(), &failure);
    const int fork_error = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    null_device.reset();  // the child has its copy, or has failed: the descriptor is free again
    if (pid < 0)
        return failed(fork_error);
    if (failure != 0) {
        int status = 0;
        static_cast<void>(retry_on_eintr([&] { return ::waitpid(pid, &status, 0); }));
        return failed(failure);
    }
    handled_children().push_back(pid);
    // The pidfd lets waits wake the moment the child ends. Without one (a kernel before 5.3)
    // the waits still work but sit out their full deadline.
    return ChildProcess(pid, open_pidfd(pid));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , pidfd_(std::exchange(other.pidfd_, -1))
    , collected_(std::exchange(other.collected_, true))
    , deadline_(std::exchange(other.deadline_, std::nullopt))
{
    members_ = std::move(other.members_);
    other.members_.clear();
    tree_signal_ = std::exchange(other.tree_signal_, 0);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release_pidfd();
        release_members();
        if (!collected_)
            forget_child(pid_);
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        collected_ = std::exchange(other.collected_, true);
        deadline_ = std::exchange(other.deadline_, std::nullopt);
        members_ = std::move(other.members_);
        other.members_.clear();
        tree_signal_ = std::exchange(other.tree_signal_, 0);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    // A child still running is left running: the program may end while a stream plays. Should it
    // end later, a later stop counts it among the processes left behind.
    release_pidfd();
    release_members();
    if (!collected_)
        forget_child(pid_);
}

void ChildProcess::release_pidfd() noexcept
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
}

void ChildProcess::release_members() noexcept
{
    for (const auto& member : members_)
        if (member.pidfd >= 0)
            ::close(member.pidfd);
    members_.clear();
}

std::expected<bool, SystemError> ChildProcess::collect()
{
    if (collected_)
        return true;
    int status = 0;
    pid_t result = retry_on_eintr([&] { return ::waitpid(pid_, &status, WNOHANG); });
    if (result == 0)
        return false;
    collected_ = true;  // Collected now, or no longer ours to check: never signal this pid again.
    forget_child(pid_);
    release_pidfd();
    if (result < 0)
        return std::unexpected(system_error(errno));
    return true;
}

std::expected<bool, SystemError> ChildProcess::has_exited()
{
    auto ended = collect();
    if (!ended || !*ended)
        return ended;
    // The child has ended; what it left behind still belongs to it.
    drop_ended_members();
    return members_.empty() && !leftovers_remain();
}

bool ChildProcess::leftovers_remain()
{
    if (!has_children())
        return false;  // What a child leaves behind comes to this program: there is nothing.
    auto table = read_process_table();
    if (!table)
        return true;  // Some cannot be seen: a stop looks again, and tells why it cannot.
    bool running = false;
    for (const auto& process : *table) {
        if (!left_behind(process))
            continue;
        if (process.ended)
            collect_if_ended(process.pid);
        else
            running = true;
    }
    return running;
}

std::optional<SystemError> ChildProcess::signal_tree(int signum)
{
    tree_signal_ = signum;
    std::optional<SystemError> failure;
    auto send = [&](int pidfd, pid_t pid) {
        if (send_signal(pidfd, pid, signum) != 0) {
            if (errno != ESRCH && !failure)
                failure = system_error(errno);
            return false;
        }
        // A stopped process acts on SIGTERM only once it runs again; without this it would sit
        // out the whole grace period and be killed.
        if (signum == SIGTERM)
            send_signal(pidfd, pid, SIGCONT);
        return true;
    };
    if (!collected_ && send_signal(pidfd_, pid_, signum) != 0) {
        failure = system_error(errno);
    } else if (!collected_ && signum == SIGTERM) {
        send_signal(pidfd_, pid_, SIGCONT);
    }

    // The tree: the child's descendants, and the processes it left behind, which came to this
    // program, with theirs.
    const pid_t self = ::getpid();
    auto read = read_process_table();
    if (!read && !failure)
        failure = read.error();  // The processes that were read are still signalled.
    const auto table = read ? std::move(*read) : std::vector<ProcessEntry>{};
    std::vector<pid_t> roots;
    if (!collected_)
        roots.push_back(pid_);
    for (const auto& process : table) {
        if (!left_behind(process))
            continue;
        if (process.ended)
            collect_if_ended(process.pid);
        else
            roots.push_back(process.pid);
    }
    std::vector<ProcessEntry> tree;
    for (pid_t root : roots)
        if (root != pid_)
            tree.push_back({root, self, false});
    for (const auto& process : descendants(table, roots))
        tree.push_back(process);

    for (const auto& process : tree) {
        if (process.ended)
            continue;
        auto known = std::ranges::find(members_, process.pid, &Member::pid);
        if (known != members_.end()) {
            send(known->pidfd, known->pid);
            continue;
        }
        Member member{process.pid, open_pidfd(process.pid)};
        if (member.pidfd < 0) {
            if (errno == ESRCH)
                continue;  // ended meanwhile
            // No descriptor to be had (or none on this kernel): the process is signalled by its
            // number, and cannot be waited for.
            if (errno != ENOSYS && !failure)
                failure = system_error(errno);
            send(-1, process.pid);
            continue;
        }
        // The number may have passed to another process between the reading of the table and
        // the opening of the descriptor: the process must still have the parent it had. (One
        // that cannot be looked at for lack of descriptors is taken as it was found.)
        int unreadable = 0;
        pid_t parent = parent_of(process.pid, &unreadable);
        if ((unreadable == 0 && parent != process.parent) || !send(member.pidfd, member.pid)) {
            ::close(member.pidfd);
            continue;  // Not the process found, ended already, or not ours to signal.
        }
        members_.push_back(member);
    }
    return failure;
}

void ChildProcess::drop_ended_members()
{
    std::erase_if(members_, [](const Member& member) {
        pollfd watched{member.pidfd, POLLIN, 0};
        if (retry_on_eintr([&] { return ::poll(&watched, 1, 0); }) == 0)
            return false;
        ::close(member.pidfd);
        collect_if_ended(member.pid);
        return true;
    });
}

std::optional<SystemError> ChildProcess::terminate(Deadline deadline)
{
    deadline_ = deadline;
    if (collected_ && members_.empty() && !leftovers_remain())
        return std::nullopt;
    return signal_tree(SIGTERM);
}

std::optional<SystemError> ChildProcess::kill()
{
    return signal_tree(SIGKILL);
}

std::expected<WaitResult, SystemError> ChildProcess::wait_for_tree(std::optional<Deadline> deadline,
                                                                   const ExitSignals* interrupt)
{
    // A tree that keeps starting processes as fast as they are killed is given up on at last.
    constexpr int most_rounds = 100;
    int rounds = 0;
    std::vector<pollfd> watched;
    for (;;) {
        if (!collected_ && pidfd_ < 0 && !deadline) {
            // No descriptor for the child: without a time limit, its end can be waited for alone.
            int status = 0;
            pid_t result = retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); });
            collected_ = true;
            forget_child(pid_);
            if (result < 0)
                return std::unexpected(system_error(errno));
        }
        drop_ended_members();
        if (collected_ && members_.empty()) {
            // Processes started, or left behind, since the tree was signalled get the same. Any such
            // process has come to this program by now, so without children there is none.
            if (tree_signal_ == 0 || ++rounds > most_rounds || !has_children())
                return WaitResult::exited;
            signal_tree(tree_signal_);
            if (members_.empty())
                return WaitResult::exited;
        }
        watched.clear();
        watched.push_back({collected_ ? -1 : pidfd_, POLLIN, 0});
        watched.push_back({interrupt ? interrupt->native_handle() : -1, POLLIN, 0});
        for (const auto& member : members_)
            watched.push_back({member.pidfd, POLLIN, 0});
        timespec timeout{};
        if (deadline)
            timeout = remaining_until(*deadline);
        int ready = ::ppoll(watched.data(), watched.size(), deadline ? &timeout : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_error(errno));
        }
        if (!collected_ && (watched[0].revents != 0 || (pidfd_ < 0 && ready == 0))) {
            auto ended = collect();
            if (!ended)
                return std::unexpected(ended.error());
            if (*ended)
                continue;
        }
        if (watched[1].revents != 0)
            return WaitResult::interrupted;
        if (deadline && std::chrono::steady_clock::now() >= *deadline && (!collected_ || !members_.empty()))
            return WaitResult::timed_out;
    }
}

std::expected<WaitResult, SystemError> ChildProcess::wait_until(Deadline deadline, const ExitSignals* interrupt)
{
    return wait_for_tree(deadline, interrupt);
}

std::optional<SystemError> ChildProcess::wait()
{
    if (tree_signal_ == 0) {
        if (collected_)
            return std::nullopt;
        int status = 0;
        pid_t result = retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); });
        collected_ = true;
        forget_child(pid_);
        release_pidfd();
        if (result < 0)
            return system_error(errno);
        return std::nullopt;
    }
    auto waited = wait_for_tree(std::nullopt, nullptr);
    if (!waited)
        return waited.error();
    return std::nullopt;
}

}  // namespace kavuno::platform
