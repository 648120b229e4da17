#pragma once
// Runs a program in a new session on a pseudo-terminal, types lines into it and waits for its
// screen output, the way a person at a terminal would use it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kavuno::testing {

using Deadline = std::chrono::steady_clock::time_point;

class TerminalSession {
public:
    /// Starts argv[0] (a path) with `environment` in a new session, with a fresh pseudo-terminal as
    /// its standard input, output and error. Throws std::system_error when it cannot be started.
    TerminalSession(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    /// Ends a program that is still running (SIGTERM, then SIGKILL) and closes the terminal.
    ~TerminalSession();

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

    /// Types `line` followed by Enter.
    void type_line(std::string_view line);

    /// Waits until `text` appears in the output after the previous match; on success the next
    /// search starts after it. False when `deadline` passes or the terminal closes first.
    [[nodiscard]] bool expect(std::string_view text, Deadline deadline);

    /// Everything the program wrote so far, with the terminal's carriage returns removed.
    [[nodiscard]] const std::string& output() const noexcept { return output_; }

    /// Output after the previous match.
    [[nodiscard]] std::string_view unmatched_output() const noexcept
    {
        return std::string_view(output_).substr(cursor_);
    }

    /// Waits for the program to end and returns its wait status; none when `deadline` passes first.
    [[nodiscard]] std::optional<int> wait_for_exit(Deadline deadline);

private:
    // Reads what is available, waiting at most until `deadline`; false once the terminal closed.
    bool read_some(Deadline deadline);

    int master_ = -1;
    int pidfd_ = -1;
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    bool closed_ = false;
    std::string output_;
    std::size_t cursor_ = 0;
};

}  // namespace kavuno::testing
