#pragma once
// Text bound for standard output on Windows, collected and then written whole: as UTF-16 to a
// console, which shows every character whatever its code page, and as UTF-8 to a file or pipe,
// each line feed with a carriage return before it, as the C runtime's text mode writes it.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavuno::platform::windows {

/// Collected text for one handle. A write that the system takes only in part is continued until
/// all is written; a failed one ends the output for good, and the text is dropped.
class TextOutput {
public:
    /// Text for `handle`, a console, file or pipe. Without a handle (null or invalid) the text
    /// goes nowhere, as to the null device, and that is no failure.
    explicit TextOutput(void* handle);

    /// Sends what is still collected, as the C runtime does for its streams when the program ends.
    ~TextOutput();

    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    /// Adds `text` (UTF-8), and sends what has collected once it is large. A failure of that
    /// sending shows in the next flush().
    void write(std::string_view text);

    /// Sends everything collected. False when the output has failed, now or before; failed
    /// output writes nothing more.
    [[nodiscard]] bool flush();

    /// Collected text is sent once it passes this size, so that a long menu does not sit in
    /// memory whole.
    static constexpr std::size_t flush_size = 64 * 1024;

private:
    // Sends the first `length` bytes of what has collected; false when the output fails.
    bool send(std::size_t length);

    void* handle_ = nullptr;
    bool console_ = false;
    bool failed_ = false;
    std::string pending_;
};

}  // namespace kavuno::platform::windows
