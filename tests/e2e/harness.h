#pragma once
// Runs the built program end to end: a throw-away program directory holding a copy of the
// executable, a fake "clear" that leaves a visible marker, a log written by the fake player, and
// the program itself on a pseudo-terminal or on pipes, with bounded waits for what it prints.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/player_log.h"
#include "support/temp_dir.h"

namespace kavuno::e2e {

/// How long a test waits for an expected event before it gives up.
inline constexpr std::chrono::milliseconds default_deadline{10000};

/// What the fake "clear" prints, so that the order of clearing and drawing can be checked.
inline constexpr std::string_view clear_marker = "[clear]\n";
inline constexpr std::string_view prompt = "Program number (0 to exit): ";

/// The menu for the given display names: title, empty line, heading, entries, "0. Exit".
std::string menu(const std::vector<std::string>& names);

/// One full pass of the loop: the clear marker, the menu, the status line when non-empty, the prompt.
std::string screen(const std::vector<std::string>& names, std::string_view status = {});

/// The path of the fake player executable.
std::string fake_player();

// The fake player's log, as support/player_log.h reads it.
using test_support::PlayerEvent;
using test_support::PlayerStart;
using test_support::TreeProcess;

/// A program directory in a fresh temporary directory, removed with the object.
/// Layout: <root>/program/kavuno, <root>/program/streams/, <root>/bin/clear, <root>/player.log.
class Sandbox {
public:
    /// Copies the executable and writes the fake clear; `with_streams` creates program/streams.
    explicit Sandbox(bool with_streams = true);
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path program_dir() const { return root_ / "program"; }
    std::filesystem::path executable() const { return program_dir() / "kavuno"; }
    std::filesystem::path streams() const { return program_dir() / "streams"; }
    std::filesystem::path bin_dir() const { return root_ / "bin"; }
    std::filesystem::path player_log() const { return root_ / "player.log"; }

    /// Writes a playlist into the default stream directory and returns its path.
    std::filesystem::path playlist(const std::string& name, const std::string& content) const;
    /// Writes any file (parents created) and returns its path.
    std::filesystem::path write_file(const std::filesystem::path& path, const std::string& content) const;

    /// The starts the fake player logged, in order; a start whose lines are not all written yet
    /// is left out.
    std::vector<PlayerStart> starts() const;
    /// Waits until the log holds at least `count` starts (players log just after they begin,
    /// so a prompt can come first; their SIGTERM handling is in place by then); returns the
    /// starts, fewer at the deadline.
    std::vector<PlayerStart> wait_for_starts(std::size_t count,
                                             std::chrono::milliseconds deadline = default_deadline) const;
    /// The start and term lines of the log, in order.
    std::vector<PlayerEvent> events() const;
    /// Whether the log holds a term line for the pid (SIGTERM ended that player).
    bool terminated(pid_t pid) const;
    /// The processes of players' trees that logged themselves, in order.
    std::vector<TreeProcess> processes() const;
    /// Waits until the log holds at least `count` processes; returns them, fewer at the deadline.
    std::vector<TreeProcess> wait_for_processes(std::size_t count,
                                                std::chrono::milliseconds deadline = default_deadline) const;

private:
    // Waits until `enough` holds for the log, re-checking whenever the sandbox changes.
    template <typename Check>
    void wait_for_log(Check enough, std::chrono::milliseconds deadline) const;

    test_support::TempDir dir_;
    std::filesystem::path root_;
};

enum class Stdio {
    terminal,  ///< stdin, stdout and stderr on one pseudo-terminal (echo and CR insertion off)
    pipes,  ///< three separate pipes; the program gets its own process group, no terminal
};

struct RunOptions {
    explicit RunOptions(std::vector<std::string> arguments = {}, Stdio how = Stdio::terminal)
        : args(std::move(arguments))
        , stdio(how)
    {
    }
    /// Runs the program in `directory` instead of the sandbox root.
    RunOptions& in(std::filesystem::path directory)
    {
        cwd = std::move(directory);
        return *this;
    }

