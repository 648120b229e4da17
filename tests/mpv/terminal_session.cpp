/*
 * Runs a child program on a pseudo-terminal and drives it through the master side. The constructor
 * opens the pair, spawns the child and gets a process descriptor for it. type_line() writes to the
 * master, while expect() and wait_for_exit() both take in output through read_some(), which
 * appends it to output_. expect() searches that text from cursor_ onward. closed_ and reaped_
 * change only from false to true, and the later calls rely on them to stop reading and waiting.
 */
#include "terminal_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace kavuno::testing {
namespace {

void check(int result, const char* what)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), what);
}

// The posix_spawn family returns its error number instead of setting errno, so check() would not
// do here.
void check_spawn(int error, const char* what)
{
    if (error != 0)
        throw std::system_error(error, std::generic_category(), what);
}

// Milliseconds left until `deadline`, rounded up, for poll().
int remaining_ms(Deadline deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A past deadline gives 0, since a negative timeout would make poll() wait forever. One 90 s
    // away gives 60000, and the callers' loops then poll again.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// The pointers borrow from `strings`, which must outlive them and stay unchanged. The closing null
// ends the array for posix_spawn().
std::vector<char*> c_strings(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const auto& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

TerminalSession::TerminalSession(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(master_, "posix_openpt");
    char terminal[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, terminal, sizeof terminal) != 0) {
        int error = errno;
        close(master_);
        throw std::system_error(error, std::generic_category(), "pseudo-terminal");
    }

    // The child gets a session of its own but not the terminal as its controlling one: a session
    // leader's end would hang up the terminal and so end, by SIGHUP, any player the program failed
    // to stop, hiding that fault.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    check_spawn(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    check_spawn(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    // The first failure skips the remaining steps. The open must come before the dup2 actions,
    // which copy descriptor 0.
    int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal, O_RDWR | O_NOCTTY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    if (error == 0)
        error = posix_spawnattr_setflags(
            &attributes, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    // Blocked and ignored signals would otherwise pass from this process to the child.
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &empty);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0) {
        auto args = c_strings(argv);
        auto env = c_strings(environment);
        error = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        // The destructor does not run when a constructor throws, so the master is closed here.
        close(master_);
        check_spawn(error, "posix_spawn");
    }
    // A process descriptor lets the wait for the program's end sleep in poll() beside the terminal.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        int open_error = errno;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(master_);
        throw std::system_error(open_error, std::generic_category(), "pidfd_open");
    }
}

TerminalSession::~TerminalSession()
{
    // After reaping, the system may give the same pid to another process, so it must not be
    // signalled.
    if (!reaped_) {
        kill(pid_, SIGTERM);
        if (!wait_for_exit(std::chrono::steady_clock::now() + std::chrono::seconds(3))) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    close(pidfd_);
    close(master_);
}

void TerminalSession::type_line(std::string_view line)
{
    std::string text = std::string(line) + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t put = write(master_, text.data() + written, text.size() - written);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write to terminal");
        }
        written += static_cast<std::size_t>(put);
    }
}

bool TerminalSession::read_some(Deadline deadline)
{
    if (closed_)
        return false;
    pollfd fd{master_, POLLIN, 0};
    int ready = poll(&fd, 1, remaining_ms(deadline));
    // A timeout or failed poll() does not mean the terminal closed; callers check the deadline
    // themselves.
    if (ready <= 0)
        return true;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        // The terminal sends a line feed as "\r\n", so "one\r\n" is stored as "one\n".
        for (char c : chunk)
            if (c != '\r')
                output_.push_back(c);
        return true;
    }
    // EIO: every process that had the terminal open has closed it.
    if (got == 0 || (errno != EINTR && errno != EAGAIN))
        closed_ = true;
    return !closed_;
}

bool TerminalSession::expect(std::string_view text, Deadline deadline)
{
    for (;;) {
        // Searching comes before the deadline check, so text already received is found even when
        // time is up. With "ready> " in output_ and cursor_ 0, expecting "ready" moves cursor_ to
        // 5.
        auto found = output_.find(text, cursor_);
        if (found != std::string::npos) {
            cursor_ = found + text.size();
            return true;
        }
        if (closed_ || std::chrono::steady_clock::now() >= deadline)
            return false;
        read_some(deadline);
    }
}

std::optional<int> TerminalSession::wait_for_exit(Deadline deadline)
{
    while (!reaped_) {
        // poll() skips a descriptor of -1; a closed terminal would otherwise report a hang-up at
        // once and make this loop spin.
        pollfd fds[2] = {{pidfd_, POLLIN, 0}, {closed_ ? -1 : master_, POLLIN, 0}};
        if (poll(fds, 2, remaining_ms(deadline)) < 0 && errno != EINTR)
            return std::nullopt;
        if (fds[1].revents != 0)
            read_some(std::chrono::steady_clock::now());
        if ((fds[0].revents & POLLIN) != 0) {
            if (waitpid(pid_, &status_, 0) != pid_)
                return std::nullopt;
            reaped_ = true;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
    }
    // Collect what the program wrote just before it ended.
    for (;;) {
        // The zero timeout matters because another process may still hold the terminal open, and
        // waiting for it to close might not end.
        pollfd fd{master_, POLLIN, 0};
        if (closed_ || poll(&fd, 1, 0) <= 0)
            break;
        read_some(std::chrono::steady_clock::now());
    }
    // This is the raw wait status, to be read with WIFEXITED and its kin: exit code 3 arrives as
    // 768. Later calls return the same stored value.
    return status_;
}

}  // namespace kavuno::testing
