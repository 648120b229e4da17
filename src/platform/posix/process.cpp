#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/hangup.h"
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
// exec), with when each started: nobody's leftovers, left alone.
std::vector<ProcessEntry>& inherited_children()
{
    static std::vector<ProcessEntry> children;
    return children;
}

bool has_children();

// Collects `pid` if it is an ended child of this program; any other process is left alone. True
// when it was collected.
bool collect_if_ended(pid_t pid)
{
    int status = 0;
    return retry_on_eintr([&] { return ::waitpid(pid, &status, WNOHANG); }) == pid;
}

// Whether the child `pid` is one this program was started with. A child that cannot be looked at
// (for lack of descriptors, say) is taken to be one if its number is.
bool inherited(pid_t pid)
{
    auto& inherited = inherited_children();
    auto same = std::ranges::find(inherited, pid, &ProcessEntry::pid);
    if (same == inherited.end())
        return false;
    auto start = start_of(pid);
    return !start || *start == same->start;
}

// The children of this program that still run and that a child left behind (it took them in):
// those that no handle holds and that it was not started with. Ended ones are collected on the
// way. Fails, with those it could find, when its children could not be read.
std::expected<void, SystemError> running_left_behind(std::vector<pid_t>& found)
{
    if (!has_children())
        return {};
    auto children = children_of(::getpid());
    if (!children)
        return std::unexpected(children.error());
    const auto& handled = handled_children();
    for (pid_t child : *children) {
        if (std::ranges::find(handled, child) != handled.end() || collect_if_ended(child) || inherited(child))
            continue;
        found.push_back(child);
    }
    return {};
}

