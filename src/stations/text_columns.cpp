#include "stations/text_columns.h"

#ifdef KAVUNO_STATIONS_UTF8PROC
#include <utf8proc.h>
#endif

#include "text/text.h"

namespace kavuno::stations {

namespace {

#ifdef KAVUNO_STATIONS_UTF8PROC

// The width Unicode's data gives (East Asian Width, emoji presentation, zero for the marks that
// join the character before them), as utf8proc keeps it up to date.
std::size_t character_width(char32_t c)
{
    // Controls are shown visibly before text is measured; a byte that is no character takes one
    // column as the terminal's replacement does.
    if (c == text::no_character || c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return 1;
    return static_cast<std::size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)));
}

#else

// Without utf8proc (the Windows build, for which it is not packaged): the ranges of the marks
// and of the wide characters that names of stations use most.
bool is_combining(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200C || c == 0x200D ||
        c == 0xFE0F;
}

bool is_wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
        (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

std::size_t character_width(char32_t c)
{
    if (is_combining(c))
        return 0;
    return is_wide(c) ? 2 : 1;
}

#endif

}  // namespace

std::size_t display_width(std::string_view text)
{
    std::size_t width = 0;
    while (!text.empty()) {
        std::size_t length = 1;
        width += character_width(text::decode_utf8(text, length));
        text.remove_prefix(length);
    }
    return width;
}

std::string fit_width(std::string_view text, std::size_t width, std::string_view ellipsis)
{
    if (display_width(text) <= width)
        return std::string(text);
    const std::size_t ellipsis_width = display_width(ellipsis);
    if (ellipsis_width > width)
        return std::string(ellipsis.substr(0, width));  // only ASCII ellipses are ever this wide
    std::string cut;
    std::size_t used = 0;
    while (!text.empty()) {
        std::size_t length = 1;
        const std::size_t next = character_width(text::decode_utf8(text, length));
        if (used + next > width - ellipsis_width)
            break;
        cut.append(text.substr(0, length));
        used += next;
        text.remove_prefix(length);
    }
    return cut + std::string(ellipsis);
}

std::string pad_right(std::string_view text, std::size_t width)
{
    const std::size_t used = display_width(text);
    return std::string(text) + std::string(used < width ? width - used : 0, ' ');
}

std::string pad_left(std::string_view text, std::size_t width)
{
    const std::size_t used = display_width(text);
    return std::string(used < width ? width - used : 0, ' ') + std::string(text);
}

}  // namespace kavuno::stations
