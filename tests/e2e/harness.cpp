/*
 * Runs the built program in a temporary directory and lets a test type at it, read its screens and
 * check what became of its players. A Sandbox lays out the directory and reads the log that
 * players write; a Program forks the executable onto a terminal or three pipes. Everything read
 * goes through pump(), which collects output, errors and the exit status for expect() and
 * wait_exit(). Processes are watched through pidfds, and this process adopts orphans, so that
 * player_gone() can reap a player the program left behind.
 */
#include "harness.h"
#include "proc_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#ifndef KAVUNO_EXE
#error "KAVUNO_EXE must name the built program"
#endif
#ifndef FAKE_PLAYER
#error "FAKE_PLAYER must name the fake player"
#endif

namespace kavuno::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Clamped at 0 because poll() takes a negative timeout as no limit. Part milliseconds are cut off:
// 0.9 ms left gives 0, a look without waiting.
int remaining_ms(Clock::time_point until)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Used for the terminal's descriptor, since forkpty() takes no flags; the pipes get theirs from
// pipe2().
void set_cloexec(int fd)
{
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Orphaned players are handed to this process instead of init, so that a player the program
// left behind can be told apart from one it stopped.
void become_subreaper()
{
    // The setting belongs to the whole process, so the static runs it once however many sandboxes
    // are made.
    [[maybe_unused]] static const bool done = [] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L);
        return true;
    }();
}

// Called through syscall(): this C library's header declares pidfd_open without C linkage.
int open_pidfd(pid_t pid)
{
    // A failure gives -1 with errno set; callers tell ESRCH, a process already gone and reaped,
    // from other errors.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

// '\0' when the process has gone, also in the middle of the read.
char process_state(pid_t pid)
{
    auto stat = proc_stat(pid);
    return stat ? stat->state : '\0';
}

}  // namespace

// Numbers count from 1 in the order given: {"One", "Two"} gives "1. One", "2. Two", then "0.
// Exit".
std::string menu(const std::vector<std::string>& names)
{
    std::string text = "                 KaVuNo                 \n\nAvailable streams:\n";
    int number = 0;
    for (const auto& name : names)
        text += std::to_string(++number) + ". " + name + "\n";
    return text + "0. Exit\n";
}

// Runs from the clear marker to the prompt, so it compares directly with what expect(prompt)
// returns for one redraw. A status stands between an empty line and the prompt; an empty one adds
// nothing.
std::string screen(const std::vector<std::string>& names, std::string_view status)
{
    std::string text = std::string(clear_marker) + menu(names);
    if (!status.empty())
        text += "\n" + std::string(status) + "\n";
    return text + std::string(prompt);
}

std::string fake_player()
{
    return FAKE_PLAYER;
}

