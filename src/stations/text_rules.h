#pragma once
// Character classes the companion's checks share.

#include <string>
#include <string_view>

#include "text/text.h"

namespace kavuno::stations {

/// C0 controls, DEL and the C1 controls.
[[nodiscard]] constexpr bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

/// ASCII white space and Unicode's space characters (U+00A0, U+1680, U+2000..U+200A, the line
/// and paragraph separators, U+202F, U+205F, U+3000), with U+FEFF, which shows as nothing.
[[nodiscard]] constexpr bool is_white_space(char32_t c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
        c == 0xFEFF;
}

/// The controls of bidirectional text, which make a name show in another order than it is
/// written (U+202A..U+202E, U+2066..U+2069, and the marks U+200E, U+200F, U+061C).
[[nodiscard]] constexpr bool is_bidi_control(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

/// Whether `text` equals `lower` (in small letters) with ASCII letter case ignored.
[[nodiscard]] constexpr bool same_letters(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text::lower_ascii(text[i]) != lower[i])
            return false;
    return true;
}

/// Whether `text` begins with `lower` (in small letters), ASCII letter case ignored.
[[nodiscard]] constexpr bool starts_with_letters(std::string_view text, std::string_view lower)
{
    return text.size() >= lower.size() && same_letters(text.substr(0, lower.size()), lower);
}

/// The media type of a Content-Type value ("Audio/MPEG; charset=x" is "audio/mpeg"): without its
/// parameters and the white space around it, its ASCII letters in small letters.
[[nodiscard]] inline std::string media_type(std::string_view content_type)
{
    return text::lower_ascii(text::trim(content_type.substr(0, content_type.find(';'))));
}

}  // namespace kavuno::stations
