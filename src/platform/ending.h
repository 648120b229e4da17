#pragma once
// Ending at once on an exit signal, for a program with nothing to save when it is asked to end
// (the companion kavuno-stations): the signal ends it as its default would, so that the parent
// sees how it ended, but what this layer is writing is completed or undone first. (The launcher
// instead takes its signals in its own flow of control: signals.h.)

#include <cstddef>
#include <expected>
#include <string_view>

#include "platform/system_error.h"

namespace kavuno::platform {

/// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE end the process at once: the temporary file
/// that write_new_file is writing is removed, the ending text (set_ending_text) is written to
/// standard output if it takes it without waiting, and the signal is raised again with its
/// default effect (the exit status a shell shows is 128 + its number). A signal that was ignored
/// when this is called stays ignored. Within an EndingHold a signal waits for the hold's end. On
/// Windows the console's Ctrl-C, Ctrl-Break and close events do the same and end the process
/// with STATUS_CONTROL_C_EXIT, as the system's own handling of Ctrl-C does.
[[nodiscard]] std::expected<void, SystemError> end_at_exit_signals();

/// The most bytes of an ending text; the rest of a longer one is dropped.
inline constexpr std::size_t longest_ending_text = 512;

/// The text written to standard output when a signal ends the program: what finishes the line on
/// the screen (such as the line feed that ends a progress line or a question); empty for none.
void set_ending_text(std::string_view text);

/// While a hold lasts (on any thread), a signal that would end the process waits; it ends the
/// process when the last hold ends. For short steps that must not be cut, never for a wait:
/// creating a temporary file and marking it, giving it its name and forgetting it. Holds nest.
class EndingHold {
public:
    EndingHold() noexcept;
    ~EndingHold();
    EndingHold(const EndingHold&) = delete;
    EndingHold& operator=(const EndingHold&) = delete;
};

/// Marks the file at `path` (a path text) as the temporary file being written, which an ending
/// signal removes, until clear_temporary_file. One at a time, and only within an EndingHold, so
/// that no signal comes between the file's creation and its mark, or its naming and the end of
/// the mark. A path longer than 4096 bytes is not kept.
void mark_temporary_file(std::string_view path);
void clear_temporary_file();

}  // namespace kavuno::platform
