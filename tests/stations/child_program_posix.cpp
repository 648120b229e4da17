/*
 * Starts a program in a forked child, on pipes or on a pseudo-terminal, and collects its output
 * and its end. The constructor prepares the arguments and environment, forks, and keeps the
 * reading ends; a shared poll loop then appends what arrives to the stored result, both while
 * waiting for a given text and while finishing. A descriptor of -1 marks a closed stream
 * throughout. Once the child has been waited for, a flag stops further signals and waits, as its
 * process id may by then belong to another process.
 */
#include "child_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavuno::stations_test {

namespace {

// In the child, its standard streams in place: the rest of the setup, then the program. Only
// calls that are safe in the child of a process with threads.
[[noreturn]] void start_in_child(const ChildSetup& setup, const std::string& directory, char** argv, char** envp)
{
    // An ignored signal stays ignored across exec, so these are reset in case the parent ignores
    // them. The requested ones are ignored afterwards, so that a signal in both lists ends up
    // ignored.
    for (int signum : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::signal(signum, SIG_DFL);
    for (int signum : setup.ignored_signals)
        ::signal(signum, SIG_IGN);
    // The signal mask also survives fork and exec; a signal blocked in the parent would otherwise
    // stay pending in the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto& [resource, limit] : setup.limits) {
        // With the hard limit lowered as well, an unprivileged program cannot raise its limit
        // again.
        const rlimit both{limit, limit};
        if (::setrlimit(resource, &both) != 0)
            ::_exit(125);
    }
    // The directory changes before exec, so a relative program path is looked up from the new
    // directory. A failed setup shows up as exit status 125 for a limit, 126 for the directory and
    // 127 for the program itself.
    if (::chdir(directory.c_str()) != 0)
        ::_exit(126);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

}  // namespace

ChildProgram::ChildProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& cwd, const std::vector<std::string>& env,
                           const ChildSetup& setup)
{
    // Everything the child needs is made before the fork: after it, only calls that are safe in
    // the child of a process with threads.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry)
        env_text.emplace_back(*entry);
    // "LANG=C" drops the inherited LANG entry and adds the new one, "LANG" only drops it, and
    // "LANG=" leaves it set but empty. Comparing with the = included keeps a change to PA from
    // removing PATH.
    for (const auto& change : env) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(env_text, [&](const std::string& known) { return known.starts_with(name + "="); });
        if (change.find('=') != std::string::npos)
            env_text.push_back(change);
    }
    // These arrays point into the strings above, which must not be changed or moved from here
    // until exec.
    std::vector<char*> argv;
    for (auto& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string directory = cwd.string();

    if (setup.terminal_columns != 0) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = setup.terminal_columns;
        // The child gets the terminal as all three standard streams, so error text arrives mixed
        // into out_ and err_ stays -1.
        pid_ = ::forkpty(&out_, nullptr, nullptr, &size);
        if (pid_ < 0)
            throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
        if (pid_ == 0)
            start_in_child(setup, directory, argv.data(), envp.data());
        ::fcntl(out_, F_SETFD, FD_CLOEXEC);
        return;
    }
    int out_pipe[2];
    int err_pipe[2];
    // The child's duplicates on descriptors 1 and 2 do not inherit close-on-exec, while the
    // original pipe ends vanish at exec. With the parent's write ends closed too, end of file
    // comes once the program and whatever inherited its streams have closed them.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    // The destructor does not run when a constructor throws, so each failure here closes by hand
    // what is already open.
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    }
    if (pid_ == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        start_in_child(setup, directory, argv.data(), envp.data());
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    out_ = out_pipe[0];
    err_ = err_pipe[0];
}

ChildProgram::~ChildProgram()
{
    if (!collected_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Waiting after the kill keeps the child from staying behind as a zombie; an interrupted
        // wait is repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
    }
    for (int fd : {out_, err_})
        if (fd >= 0)
            ::close(fd);
}

template <class Enough>
bool ChildProgram::read_until(std::chrono::steady_clock::time_point deadline, Enough enough)
{
    // The condition is tested before the clock, so a text already received succeeds even with no
    // time left.
    while (!enough()) {
        if (out_ < 0 && err_ < 0)
            return true;
        // Rounded up so that 0.4 ms left waits 1 ms instead of counting as expired. A negative
        // remainder becomes 0, because poll takes a negative timeout as waiting forever.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // poll skips negative descriptors and reports no events for them, so a closed stream needs
        // no special case.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready == 0)
            return false;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll: " + std::string(std::strerror(errno)));
        }
        int* ends[2] = {&out_, &err_};
        std::string* targets[2] = {&result_.out, &result_.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            // Errors other than an interruption count as the end of the stream: on Linux, reading
            // a terminal whose other side has closed fails with EIO instead of returning 0.
            if (got > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(*ends[i]);
                *ends[i] = -1;
            }
        }
    }
    return true;
}

bool ChildProgram::wait_for_output(std::string_view text, std::chrono::milliseconds bound)
{
    // Error output is read meanwhile too, so a program filling that pipe does not block. The
    // search covers everything received so far, including text from before this call.
    read_until(std::chrono::steady_clock::now() + bound,
               [&] { return result_.out.find(text) != std::string::npos || out_ < 0; });
    return result_.out.find(text) != std::string::npos;
}

void ChildProgram::send(int signum) const
{
    if (!collected_)
        ::kill(pid_, signum);
}

void ChildProgram::close_output()
{
    if (out_ >= 0) {
        ::close(out_);
        // Marks the stream as ended for the poll loop and keeps the destructor from closing the
        // descriptor twice. Text already received stays available.
        out_ = -1;
    }
}

RunResult ChildProgram::finish(std::chrono::milliseconds bound)
{
    // A later call returns the stored result, since a child can be waited for only once.
    if (collected_)
        return result_;
    if (!read_until(std::chrono::steady_clock::now() + bound, [] { return false; }))
        ::kill(pid_, SIGKILL);  // hung: the test sees what came so far
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
    collected_ = true;
    // An exit with 3 gives status 3 and signal 0; an end by SIGKILL gives status -1 and signal 9.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result_;
}

}  // namespace kavuno::stations_test
