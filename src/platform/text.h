#pragma once
// Byte-level text rules shared by the parsers: UTF-8 validity and white space.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::platform {

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// The character that starts `text` (not empty), and in `length` its size in bytes; 0xFFFFFFFF
/// (no character) with a length of 1 for a byte that starts no well-formed UTF-8 sequence.
[[nodiscard]] char32_t decode_utf8(std::string_view text, std::size_t& length);

/// Whether a codeset name means UTF-8 ("UTF-8", "utf8", ...).
[[nodiscard]] bool is_utf8_name(std::string_view codeset);

/// `text` without the white space at both ends: ASCII white space and, in UTF-8 text, the
/// Unicode space characters (such as U+00A0 and U+3000).
[[nodiscard]] std::string_view trim(std::string_view text);

/// The words of `text`: the pieces between runs of white space, with no empty pieces.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

}  // namespace kavuno::platform