// Makes this program the parent of every process its children leave behind, however they
// detach, so that none is lost to a stop. Once is enough. The children it already has are noted
// as none of its players'.
void become_subreaper()
{
    static const bool done = [] {
        if (has_children()) {
            if (auto children = children_of(::getpid()))
                for (pid_t child : *children)
                    if (auto start = start_of(child))
                        inherited_children().push_back({child, ::getpid(), false, *start});
        }
        // Only a kernel before 3.4 refuses. What children leave behind then goes to init, out of
        // reach of a stop, and the player's own process is still stopped: nothing to report.
        static_cast<void>(::prctl(PR_SET_CHILD_SUBREAPER, 1));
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

// Whether this program has any child at all, without looking through /proc.
bool has_children()
{
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// What a failed start leaves the parent: the error and the call that failed.
struct StartFailure {
    int code = 0;
    const char* call = nullptr;
};

// Ends the child's side of a start that failed in `call`, leaving errno for the parent.
[[noreturn]] void fail_start(volatile StartFailure* failure, const char* call)
{
    failure->call = call;
    failure->code = errno;
    ::_exit(127);
}

// The child's side of a start. It runs in the parent's memory, on the parent's stack, while the
// parent waits (vfork): it may call nothing but the system, and it leaves the parent nothing but
// the reason of a failed start, in `failure`.
[[noreturn]] void become_player(char* const* argv, char* const* files, pid_t parent, int output,
                                volatile StartFailure* failure)
{
    // Default dispositions for every signal, whatever this program catches or ignores. (The child
    // has a table of its own: only the memory is shared.) SIGKILL, SIGSTOP and the C library's own
    // signals refuse, and need nothing. A SIGHUP ignored since the program started (nohup) stays
    // ignored: the player is to outlive the terminal as the program does.
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    struct sigaction ignore_action { };
    ignore_action.sa_handler = SIG_IGN;
    for (int signum = 1; signum < NSIG; ++signum)
        ::sigaction(signum, signum == SIGHUP && g_hangup_ignored_at_start ? &ignore_action : &default_action, nullptr);
    // The child ends with this program, however the program ends; if the program has ended
    // already, before this was set, the child must not start at all.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        fail_start(failure, "prctl");
    if (::getppid() != parent)
        ::_exit(127);
    if (output >= 0 && (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0))
        fail_start(failure, "dup2");
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        fail_start(failure, "sigprocmask");
    // The files in the order execvp tries them, with its rules: a file that is not there (or a
    // directory of PATH that is none) sends the search on, one that may not be run does too but
    // is what is reported if nothing else runs, and any other failure ends the search. Unlike
    // execvp, a file the system cannot run (ENOEXEC) is never handed to a shell: the player is
    // started without one.
    bool denied = false;
    for (char* const* file = files; *file != nullptr; ++file) {
        ::execve(*file, argv, environ);
        switch (errno) {
        case EACCES: denied = true; break;
        case ENOENT:
        case ESTALE:
        case ENOTDIR:
        case ENODEV:
        case ETIMEDOUT: break;
        default: fail_start(failure, "execve");
        }
    }
    if (denied)
        errno = EACCES;
    fail_start(failure, "execve");
}

// The files that execvp would try for the program `name`, in its order: `name` itself when it
// holds a "/", otherwise `name` in each directory of PATH (when PATH is not set, the system's
// default path), where an empty entry stands for the current directory. Empty when there is
// none: the start then fails as execvp's would, with ENOENT.
std::vector<std::string> files_to_try(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return {name};
    std::string path;
    if (const char* value = std::getenv("PATH")) {
        path = value;
    } else {
        path.resize(::confstr(_CS_PATH, nullptr, 0));
        if (!path.empty())
            path.resize(::confstr(_CS_PATH, path.data(), path.size()) - 1);
        if (path.empty())
            path = "/bin:/usr/bin";
    }
    std::vector<std::string> files;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string_view directory = std::string_view(path).substr(start, end - start);
        files.push_back(directory.empty() ? name : std::string(directory) + "/" + name);
        if (end == path.size())
            break;
        start = end + 1;
    }
    return files;
}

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
    auto children = children_of(::getpid());
    if (!children)
        return;
    const auto& handled = handled_children();
    for (pid_t child : *children)
        if (std::ranges::find(handled, child) == handled.end())
            collect_if_ended(child);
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
    auto failed = [](const char* call, int error) {
        auto kind = error == ENOENT ? SpawnFailure::not_found : SpawnFailure::other;
        return std::unexpected(SpawnError{kind, system_error(call, error)});
    };
    // What execvp would make of these, had it been given them.
    if (argv.empty())
        return failed("execve", ENOENT);
    // An argument cannot hold a NUL byte; passing it cut short would run something else.
    for (const auto& arg : argv)
        if (arg.find('\0') != std::string::npos)
            return failed("execve", EINVAL);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The search along PATH is done here, where memory may be taken, for the child to try.
    const std::vector<std::string> files = files_to_try(argv.front());
    if (files.empty())
        return failed("execve", ENOENT);
    if (argv.front().size() >= NAME_MAX && argv.front().find('/') == std::string::npos)
        return failed("execve", ENAMETOOLONG);
    std::vector<char*> file_list;
    file_list.reserve(files.size() + 1);
    for (const auto& file : files)
        file_list.push_back(const_cast<char*>(file.c_str()));
    file_list.push_back(nullptr);

    Descriptor null_device;
    if (output == Output::discard) {
        null_device.reset(retry_on_eintr([] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }));
        if (!null_device)
            return failed("open", errno);
    }
    become_subreaper();
    // No handler of this program may run in the child before it has reset them all.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    if (::sigprocmask(SIG_SETMASK, &all, &previous) != 0)
        return failed("sigprocmask", errno);
    const pid_t parent = ::getpid();
    // vfork, not fork: the child borrows this program's memory until it runs the player, so
    // neither side pays for copying it, before or after.
    volatile StartFailure failure;
    const pid_t pid = ::vfork();
    if (pid == 0)
        become_player(args.data(), file_list.data(), parent, null_device.get(), &failure);
    const int fork_error = errno;
    // Puts back the mask it gave: that cannot fail.
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    null_device.reset();  // the child has its copy, or has failed: the descriptor is free again
    if (pid < 0)
        return failed("vfork", fork_error);
    if (failure.code != 0) {
        int status = 0;
        static_cast<void>(retry_on_eintr([&] { return ::waitpid(pid, &status, 0); }));
        return failed(failure.call, failure.code);
    }
    handled_children().push_back(pid);
    // The pidfd lets waits wake the moment the child ends. Without one (a kernel before 5.3)
    // the waits still work but sit out their full deadline.
    return ChildProcess(pid, Descriptor(open_pidfd(pid)));
}

void ChildProcess::RegistrationTraits::close(int pid) noexcept
{
    forget_child(pid);
}

void ChildProcess::forget() noexcept
{
    registration_.reset();
    pidfd_.reset();
}

std::expected<bool, SystemError> ChildProcess::collect()
{
    if (!registration_)
        return true;
    int status = 0;
    pid_t result = retry_on_eintr([&] { return ::waitpid(pid_, &status, WNOHANG); });
    if (result == 0)
        return false;
    const int error = errno;
    forget();  // Collected now, or no longer ours to check: never signal this pid again.
    if (result < 0)
        return std::unexpected(system_error("waitpid", error));
    return true;
}