    std::vector<std::string> args;
    Stdio stdio = Stdio::terminal;
    std::vector<std::string> env;  ///< NAME=value entries; one named like a default (HOME, say) replaces it
    std::filesystem::path cwd;  ///< empty: the sandbox root
    std::vector<int> ignored_signals;  ///< set to SIG_IGN in the program's process before exec
    std::vector<int> blocked_signals;  ///< blocked in the program's process before exec
    bool close_stdin = false;  ///< start the program with standard input closed
    std::optional<int> open_files_limit;  ///< the program's limit of open descriptors, if set
    std::optional<std::uint64_t> address_space_limit;  ///< the program's limit of memory (RLIMIT_AS), in bytes
};

/// The running program. Destroying it kills the program's process group if it still runs.
class Program {
public:
    Program(const Sandbox& sandbox, RunOptions options);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    /// Sends raw bytes to the program's input.
    void send(std::string_view bytes);
    void send_line(std::string_view line);
    /// Ends the input: end-of-file character on a terminal, closing the pipe otherwise.
    void end_input();
    /// Sends a signal to the program's process only.
    void signal(int signum) const;
    /// From now on nothing more of the program's output is read (nor its end seen through it): a
    /// pipe fills up and the program's writes find no room.
    void stall_output() { output_stalled_ = true; }
    /// Closes the reading end of the program's standard output: on pipes its next write fails
    /// with EPIPE; on a terminal the terminal hangs up (SIGHUP to the program's foreground
    /// process group, and its reads and writes fail). Nothing more of its output is read.
    void close_output();

    /// Waits for `text` after the read position; returns everything up to and including it and
    /// moves the read position past it, or none at the deadline or the end of the output.
    std::optional<std::string> expect(std::string_view text, std::chrono::milliseconds deadline = default_deadline);

    /// Waits for the program to end and for its output to close; returns the raw wait status,
    /// or none if the program is still running at the deadline.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline = default_deadline);

    /// Everything the program wrote to stdout (and, on a terminal, stderr) so far.
    const std::string& output() const { return out_; }
    /// Everything after the read position.
    std::string rest() const { return out_.substr(cursor_); }
    /// What it wrote to stderr (pipes only).
    const std::string& errors() const { return err_; }

private:
    // Reads what is available within the deadline; false when nothing more can come.
    bool pump(std::chrono::steady_clock::time_point until, bool watch_exit);

    // Appends the run to the transcript file, when KAVUNO_E2E_TRANSCRIPTS names a directory.
    void record_transcript() const;

    std::filesystem::path root_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    bool terminal_ = true;
    bool output_stalled_ = false;
    std::optional<int> status_;
    std::string out_;
    std::string err_;
    std::size_t cursor_ = 0;
};

/// The result of a run fed all its input at once.
struct Outcome {
    std::string status;  ///< as describe_status gives it, or "still running"
    std::string out;
    std::string err;
};

/// Runs the program on pipes with `input` as its whole standard input and waits for its end.
Outcome run_with_input(const Sandbox& sandbox, RunOptions options, std::string_view input);

/// "exit N" or "signal N" for a wait status, so that failures read well.
std::string describe_status(int status);

/// Whether a logged player has ended. The program must have waited for it (it is gone) or, if
/// it was left behind and reparented to this test process, it must have ended by the program's
/// doing, not by the hang-up the terminal sends when the program leaves. Waits up to `deadline`.
::testing::AssertionResult player_gone(pid_t pid, std::chrono::milliseconds deadline = default_deadline);

/// Whether the process has ended at this moment (absent or a zombie), without waiting.
bool ended_now(pid_t pid);

/// Waits until the process has ended (become a zombie or vanished); false at the deadline.
bool wait_ended(pid_t pid, std::chrono::milliseconds deadline = default_deadline);

/// A process watched through a pidfd opened when its pid is learnt, so that it is told apart from
/// a later process given the same pid. Move-only.
class WatchedProcess {
public:
    /// Opens the pidfd; a process that has already been reaped counts as ended, and any other
    /// failure fails the test.
    explicit WatchedProcess(pid_t pid);
    ~WatchedProcess();
    WatchedProcess(WatchedProcess&& other) noexcept;
    WatchedProcess& operator=(WatchedProcess&&) = delete;
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    pid_t pid() const { return pid_; }
    /// Whether it has ended (a zombie or reaped) at this moment.
    bool ended() const;
    /// Waits until it has ended or `until` has passed; returns whether it has ended.
    bool wait_ended(std::chrono::steady_clock::time_point until) const;
    /// Kills it if it still runs, then reaps it if it is a child of this process (the tests are
    /// the subreaper of whatever the program leaves behind). Returns whether it had to be killed.
    bool kill_and_reap();

private:
    pid_t pid_ = 0;
    int pidfd_ = -1;
};

/// Parses a hexadecimal signal set from /proc.
std::uint64_t signal_set(const std::string& hex);

/// Checks after each test that every player the test started has ended, unless the test says
/// otherwise. Tests that leave a player on purpose call allow_surviving_players().
class E2eTest : public ::testing::Test {
protected:
    void TearDown() override;
    void allow_surviving_players() { check_players_ = false; }

    Sandbox sandbox;

private:
    bool check_players_ = true;
};

}  // namespace kavuno::e2e
