#pragma once
// The console's side of text on Windows: UTF-16 read and written in chunks that never split a
// surrogate pair, and when a read means more input, a retry or the end of it.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavuno::platform::windows {

/// How many units of `text` to pass to one WriteConsoleW call of at most `limit` (at least 2)
/// units: fewer by one when the chunk would end on the first half of a surrogate pair.
[[nodiscard]] std::size_t console_write_length(std::wstring_view text, std::size_t limit);

/// The length of the longest prefix of `text` that ends with a complete UTF-8 sequence (or a byte
/// that can start none): what can be converted now without splitting a character.
[[nodiscard]] std::size_t complete_utf8_length(std::string_view text);

/// What one ReadConsoleW call means for the input.
enum class ConsoleRead { text, retry, end };

/// Reads the outcome of ReadConsoleW: whether it `succeeded`, the units it `got`, and the error
/// it left (cleared before the call). Only a read that Ctrl-C aborted is retried; a read of
/// nothing for any other reason ends the input.
[[nodiscard]] ConsoleRead classify_console_read(bool succeeded, unsigned long got, unsigned long error);

/// UTF-16 console input read in chunks, turned into UTF-8. A chunk that ends on the first half of
/// a surrogate pair keeps that half back until the next chunk brings the second.
class ConsoleDecoder {
public:
    /// The UTF-8 text of what was held back followed by `chunk`, less a final high surrogate.
    [[nodiscard]] std::string decode(std::wstring_view chunk);

    /// The unit held back, at the end of the input (U+FFFD, as it has no second half); empty when
    /// there is none.
    [[nodiscard]] std::string finish();

private:
    wchar_t held_ = 0;
};

}  // namespace kavuno::platform::windows