std::expected<bool, SystemError> ChildProcess::has_exited()
{
    if (state_ == State::ended)
        return true;
    auto ended = collect();
    if (!ended || !*ended)
        return ended;
    // The child has ended; what it left behind still belongs to it.
    drop_ended_members();
    if (!members_.empty() || leftovers_remain())
        return false;
    state_ = State::ended;
    return true;
}

bool ChildProcess::leftovers_remain()
{
    std::vector<pid_t> found;
    // Some that cannot be seen may run: a stop looks again, and tells why it cannot.
    return !running_left_behind(found) || !found.empty();
}

std::expected<void, SystemError> ChildProcess::signal_tree(int signum)
{
    std::optional<SystemError> failure;
    auto note = [&](const char* call, int error) {
        if (!failure)
            failure = system_error(call, error);
    };
    auto send = [&](int pidfd, pid_t pid) {
        if (send_signal(pidfd, pid, signum) != 0) {
            if (errno != ESRCH)
                note(pidfd >= 0 ? "pidfd_send_signal" : "kill", errno);
            return false;
        }
        // A stopped process acts on SIGTERM only once it runs again; without this it would sit
        // out the whole grace period and be killed.
        if (signum == SIGTERM)
            send_signal(pidfd, pid, SIGCONT);
        return true;
    };
    if (registration_ && send_signal(pidfd_.get(), pid_, signum) != 0) {
        note(pidfd_ ? "pidfd_send_signal" : "kill", errno);
    } else if (registration_ && signum == SIGTERM) {
        send_signal(pidfd_.get(), pid_, SIGCONT);
    }

    // The tree: the child's descendants, and the processes it left behind, which came to this
    // program, with theirs. They are found from the child and from this program down, so that a
    // stop costs what the tree has, not what the system runs.
    const pid_t self = ::getpid();
    std::vector<pid_t> roots;
    if (registration_)
        roots.push_back(pid_);
    std::vector<ProcessEntry> tree;
    if (auto left = running_left_behind(roots); !left && !failure)
        failure = left.error();  // The processes that were found are still signalled.
    for (pid_t root : roots)
        if (root != pid_)
            tree.push_back({root, self, false, 0});
    auto found = read_descendants(roots);
    if (found.failure && !failure)
        failure = found.failure;
    for (auto& process : found.found)
        tree.push_back(process);

    for (const auto& process : tree) {
        auto known = std::ranges::find(members_, process.pid, &Member::pid);
        if (known != members_.end() && known->pidfd) {
            send(known->pidfd.get(), known->pid);
            continue;
        }
        Member member{process.pid, Descriptor(open_pidfd(process.pid))};
        if (!member.pidfd) {
            if (errno == ESRCH)
                continue;  // ended meanwhile
            // No descriptor to be had (or none on this kernel): the process is signalled by its
            // number, and stays a member that cannot be waited for. Its grace period is sat out,
            // and the kill round after it finds it again.
            if (errno != ENOSYS)
                note("pidfd_open", errno);
            if (send(-1, process.pid) && known == members_.end())
                members_.push_back(std::move(member));
            continue;
        }
        // The number may have passed to another process between the reading of the tree and
        // the opening of the descriptor: the process must still have the parent it had, unless
        // that one ended and left it to this program. (One that cannot be looked at for lack of
        // descriptors is taken as it was found.)
        auto parent = parent_of(process.pid);
        const bool same = !parent || *parent == process.parent || (*parent == self && !inherited(process.pid));
        if (!same || !send(member.pidfd.get(), member.pid))
            continue;  // Not the process found, ended already, or not ours to signal.
        if (known != members_.end())
            *known = std::move(member);
        else
            members_.push_back(std::move(member));
    }
    if (failure)
        return std::unexpected(std::move(*failure));
    return {};
}

void ChildProcess::drop_ended_members()
{
    const bool killed = state_ == State::killed;
    std::erase_if(members_, [&](const Member& member) {
        // One without a descriptor cannot be watched: once killed it is taken as ended, and the
        // next look at the tree finds it if it is not.
        if (!member.pidfd)
            return killed;
        pollfd watched{member.pidfd.get(), POLLIN, 0};
        if (retry_on_eintr([&] { return ::poll(&watched, 1, 0); }) == 0)
            return false;
        collect_if_ended(member.pid);
        return true;  // its descriptor is closed with it
    });
}

