/*
 * Turns a title or an address into a file name part, hands out number prefixes, and puts both
 * together as a playlist's file name and text. Cleaning goes character by character, then cuts to
 * length, trims the end and checks for device names, in that order because each step can create
 * work for the next. Numbering looks at the existing names once, when constructed; after that
 * take() only counts upwards.
 */
#include "stations/station_name.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "library/stream_library.h"
#include "stations/address.h"
#include "stations/text_rules.h"
#include "text/text.h"

namespace kavuno::stations {

namespace {

constexpr std::string_view reserved_characters = "<>:\"/\\|?*";

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `base` (a name up to its first dot) is a name Windows gives a device in every
// directory. The superscript digits count as digits there too.
bool is_device_name(std::string_view base)
{
    // Spaces may stand before the first dot, as in "nul .txt", and are left out of the comparison.
    while (base.ends_with(' '))
        base.remove_suffix(1);
    for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (same_letters(base, device))
            return true;
    if (base.size() < 4 || !(starts_with_letters(base, "com") || starts_with_letters(base, "lpt")))
        return false;
    std::string_view digit = base.substr(3);
    return (digit.size() == 1 && is_digit(digit[0])) || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
        digit == "\xC2\xB3";
}

void drop_trailing_dots_and_spaces(std::string& name)
{
    // The length up to the end of the last character that stays. "Jazz. ." keeps 4 bytes, and a
    // name of dots and spaces alone becomes empty.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = 1;
        char32_t c = text::decode_utf8(std::string_view(name).substr(i), length);
        i += length;
        if (c == text::no_character || (c != '.' && !is_white_space(c)))
            keep = i;
    }
    name.resize(keep);
}

// `name` cut to at most `limit` bytes, at the start of a character.
void cut_at_character(std::string& name, std::size_t limit)
{
    if (name.size() <= limit)
        return;
    // name[end] is the first byte to go. While it is a continuation byte the cut would split a
    // character, so it moves back: a two-byte character at offsets 119 and 120 with a limit of 120
    // leaves 119 bytes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
}

}  // namespace

std::string safe_station_name(std::string_view name)
{
    std::string safe;
    bool space_pending = false;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = 1;
        char32_t c = text::decode_utf8(name.substr(i), length);
        std::string_view bytes = name.substr(i, length);
        i += length;
        // Tested before the controls, since a tab or line break is also a control and would be
        // dropped there, joining the words around it.
        if (c != text::no_character && is_white_space(c)) {
            space_pending = true;
            continue;
        }
        if (c != text::no_character && (is_control(c) || is_bidi_control(c)))
            continue;
        // The space is written only once a later character is kept, so white space at the start or
        // end never gets in and a run gives a single space.
        if (space_pending && !safe.empty())
            safe.push_back(' ');
        space_pending = false;
        // The cast to char holds only below 0x80; without that test U+013A would shrink to 0x3A, a
        // colon, and be replaced.
        if (c == text::no_character ||
            (c < 0x80 && reserved_characters.find(static_cast<char>(c)) != std::string_view::npos))
            safe.push_back('_');
        else
            safe.append(bytes);
    }
    cut_at_character(safe, longest_name);
    // Comes after the cut, which can leave a space or dot at the new end.
    drop_trailing_dots_and_spaces(safe);
    auto dot = safe.find('.');
    if (is_device_name(std::string_view(safe).substr(0, dot))) {
        // "nul.txt" becomes "nul_.txt" and "con" becomes "con_".
        safe.insert(dot == std::string::npos ? safe.size() : dot, "_");
        // The end, not the device name at the start, makes way for it.
        cut_at_character(safe, longest_name);
        drop_trailing_dots_and_spaces(safe);
    }
    return safe;
}

std::string station_file_name_part(std::string_view title, std::string_view address)
{
    std::string name = safe_station_name(title);
    if (name.empty())
        name = safe_station_name(name_from_address(address));
    if (name.empty())
        name = fallback_name;
    return name;
}

std::optional<std::string_view> number_prefix(std::string_view file_name)
{
    std::size_t digits = 0;
    while (digits < file_name.size() && digits < 3 && is_digit(file_name[digits]))
        ++digits;
    // A fourth digit stands where the "-" has to be, so "1234-x" has no prefix.
    if (digits == 0 || digits >= file_name.size() || file_name[digits] != '-')
        return std::nullopt;
    return file_name.substr(0, digits);
}

Numbering::Numbering(const std::vector<std::string>& existing)
{
    unsigned highest = 0;
    std::size_t width = 0;
    for (const auto& name : existing) {
        auto prefix = number_prefix(name);
        if (!prefix)
            continue;
        unsigned value = 0;
        std::from_chars(prefix->data(), prefix->data() + prefix->size(), value);
        // Of equal numbers the wider one sets the width: "7-a" and "007-b" lead to "008". The
        // equal case also lets a lone "00-" count, as highest starts at 0.
        if (value > highest || (value == highest && prefix->size() > width)) {
            highest = value;
            width = prefix->size();
        }
    }
    next_ = highest + 1;
    width_ = std::max<std::size_t>(width, 2);
    existing_width_ = width;
}

std::optional<std::string> Numbering::take()
{
    if (next_ > last)
        return std::nullopt;
    std::string digits = std::to_string(next_++);
    // Widening to three digits lasts: later numbers keep the width.
    width_ = std::max(width_, digits.size());
    // Without earlier prefixes there is nothing to sort wrongly against, so this stays false.
    widened_ = existing_width_ != 0 && width_ > existing_width_;
    return std::string(width_ - digits.size(), '0') + digits;
}

std::string numbered_name(std::string_view name, unsigned copy)
{
    std::string numbered(name);
    if (copy >= 2)
        numbered.append(" (").append(std::to_string(copy)).append(")");
    return numbered;
}

std::string playlist_file_name(std::string_view prefix, std::string_view name, unsigned copy)
{
    return std::string(prefix).append("-").append(numbered_name(name, copy)).append(".m3u");
}

// Nothing is escaped: a line break in either argument would add a line to the playlist.
std::string playlist_text(std::string_view name, std::string_view address)
{
    return std::string("#EXTM3U\n#EXTINF:-1,").append(name).append("\n").append(address).append("\n");
}

}  // namespace kavuno::stations
