#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/retry.h"
#include "platform/signals.h"

extern char** environ;

namespace kavuno::platform {

namespace {

// The spawn attributes and file actions, released whatever happens.
class Spawner {
public:
    Spawner()
    {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~Spawner()
    {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;

    // The child starts clean: default dispositions for every signal and nothing blocked,
    // whatever this program catches, ignores or blocks.
    int reset_signals()
    {
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        if (int err = ::posix_spawnattr_setsigdefault(&attributes_, &all))
            return err;
        if (int err = ::posix_spawnattr_setsigmask(&attributes_, &none))
            return err;
        return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    int silence_output()
    {
        if (int err = ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0))
            return err;
        return ::posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    }

    int spawn(pid_t& pid, const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // posix_spawnp returns the error number; it does not set errno.
        return ::posix_spawnp(&pid, args[0], &actions_, &attributes_, args.data(), environ);
    }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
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
    Spawner spawner;
    int err = spawner.reset_signals();
    if (err == 0 && output == Output::discard)
        err = spawner.silence_output();
    pid_t pid = -1;
    if (err == 0)
        err = spawner.spawn(pid, argv);
    if (err != 0) {
        auto kind = err == ENOENT ? SpawnFailure::not_found : SpawnFailure::other;
        return std::unexpected(SpawnError{kind, system_error(err)});
    }
    // The pidfd lets waits wake the moment the child ends. Without one (a kernel before 5.3)
    // the waits still work but sit out their full deadline.
    // (Called through syscall(): some C library headers declare pidfd_open without C linkage.)
    auto pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
    return ChildProcess(pid, pidfd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , pidfd_(std::exchange(other.pidfd_, -1))
    , collected_(std::exchange(other.collected_, true))
    , deadline_(std::exchange(other.deadline_, std::nullopt))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release_pidfd();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        collected_ = std::exchange(other.collected_, true);
        deadline_ = std::exchange(other.deadline_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    // A child still running is left running: the program may end while a stream plays.
    release_pidfd();
}

void ChildProcess::release_pidfd() noexcept
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
}

std::expected<bool, SystemError> ChildProcess::has_exited()
{
    if (collected_)
        return true;
    int status = 0;
    pid_t result = retry_on_eintr([&] { return ::waitpid(pid_, &status, WNOHANG); });
    if (result == 0)
        return false;
    collected_ = true;  // Collected now, or no longer ours to check: never signal this pid again.
    release_pidfd();
    if (result < 0)
        return std::unexpected(system_error(errno));
    return true;
}

std::optional<SystemError> ChildProcess::terminate(Deadline deadline)
{
    deadline_ = deadline;
    if (collected_)
        return std::nullopt;
    if (::kill(pid_, SIGTERM) != 0)
        return system_error(errno);
    // A stopped child acts on SIGTERM only once it runs again; without this it would sit out the
    // whole grace period and be killed.
    ::kill(pid_, SIGCONT);
    return std::nullopt;
}

std::optional<SystemError> ChildProcess::kill()
{
    if (collected_)
        return std::nullopt;
    if (::kill(pid_, SIGKILL) != 0)
        return system_error(errno);
    return std::nullopt;
}

std::expected<WaitResult, SystemError> ChildProcess::wait_until(Deadline deadline, const ExitSignals* interrupt)
{
    for (;;) {
        if (collected_)
            return WaitResult::exited;
        pollfd watched[2] = {{pidfd_, POLLIN, 0}, {interrupt ? interrupt->native_handle() : -1, POLLIN, 0}};
        timespec timeout = remaining_until(deadline);
        int ready = ::ppoll(watched, 2, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_error(errno));
        }
        if (watched[0].revents != 0 || (pidfd_ < 0 && ready == 0)) {
            auto ended = has_exited();
            if (!ended)
                return std::unexpected(ended.error());
            if (*ended)
                return WaitResult::exited;
        }
        if (watched[1].revents != 0)
            return WaitResult::interrupted;
        if (std::chrono::steady_clock::now() >= deadline)
            return WaitResult::timed_out;
    }
}

std::optional<SystemError> ChildProcess::wait()
{
    if (collected_)
        return std::nullopt;
    int status = 0;
    pid_t result = retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); });
    collected_ = true;
    release_pidfd();
    if (result < 0)
        return system_error(errno);
    return std::nullopt;
}

}  // namespace kavuno::platform