std::expected<void, SystemError> ChildProcess::terminate(Deadline deadline)
{
    deadline_ = deadline;
    if (state_ == State::ended)
        return {};
    if (!registration_ && members_.empty() && !leftovers_remain()) {
        state_ = State::ended;  // nothing of it is left to ask
        return {};
    }
    if (state_ == State::running)
        state_ = State::terminating;
    return signal_tree(SIGTERM);
}

std::expected<void, SystemError> ChildProcess::kill()
{
    if (state_ == State::ended)
        return {};
    state_ = State::killed;
    return signal_tree(SIGKILL);
}

std::expected<WaitResult, SystemError> ChildProcess::wait_for_tree(std::optional<Deadline> deadline,
                                                                   const ExitSignals* interrupt)
{
    // A tree that keeps starting processes as fast as they are asked to end is killed before its
    // grace period ends, and one that keeps starting them as fast as they are killed is given up
    // on at last.
    constexpr int most_rounds = 100;
    int rounds = 0;
    // Set when a look at the tree found only processes that cannot be watched: their grace period
    // is then sat out, rather than looked at again and again.
    bool only_unwatchable = false;
    std::vector<pollfd> watched;
    for (;;) {
        if (state_ == State::ended)
            return WaitResult::exited;
        if (registration_ && !pidfd_ && !deadline) {
            // No descriptor for the child: without a time limit, its end can be waited for alone.
            int status = 0;
            pid_t result = retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); });
            const int error = errno;
            forget();
            if (result < 0)
                return std::unexpected(system_error("waitpid", error));
        }
        drop_ended_members();
        auto watchable = [&] {
            return registration_ || std::ranges::any_of(members_, [](const Member& m) { return bool(m.pidfd); });
        };
        if (!watchable() && !only_unwatchable) {
            // Processes started, or left behind, since the tree was signalled get the same. Any such
            // process has come to this program by now, so without children there is none.
            if (members_.empty() && !has_children()) {
                state_ = State::ended;
                return WaitResult::exited;
            }
            if (state_ == State::running)
                return WaitResult::exited;
            // Asked too often, a tree is killed at once; killed too often, it is given up on.
            if (++rounds > most_rounds)
                return state_ == State::killed ? WaitResult::exited : WaitResult::timed_out;
            static_cast<void>(signal_tree(state_ == State::killed ? SIGKILL : SIGTERM));
            drop_ended_members();
            if (members_.empty()) {
                // What was found ended as it was found; anything it started meanwhile has come to
                // this program.
                if (!leftovers_remain())
                    return WaitResult::exited;
                continue;
            }
            only_unwatchable = !watchable();
            if (only_unwatchable && !deadline)
                return WaitResult::exited;  // nothing to wait on without a time limit
            continue;
        }
        watched.clear();
        watched.push_back({pidfd_.get(), POLLIN, 0});
        watched.push_back({interrupt ? interrupt->native_handle() : -1, POLLIN, 0});
        for (const auto& member : members_)
            watched.push_back({member.pidfd.get(), POLLIN, 0});
        timespec timeout{};
        if (deadline)
            timeout = remaining_until(*deadline);
        int ready = ::ppoll(watched.data(), watched.size(), deadline ? &timeout : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_error("ppoll", errno));
        }
        if (registration_ && (watched[0].revents != 0 || (!pidfd_ && ready == 0))) {
            auto ended = collect();
            if (!ended)
                return std::unexpected(ended.error());
            if (*ended)
                continue;
        }
        if (watched[1].revents != 0)
            return WaitResult::interrupted;
        if (deadline && std::chrono::steady_clock::now() >= *deadline && (registration_ || !members_.empty()))
            return WaitResult::timed_out;
    }
}

std::expected<WaitResult, SystemError> ChildProcess::wait_until(Deadline deadline, const ExitSignals* interrupt)
{
    return wait_for_tree(deadline, interrupt);
}

std::expected<void, SystemError> ChildProcess::wait()
{
    if (state_ == State::running) {
        // Not asked to end: the child alone is waited for.
        if (!registration_)
            return {};
        int status = 0;
        pid_t result = retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); });
        const int error = errno;
        forget();
        if (result < 0)
            return std::unexpected(system_error("waitpid", error));
        return {};
    }
    auto waited = wait_for_tree(std::nullopt, nullptr);
    if (!waited)
        return std::unexpected(waited.error());
    return {};
}

}  // namespace kavuno::platform