// Takes a raw wait status, not an exit code. "exit 126" and "exit 127" can also come from the
// forked child, when chdir() or execve() failed before the program ran.
std::string describe_status(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Signal n is bit n - 1, so "4001" holds signals 1 and 15. Text that does not start as a
// hexadecimal number, the empty string included, makes stoull throw.
std::uint64_t signal_set(const std::string& hex)
{
    return std::stoull(hex, nullptr, 16);
}

// --- Sandbox ---------------------------------------------------------------------------------

Sandbox::Sandbox(bool with_streams)
    : dir_("kavuno-e2e")
    // The program reports its directory by real path; compare against the same form.
    , root_(fs::canonical(dir_.path()))
{
    // Comes before any program can start, since orphans are handed over only from the moment the
    // setting is made.
    become_subreaper();
    fs::create_directories(program_dir());
    fs::copy_file(KAVUNO_EXE, executable());
    fs::permissions(executable(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    if (with_streams)
        fs::create_directories(streams());

    fs::create_directories(bin_dir());
    // The bin directory comes first in the program's PATH, so a "clear" looked up there prints a
    // marker that can be compared instead of terminal codes.
    write_file(bin_dir() / "clear", "#!/bin/sh\nprintf '[clear]\\n'\n");
    fs::permissions(bin_dir() / "clear", fs::perms::owner_all, fs::perm_options::replace);
}

fs::path Sandbox::playlist(const std::string& name, const std::string& content) const
{
    return write_file(streams() / name, content);
}

// A relative path is taken from the sandbox's root, an absolute one as it is. Missing parent
// directories are made and an existing file is replaced.
fs::path Sandbox::write_file(const fs::path& path, const std::string& content) const
{
    fs::path full = path.is_absolute() ? path : root_ / path;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    // Closed before the check, because a full disk may show only when the buffer is flushed.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + full.string());
    return full;
}

std::vector<PlayerStart> Sandbox::starts() const
{
    return test_support::read_player_log(player_log()).starts;
}

// Calls enough() before the first wait and after each wake, until it holds or the deadline passes.
// It does not report which: the callers keep what their check last saw. The watch covers entries
// directly in root_, not those in subdirectories.
template <typename Check>
void Sandbox::wait_for_log(Check enough, std::chrono::milliseconds deadline) const
{
    // Watch before looking, so that a line written in between still wakes the wait. A busy
    // machine may be out of inotify instances or watches: then look again every few milliseconds.
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0 && ::inotify_add_watch(watch, root_.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE) < 0) {
        ::close(watch);
        watch = -1;
    }
    auto until = Clock::now() + deadline;
    while (!enough() && Clock::now() < until) {
        // Without a watch the descriptor is -1, which poll() skips, so the call is a plain sleep
        // of at most 5 ms.
        pollfd watched{watch, POLLIN, 0};
        if (::poll(&watched, 1, watch >= 0 ? remaining_ms(until) : std::min(remaining_ms(until), 5)) > 0) {
            char events_buffer[4096];
            // Empties the queue, since events left in it would make the next poll() return at
            // once. The descriptor does not block, so the read fails when nothing is left.
            while (::read(watch, events_buffer, sizeof events_buffer) > 0) { }
        }
    }
    if (watch >= 0)
        ::close(watch);
}

// Returns the last look at the log even when the deadline passed with too few starts, so the
// caller must check the size.
std::vector<PlayerStart> Sandbox::wait_for_starts(std::size_t count, std::chrono::milliseconds deadline) const
{
    std::vector<PlayerStart> found;
    wait_for_log(
        [&] {
            // The list that is counted is the one returned; a second read of the log could differ.
            found = starts();
            return found.size() >= count;
        },
        deadline);
    return found;
}

std::vector<TreeProcess> Sandbox::processes() const
{
    return test_support::read_player_log(player_log()).processes;
}

std::vector<TreeProcess> Sandbox::wait_for_processes(std::size_t count, std::chrono::milliseconds deadline) const
{
    std::vector<TreeProcess> found;
    wait_for_log(
        [&] {
            found = processes();
            return found.size() >= count;
        },
        deadline);
    return found;
}

std::vector<PlayerEvent> Sandbox::events() const
{
    return test_support::read_player_log(player_log()).events;
}

bool Sandbox::terminated(pid_t pid) const
{
    return test_support::read_player_log(player_log()).terminated(pid);
}

// --- Program ---------------------------------------------------------------------------------

Program::Program(const Sandbox& sandbox, RunOptions options)
    : root_(sandbox.root())
    , args_(options.args)
    , terminal_(options.stdio == Stdio::terminal)
{
    // Everything the child needs is built before the fork.
    std::vector<std::string> argv_text{sandbox.executable().string()};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    const char* path = std::getenv("PATH");
    std::vector<std::string> env_text{
        "PATH=" + sandbox.bin_dir().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
        "TERM=dumb",
        "HOME=" + sandbox.root().string(),
        "KAVUNO_FAKE_PLAYER_LOG=" + sandbox.player_log().string(),
    };
    for (const auto& entry : options.env) {
        // The "=" is part of the comparison: "TERM=xterm" replaces "TERM=dumb", but would leave an
        // entry such as "TERMINFO=x" alone.
        std::string name = entry.substr(0, entry.find('=')) + "=";
        auto same = std::ranges::find_if(env_text, [&](const std::string& known) { return known.starts_with(name); });
        if (same != env_text.end())
            *same = entry;
        else
            env_text.push_back(entry);
    }
    // These pointers lead into argv_text and env_text, so neither may change from here to the
    // execve().
    std::vector<char*> argv;
    for (auto& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string cwd = (options.cwd.empty() ? sandbox.root() : options.cwd).string();

    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (terminal_) {
        // The child gets a session and a controlling terminal of its own, so an interrupt
        // character sent here becomes a SIGINT for the terminal's foreground group.
        pid_ = ::forkpty(&output_, nullptr, nullptr, nullptr);
    } else {
        // The copies dup2() makes lose the close-on-exec flag, so the program keeps its three
        // streams but not the original ends. Holding the write end of its own input, it would
        // never see end of file.
        if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
        pid_ = ::fork();
    }
    if (pid_ < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));

    if (pid_ == 0) {
        // The child starts from a clean signal state, then takes what the test asks for.
        for (int signum = 1; signum < NSIG; ++signum)
            if (signum != SIGKILL && signum != SIGSTOP)
                std::signal(signum, SIG_DFL);
        // A signal mask survives both fork() and execve(), so one inherited from the test runner
        // has to be replaced.
        sigset_t mask;
        sigemptyset(&mask);
        for (int signum : options.blocked_signals)
            sigaddset(&mask, signum);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        // An ignored signal stays ignored across execve(), whereas a handler would be reset.
        for (int signum : options.ignored_signals)
            std::signal(signum, SIG_IGN);

        if (terminal_) {
            // Screens compare exactly: no echo of typed input, no carriage returns added, and
            // an interrupt does not throw away output that is still on its way.
            termios mode{};
            ::tcgetattr(STDIN_FILENO, &mode);
            mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            mode.c_lflag |= NOFLSH;
            mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        } else {
            ::setpgid(0, 0);
            ::dup2(in_pipe[0], STDIN_FILENO);
            ::dup2(out_pipe[1], STDOUT_FILENO);
            ::dup2(err_pipe[1], STDERR_FILENO);
        }
        // Uses _exit(), so that the child does not run the test process's exit handlers or flush
        // its copied buffers.
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        // Comes after the terminal's modes are set, which needs standard input open.
        if (options.close_stdin)
            ::close(STDIN_FILENO);
        if (options.open_files_limit) {
            // Only the standard streams count against the limit: whatever this test process
            // inherited stays out.
            ::close_range(3, ~0U, 0);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // Lowers the soft limit only. The limit bounds descriptor numbers: 4 allows 0 to 3,
            // which is one more than the standard streams.
            limit.rlim_cur = static_cast<rlim_t>(*options.open_files_limit);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (options.address_space_limit) {
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            // Set right before execve(), which carries the limit over to the program.
            limit.rlim_cur = static_cast<rlim_t>(*options.address_space_limit);
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    if (terminal_) {
        set_cloexec(output_);
        // One descriptor serves both ways on a terminal, so it must be closed once and both
        // members cleared together.
        input_ = output_;
    } else {
        ::setpgid(pid_, pid_);  // Also here, so that the group exists before the child gets to it.
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        input_ = in_pipe[1];
        output_ = out_pipe[0];
        error_ = err_pipe[0];
        // Ignore EPIPE on writes to a program that has gone: the test sees that some other way.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // The child has not been reaped yet, so its pid cannot have passed to another process, even if
    // it has already ended.
    pidfd_ = open_pidfd(pid_);
}

Program::~Program()
{
    // A set status_ means the child was reaped and pid_ may be reused, so no signal may be sent
    // then. In both modes the child leads its own group, which is what the negative pid addresses.
    if (!status_) {
        // The test failed before the program ended: end it and whatever it started.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        // Not stored in status_, so the transcript says "still running" rather than naming the
        // SIGKILL sent here.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    record_transcript();
    for (int fd : {pidfd_, output_, error_})
        if (fd >= 0)
            ::close(fd);
    if (!terminal_ && input_ >= 0)
        ::close(input_);
}

// Repeats until all bytes are written, since one write may take only part of them. It waits while
// the program's input is full.
void Program::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE || errno == EIO)
                return;  // The program has gone; what it did before that is what the test checks.
            ADD_FAILURE() << "cannot write to the program: " << std::strerror(errno);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Program::send_line(std::string_view line)
{
    send(std::string(line) + "\n");
}

// A pipe ends for good when closed, and -1 keeps the destructor from closing it again. A terminal
// stays open, so the output that follows can still be read.
void Program::end_input()
{
    if (terminal_) {
        send("\x04");  // VEOF at the start of a line: the read returns nothing.
    } else if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

void Program::signal(int signum) const
{
    ::kill(pid_, signum);
}

// On a terminal this closes the controlling side, which hangs the terminal up; with pipes only
// standard output loses its reader.
void Program::close_output()
{
    if (output_ >= 0)
        ::close(output_);
    output_ = -1;
    if (terminal_)
        input_ = -1;  // the same descriptor: the terminal is gone
}

// One round of waiting: true means something happened and the caller should look again; false
// means time is up, poll() failed or nothing is left to watch. Exits are watched only on request.
bool Program::pump(Clock::time_point until, bool watch_exit)
{
    // Stalled output stays open but unread, so it fills up and the program's writes block.
    const int output = output_stalled_ ? -1 : output_;
    pollfd fds[3] = {{output, POLLIN, 0}, {error_, POLLIN, 0}, {watch_exit && !status_ ? pidfd_ : -1, POLLIN, 0}};
    // Also ends wait_exit() early for stalled output: once the status is known and the error
    // stream is closed, output_ is still open but there is nothing to poll.
    if (output < 0 && error_ < 0 && fds[2].fd < 0)
        return false;
    int ready = ::poll(fds, 3, remaining_ms(until));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return false;
    // One read for each round; whatever exceeds the buffer shows up in the next poll(). A hang-up
    // without data gets here too, and the read then tells the end. The descriptor is taken by
    // reference so that the member becomes -1 when closed.
    auto drain = [](int& fd, std::string& into, short revents) {
        if (fd < 0 || revents == 0)
            return;
        char buffer[4096];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // End of a pipe, or EIO from the terminal once nothing holds its other side.
            ::close(fd);
            fd = -1;
        }
    };
    drain(output_, out_, fds[0].revents);
    if (terminal_ && output_ < 0)
        input_ = -1;  // The terminal and the input went together.
    drain(error_, err_, fds[1].revents);
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
        int status = 0;
        // The pidfd is readable only once the process has ended, so this does not block. It reaps
        // the child, after which pid_ must no longer be signalled.
        if (::waitpid(pid_, &status, 0) == pid_)
            status_ = status;
    }
    return true;
}

// Returns everything from the cursor through the match and moves the cursor past it: with "ab> cd>
// ", two calls for "> " give "ab> " and "cd> ". On failure the cursor stays, so a later call can
// still find the same text.
std::optional<std::string> Program::expect(std::string_view text, std::chrono::milliseconds deadline)
{
    auto until = Clock::now() + deadline;
    for (;;) {
        // Searches again from the cursor after each round, so text split between two reads is
        // found, as are the last bytes before the output closed.
        if (auto found = out_.find(text, cursor_); found != std::string::npos) {
            std::size_t end = found + text.size();
            std::string consumed = out_.substr(cursor_, end - cursor_);
            cursor_ = end;
            return consumed;
        }
        if (output_ < 0 || Clock::now() >= until || !pump(until, false))
            return std::nullopt;
    }
}

// Runs of one test append to one file named after it. Nothing is written without the variable or
// outside a test.
void Program::record_transcript() const
{
    // A record of what each run showed, so that two builds can be compared byte for byte: the
    // temporary directory's name is replaced, since it differs from run to run.
    const char* directory = std::getenv("KAVUNO_E2E_TRANSCRIPTS");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (directory == nullptr || *directory == '\0' || test == nullptr)
        return;
    auto anonymous = [&](std::string text) {
        const std::string root = root_.string();
        // The search resumes at the replacement, which cannot match again: the root starts with
        // "/" and "<ROOT>" contains none.
        for (auto at = text.find(root); at != std::string::npos; at = text.find(root, at))
            text.replace(at, root.size(), "<ROOT>");
        return text;
    };
    std::string record = "=== run";
    for (const auto& arg : args_)
        record += " " + arg;
    record += "\n--- status: " + (status_ ? describe_status(*status_) : std::string("still running"));
    record += "\n--- out\n" + anonymous(out_) + "\n--- err\n" + anonymous(err_) + "\n";
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterized tests have "/" in their names, which would otherwise be read as a directory.
    std::ranges::replace(name, '/', '_');
    // The second pass replaces the directory in the arguments, which were added as they are.
    std::ofstream(std::filesystem::path(directory) / name, std::ios::app | std::ios::binary) << anonymous(record);
}

// Waits for the exit and for the end of both streams, so that the collected output is complete. If
// another process keeps a stream open, this lasts until the deadline and still returns the status;
// it is empty only if the program has not been reaped.
std::optional<int> Program::wait_exit(std::chrono::milliseconds deadline)
{
    auto until = Clock::now() + deadline;
    while ((!status_ || output_ >= 0 || error_ >= 0) && Clock::now() < until)
        if (!pump(until, true))
            break;
    return status_;
}

// All input is sent before any output is read, so it should be short: with the pipes full in both
// directions, each side would wait for the other.
Outcome run_with_input(const Sandbox& sandbox, RunOptions options, std::string_view input)
{
    options.stdio = Stdio::pipes;
    Program program(sandbox, std::move(options));
    program.send(input);
    program.end_input();
    auto status = program.wait_exit();
    return {status ? describe_status(*status) : "still running", program.output(), program.errors()};
}

// --- Players ---------------------------------------------------------------------------------

bool ended_now(pid_t pid)
{
    // Signal 0 only asks whether the pid exists. A process that ended but was not reaped still
    // answers, hence the look at its state.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    char state = process_state(pid);
    return state == '\0' || state == 'Z' || state == 'X';
}

// A pidfd becomes readable when the process ends, reaped or not, and it need not be a child. ESRCH
// counts as ended; any other failure to open does not.
bool wait_ended(pid_t pid, std::chrono::milliseconds deadline)
{
    int fd = open_pidfd(pid);
    if (fd < 0)
        return errno == ESRCH;
    pollfd watched{fd, POLLIN, 0};
    auto until = Clock::now() + deadline;
    int ready = 0;
    do {
        // The time left is worked out anew, so interruptions do not extend the deadline.
        ready = ::poll(&watched, 1, remaining_ms(until));
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready > 0;
}

::testing::AssertionResult player_gone(pid_t pid, std::chrono::milliseconds deadline)
{
    if (!wait_ended(pid, deadline)) {
        ::kill(pid, SIGKILL);
        // An orphan handed to this process is reaped here; for a process that is not its child,
        // waitpid() fails at once instead of waiting.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return ::testing::AssertionFailure() << "player " << pid << " was still running (now killed)";
    }
    int status = 0;
    // Succeeds only for a player that was handed to this process; one the program reaped itself is
    // no child here and passes. Reaping also means that a repeated check of the same pid finds
    // nothing and passes.
    pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
        return ::testing::AssertionFailure()
            << "player " << pid << " outlived the program and ended only by the terminal's hang-up";
    return ::testing::AssertionSuccess();
}

// The pidfd keeps naming this one process even after its pid is reused. A process already gone
// leaves -1, which counts as ended.
WatchedProcess::WatchedProcess(pid_t pid)
    : pid_(pid)
    , pidfd_(open_pidfd(pid))
{
    if (pidfd_ < 0 && errno != ESRCH)
        ADD_FAILURE() << "cannot watch process " << pid << ": " << std::strerror(errno);
}

// The source is left with -1, so the descriptor is closed once.
WatchedProcess::WatchedProcess(WatchedProcess&& other) noexcept
    : pid_(other.pid_)
    , pidfd_(std::exchange(other.pidfd_, -1))
{
}

WatchedProcess::~WatchedProcess()
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool WatchedProcess::ended() const
{
    // A bound that has already passed makes poll() look once without waiting.
    return wait_ended(Clock::now());
}

bool WatchedProcess::wait_ended(Clock::time_point until) const
{
    if (pidfd_ < 0)
        return true;  // Reaped before it could be watched.
    pollfd watched{pidfd_, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, remaining_ms(until));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// True only if the process was still running and had to be killed; false if it had ended or could
// not be watched. Signalling and reaping go through the pidfd, so they cannot hit a process that
// took over the pid.
bool WatchedProcess::kill_and_reap()
{
    if (pidfd_ < 0)
        return false;
    bool killed = false;
    if (!ended()) {
        killed = true;
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0U);
        // SIGKILL cannot be refused; the bound only keeps a broken machine from hanging the test.
        wait_ended(Clock::now() + default_deadline);
    }
    // Only a child of this process can be reaped here; anything else gives ECHILD, which is fine.
    siginfo_t info{};
    ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
    return killed;
}

// Checks the starts still in the log, so players whose entries a test has cleared are not looked
// at again. A test can switch this off through check_players_.
void E2eTest::TearDown()
{
    if (!check_players_)
        return;
    for (const auto& start : sandbox.starts())
        EXPECT_TRUE(player_gone(start.pid));
}

}  // namespace kavuno::e2e
