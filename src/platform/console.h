#pragma once
// The terminal side of the program: lines from standard input, text to standard output, and
// shell commands such as the one that clears the screen.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavuno::platform {

class ExitSignals;

using Deadline = std::chrono::steady_clock::time_point;

enum class ReadResult { line, end, interrupted, output_closed };

/// Receives the bytes of a line, a piece at a time.
using LinePieces = std::function<void(std::string_view)>;

/// Reads standard input a line at a time, waking early when an exit signal arrives.
class LineReader {
public:
    /// Reads the next line (without its line feed) into `line`. `end` means the input is closed or
    /// broken; a last line without a line feed is still returned first. `interrupted` means an
    /// exit signal is pending; no input is lost. `output_closed` means that, while it waited,
    /// standard output broke (the reader of its pipe went away): nothing written would be seen.
    ReadResult read_line(std::string& line, const ExitSignals* interrupt);

    /// Reads the next line as read_line does, but hands its bytes to `take` as they come, in
    /// pieces, instead of keeping them: a line of any length takes no more memory than a piece
    /// (64 KiB at most). An empty line is handed no piece. After `interrupted` or `output_closed`
    /// the pieces handed so far stay handed: the next call goes on with the rest of that line.
    ReadResult read_pieces(const LinePieces& take, const ExitSignals* interrupt);

private:
    std::string buffer_;  // what has been read and not handed on
    std::size_t start_ = 0;  // first unread byte of buffer_
    bool at_end_ = false;
    bool output_watched_ = true;
    bool line_begun_ = false;  // some of the current line has been handed on (or held back)
    std::string line_;  // read_line's line so far
};

enum class StandardStream { input, output };

/// Whether `stream` is a terminal (on Windows: a console).
[[nodiscard]] bool is_terminal(StandardStream stream);

/// The width in columns of the terminal standard output shows on; none when it is no terminal or
/// does not tell.
[[nodiscard]] std::optional<int> terminal_columns();

/// Opens the null device on whichever of standard input, output and error is closed, so that no
/// other descriptor takes its number and input ends cleanly instead.
void open_missing_standard_streams();

/// Writes `text` to standard output (buffered; a large buffer is sent on at once).
void write_out(std::string_view text);

/// Sends everything buffered for standard output to it, continuing after partial writes and
/// interruptions. False when standard output cannot take text any more (a closed pipe, a
/// terminal that went away); the text is then dropped. Output that takes nothing for a while (a
/// pipe nobody reads, a terminal stopped with Ctrl-S) is waited for as set_output_waits says;
/// what it has not taken then stays buffered for the next flush.
[[nodiscard]] bool flush_out();

/// How long flushes wait for output that takes nothing: until `until` (none: no limit), and,
/// when `interrupt` is given, until an exit signal is pending. By default they wait without limit.
/// (On Windows writes are not waited for this way.)
void set_output_waits(const ExitSignals* interrupt, std::optional<Deadline> until);

/// Clears the terminal: the system's command interpreter runs `clear` (`cls` on Windows). An exit
/// signal, when `interrupt` is given, ends the command.
void clear_screen(const ExitSignals* interrupt = nullptr);

/// Names the console window `title`: on Windows the command interpreter runs `title TITLE`;
/// elsewhere the terminal keeps its title.
void set_console_title(std::string_view title);

/// Runs `command` through the system's command interpreter and waits for it to finish. The
/// outcome is ignored; standard streams are inherited. When `interrupt` is given, an exit signal
/// ends the wait, and the command with it.
void run_shell_command(const std::string& command, const ExitSignals* interrupt = nullptr);

}  // namespace kavuno::platform
