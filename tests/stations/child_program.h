#pragma once
// A built program started and watched while it runs (POSIX systems): its output read as it comes,
// signals sent to it, its resource limits and ignored signals set before it starts, and how it
// ended, by exit or by a signal.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run_program.h"

namespace kavuno::stations_test {

/// What the child sets up before the program starts.
struct ChildSetup {
    std::vector<std::pair<int, rlim_t>> limits;  ///< a resource (RLIMIT_...) and its soft and hard limit
    std::vector<int> ignored_signals;  ///< ignored when the program starts; every other has its default
    /// A pseudo-terminal of this many columns as standard input, output and error (its output
    /// is out(), carriage returns and all); 0: input empty, output and error pipes of their own.
    unsigned short terminal_columns = 0;
};

class ChildProgram {
public:
    /// Starts `program` with `args` in `cwd`, standard input empty, the environment this process
    /// has with `env` ("NAME=value", or "NAME" to remove) laid over it.
    ChildProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& cwd, const std::vector<std::string>& env = {},
                 const ChildSetup& setup = {});
    /// A program still running is killed and collected.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

    /// Reads output until standard output holds `text`; false when the output ends or `bound`
    /// passes first.
    [[nodiscard]] bool wait_for_output(std::string_view text, std::chrono::milliseconds bound);

    /// Sends `signum` to the program (while it has not been collected).
    void send(int signum) const;

    /// Stops reading standard output and closes it, as a reader that went away would.
    void close_output();

    /// Reads the rest of the output and waits for the program's end, at most `bound`, after
    /// which it is killed (status -1, signal SIGKILL).
    RunResult finish(std::chrono::milliseconds bound = run_deadline);

    /// Standard output so far.
    [[nodiscard]] const std::string& out() const noexcept { return result_.out; }

private:
    // Reads what has come until `deadline` or until `enough` says so; false at the deadline.
    template <class Enough>
    bool read_until(std::chrono::steady_clock::time_point deadline, Enough enough);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool collected_ = false;
    RunResult result_;
};

}  // namespace kavuno::stations_test
