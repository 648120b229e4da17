#pragma once
// Facts about the running program and its environment.

#include <filesystem>
#include <string>
#include <string_view>

namespace kavuno::platform {

/// The absolute directory holding the running executable (symbolic links resolved).
[[nodiscard]] std::filesystem::path executable_directory();

/// The codeset of the system's default text encoding, as named by the environment's locale
/// (LC_ALL, LC_CTYPE, LANG); "UTF-8" when none names one.
[[nodiscard]] std::string default_text_encoding();

/// Checks that bytes decode in one text encoding (a codeset name such as "UTF-8" or "ISO-8859-1";
/// an unknown name is taken as UTF-8).
class TextChecker {
public:
    explicit TextChecker(const std::string& encoding);
    ~TextChecker();
    TextChecker(const TextChecker&) = delete;
    TextChecker& operator=(const TextChecker&) = delete;

    /// Whether `bytes` is complete, valid text in the encoding.
    [[nodiscard]] bool valid(std::string_view bytes);

private:
    void* converter_ = nullptr;  // the system's converter; none for UTF-8
};

/// Flushes standard output and ends the process with `status`.
[[noreturn]] void exit_process(int status);

}  // namespace kavuno::platform
