/*
 * Runs a program as the child of a new pseudo-terminal and plays the user in front of it.
 * Arguments and environment are prepared before the fork; the parent then loops, typing an answer
 * for each new prompt in the output so far and reading what the terminal shows. The loop ends when
 * the terminal's other side closes, the deadline passes or a call fails, and the child is then
 * reaped for its status.
 */
#include "run_on_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace kavuno::stations_test {

namespace {

// Counts matches that do not overlap, so "aa" is in "aaaa" twice. The part must not be empty, or
// the search would never move on.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace

RunResult run_on_terminal(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, const std::vector<std::string>& env, unsigned short columns,
                          const std::string& prompt, const std::vector<std::string>& answers)
{
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry)
        env_text.emplace_back(*entry);
    for (const auto& change : env) {
        std::string name = change.substr(0, change.find('='));
        // An older value is removed first in either case, so "NAME=value" replaces it and a bare
        // "NAME" only removes it.
        std::erase_if(env_text, [&](const std::string& known) { return known.starts_with(name + "="); });
        if (change.find('=') != std::string::npos)
            env_text.push_back(change);
    }
    // These pointers lead into argv_text and env_text, which must not change from here until the
    // child has called execve.
    std::vector<char*> argv;
    for (auto& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string directory = cwd.string();

    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1;
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0)
        throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    RunResult run;
    std::size_t typed = 0;
    bool ended_input = false;
    const auto deadline = std::chrono::steady_clock::now() + run_deadline;
    for (;;) {
        // Type what the prompts so far ask for.
        while (typed < answers.size() && count_of(run.out, prompt) > typed) {
            const std::string line = answers[typed++] + "\n";
            static_cast<void>(::write(terminal, line.data(), line.size()));
        }
        // With two answers, Ctrl-D is typed at the third prompt, and only once. Sent earlier it
        // could meet a line still being read.
        if (typed == answers.size() && !ended_input && count_of(run.out, prompt) > typed) {
            const char end_of_input = 4;  // Ctrl-D at the start of a line
            static_cast<void>(::write(terminal, &end_of_input, 1));
            ended_input = true;
        }
        // Once the deadline has passed this is negative, which poll would take as waiting without
        // limit; hence the lower bound of 0.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{terminal, POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready == 0) {
            ::kill(pid, SIGKILL);  // hung: the test sees status -1 and what came so far
            break;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        char buffer[4096];
        ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            // The terminal puts a carriage return before each line feed, which the expected texts
            // do not have.
            for (ssize_t i = 0; i < got; ++i)
                if (buffer[i] != '\r')
                    run.out.push_back(buffer[i]);
        } else if (got == 0 || errno != EINTR) {
            break;  // EIO: the program and every copy of the terminal's other side are gone
        }
    }
    ::close(terminal);
    int status = 0;
    // The child is waited for on every way out of the loop, also after the kill, so that no zombie
    // is left.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace kavuno::stations_test
