#pragma once
// What the ending on exit signals (ending.h) shares between its common part (ending.cpp) and the
// handlers of each system. Internal to the platform layer.

#include <string_view>

namespace kavuno::platform::ending {

/// For a handler that got `signum`: true when the caller is to end the process now, with
/// end_process. Otherwise the signal waits for the holds to end (the last one ends the process),
/// or another caller is ending it already.
[[nodiscard]] bool claim_end(int signum) noexcept;

/// The marked temporary file (NUL-terminated), and the ending text; empty for none. Stable once
/// the end has been claimed.
[[nodiscard]] std::string_view temporary_file() noexcept;
[[nodiscard]] std::string_view ending_text() noexcept;

/// By the system's code: removes the temporary file, writes the ending text and ends the process
/// as `signum` does. Only safe calls: it runs in a signal handler.
[[noreturn]] void end_process(int signum) noexcept;

/// By the system's code: waits, without using the processor, for the end that another thread
/// brings.
[[noreturn]] void wait_for_end() noexcept;

}  // namespace kavuno::platform::ending
