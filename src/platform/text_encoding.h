#pragma once
// Text encodings as the system names and converts them: the one files are read in, the one the
// program keeps its texts in, the one its output is read in, and conversion and checks between
// them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kavuno::platform {

/// The codeset of the system's default text encoding, as named by the environment's locale
/// (LC_ALL, LC_CTYPE, LANG); "UTF-8" when none names one. On Windows, the ANSI code page ("CP1252"
/// and the like), or "UTF-8" when that is the code page.
[[nodiscard]] std::string default_text_encoding();

/// The encoding the program keeps and shows its texts in, the one translations are converted
/// into: always one the system can convert into. On POSIX systems, the codeset of the locale the
/// program set; while that is the plain C locale, which says nothing of the terminal, the one
/// default_text_encoding names; "UTF-8" for a name the system cannot convert into. On Windows,
/// UTF-8, which the output turns into what the console or file takes.
[[nodiscard]] std::string internal_text_encoding();

/// The encoding in which standard output is read, which decides which of its bytes a terminal
/// takes as controls. On POSIX systems, whose output is the bytes as they are, the encoding of
/// the terminal as the environment names it: default_text_encoding, even a name the system
/// cannot convert into and even when the locale the program set names another. It is therefore
/// not internal_text_encoding, which follows the locale set and falls back to UTF-8. On Windows,
/// where the output converts the program's own texts for the console or file, it is
/// internal_text_encoding.
[[nodiscard]] std::string output_text_encoding();

/// `text` as it may go to standard output: with its controls shown visibly (text::visible) by the
/// encoding the output is read in (output_text_encoding), not sent to the terminal.
[[nodiscard]] std::string shown(std::string_view text);

/// `text`, read from a file in `encoding`, in the program's encoding: converted to UTF-8 on
/// Windows (where a byte that does not decode becomes U+FFFD); unchanged on POSIX systems, whose
/// programs keep the bytes, and for UTF-8.
[[nodiscard]] std::string to_internal_text(std::string_view text, const std::string& encoding);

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
/// as TextChecker takes it): text::no_character for a byte that is no character by itself, such as the
/// first byte of a two-byte character. None for UTF-8, and for a name the system does not know,
/// which is taken as UTF-8.
[[nodiscard]] std::optional<std::array<char32_t, 256>> single_byte_characters(const std::string& encoding);

}  // namespace kavuno::platform
