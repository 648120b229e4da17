#pragma once
// Facts about the running program and its environment.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::platform {

/// The absolute directory holding the running executable (symbolic links resolved).
[[nodiscard]] std::filesystem::path executable_directory();

/// The program's arguments after its own name. On Windows they come from the wide command line
/// and are converted to UTF-8, the program's encoding for every text.
[[nodiscard]] std::vector<std::string> command_line_arguments(int argc, char** argv);

/// A path from a path text in the program's encoding (UTF-8 on Windows; the bytes as they are on
/// POSIX systems).
[[nodiscard]] std::filesystem::path path_from_text(std::string_view text);

/// The codeset of the system's default text encoding, as named by the environment's locale
/// (LC_ALL, LC_CTYPE, LANG); "UTF-8" when none names one. On Windows, the ANSI code page ("CP1252"
/// and the like), or "UTF-8" when that is the code page.
[[nodiscard]] std::string default_text_encoding();

/// The encoding of the text the program writes to standard output: the system's default text
/// encoding on POSIX systems, which write the bytes as they are; UTF-8 on Windows, whose output is
/// converted from the program's own encoding.
[[nodiscard]] std::string output_text_encoding();

/// `text`, read from a file in `encoding`, in the program's encoding: converted to UTF-8 on
/// Windows (where a byte that does not decode becomes U+FFFD); unchanged on POSIX systems, whose
/// programs keep the bytes, and for UTF-8.
[[nodiscard]] std::string to_internal_text(std::string_view text, const std::string& encoding);

/// The small letter of the character `c` by the system's rules for file names: on Windows, the
/// lower case of the invariant locale; elsewhere, where names are not compared in small letters,
/// that of the ASCII letters. Any other character is itself.
[[nodiscard]] char32_t to_small_letter(char32_t c);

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
