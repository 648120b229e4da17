#pragma once
// Byte-level text rules shared by the parsers and the screen: UTF-8 validity, ASCII letter case,
// white space, and terminal controls shown visibly.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::text {

/// What decode_utf8 gives for a byte that starts no well-formed UTF-8 sequence, and what a table
/// of characters holds for a byte that is no character by itself: above every character.
inline constexpr char32_t no_character = 0xFFFFFFFF;

/// The ASCII letter `c` in small letters; any other byte as it is.
[[nodiscard]] constexpr char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The character `c` in small letters when it is an ASCII letter; any other character as it is.
[[nodiscard]] constexpr char32_t lower_ascii(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

/// `text` with its ASCII letters in small letters and every other byte as it is.
[[nodiscard]] std::string lower_ascii(std::string_view text);

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// The character that starts `text` (not empty), and in `length` its size in bytes; no_character
/// with a length of 1 for a byte that starts no well-formed UTF-8 sequence.
[[nodiscard]] char32_t decode_utf8(std::string_view text, std::size_t& length);

/// Whether a codeset name means UTF-8 ("UTF-8", "utf8", ...).
[[nodiscard]] bool is_utf8_name(std::string_view codeset);

/// Whether `c` is white space: ASCII white space (with the separators U+001C..U+001F) and the
/// Unicode space characters (such as U+00A0 and U+3000).
[[nodiscard]] bool is_white_space(char32_t c);

/// `text` without the white space at both ends: ASCII white space and, in UTF-8 text, the
/// Unicode space characters (such as U+00A0 and U+3000).
[[nodiscard]] std::string_view trim(std::string_view text);

/// The words of `text`: the pieces between runs of white space, with no empty pieces.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

/// Which characters a terminal takes as controls, by the encoding it reads the text in.
enum class Controls {
    utf8,  ///< C0, DEL and the C1 characters U+0080..U+009F; also every byte that decodes to nothing
    c1_bytes,  ///< C0, DEL and the single bytes 0x80..0x9F (ISO 8859, ASCII)
    c0_only,  ///< C0 and DEL: encodings whose bytes from 0x80 up are letters or parts of them
};

/// The controls of text in the encoding named `codeset` ("UTF-8", "ISO-8859-1", "KOI8-R", ...).
[[nodiscard]] Controls controls_of(std::string_view codeset);

/// Appends `text` to `out` with each control shown visibly, as `\a` `\b` `\t` `\n` `\v` `\f` `\r`
/// or `\e` where it has such a name and otherwise as `\xHH` for each of its bytes; a byte that does
/// not decode (in UTF-8) is shown as `\xHH` too. Text without controls is appended as it is.
void append_visible(std::string& out, std::string_view text, Controls controls);

/// `text` as append_visible shows it.
[[nodiscard]] std::string visible(std::string_view text, Controls controls);

}  // namespace kavuno::text
