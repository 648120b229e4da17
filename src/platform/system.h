#pragma once
// Facts about the running program and its environment.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace kavuno::platform {

/// The absolute directory holding the running executable (symbolic links resolved). Where the
/// system cannot tell (Linux without /proc), the name the program was started by is followed, as
/// the command interpreter found it: a path against the working directory, a bare name along
/// PATH. Fails when neither leads to it; the working directory is never taken instead.
[[nodiscard]] std::expected<std::filesystem::path, SystemError> executable_directory();

/// The program's arguments after its own name; the name is kept for executable_directory(). On Windows they come from
/// the wide command line and are converted to UTF-8, the program's encoding for every text.
[[nodiscard]] std::vector<std::string> command_line_arguments(int argc, char** argv);

/// A path from a path text in the program's encoding (UTF-8 on Windows; the bytes as they are on
/// POSIX systems).
[[nodiscard]] std::filesystem::path path_from_text(std::string_view text);

/// The codeset of the system's default text encoding, as named by the environment's locale
/// (LC_ALL, LC_CTYPE, LANG); "UTF-8" when none names one. On Windows, the ANSI code page ("CP1252"
/// and the like), or "UTF-8" when that is the code page.
[[nodiscard]] std::string default_text_encoding();

/// The encoding the program keeps and shows its texts in. On POSIX systems, the codeset of the
/// process's locale; while that is the plain C locale, which says nothing of the terminal, the one
/// default_text_encoding names; "UTF-8" for a name the system cannot convert into. On Windows,
/// UTF-8, which the output turns into what the console or file takes.
[[nodiscard]] std::string internal_text_encoding();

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

/// Converts text from one encoding into another (codeset names such as "ISO-8859-1", "UTF-8",
/// "CP1252"). Unlike TextChecker, it takes no unknown name for UTF-8: it is then not usable.
class TextConverter {
public:
    /// A converter from `from` into `to`.
    TextConverter(const std::string& from, const std::string& to);
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    /// Whether the system can convert between the two encodings.
    [[nodiscard]] bool usable() const;

    /// `text` in the target encoding; none when the converter is not usable, when `text` is not
    /// complete, valid text in the source encoding, or when it holds a character that the target
    /// encoding lacks (nothing is replaced or left out).
    [[nodiscard]] std::optional<std::string> convert(std::string_view text);

private:
    void* converter_ = nullptr;  // the system's converter, or the code pages on Windows
};

/// The character each byte value stands for when it stands alone in `encoding` (a codeset name
/// as TextChecker takes it): 0xFFFFFFFF for a byte that is no character by itself, such as the
/// first byte of a two-byte character. None for UTF-8, and for a name the system does not know,
/// which is taken as UTF-8.
[[nodiscard]] std::optional<std::array<char32_t, 256>> single_byte_characters(const std::string& encoding);

/// Flushes standard output and ends the process with `status`.
[[noreturn]] void exit_process(int status);

}  // namespace kavuno::platform
