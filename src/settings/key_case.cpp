#include "settings/key_case.h"

#include <algorithm>
#include <cstdint>

#include "settings/small_letter_table.h"
#include "text/text.h"

namespace kavuno::settings {

namespace {

using text::no_character;

void append_utf8(std::string& text, char32_t c)
{
    auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (c < 0x80) {
        text.push_back(byte(c));
    } else if (c < 0x800) {
        text.push_back(byte(0xC0 | (c >> 6)));
        text.push_back(byte(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(byte(0xE0 | (c >> 12)));
        text.push_back(byte(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(byte(0x80 | (c & 0x3F)));
    } else {
        text.push_back(byte(0xF0 | (c >> 18)));
        text.push_back(byte(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(byte(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(byte(0x80 | (c & 0x3F)));
    }
}

// The small letter of the UTF-8 character that starts `text` (not empty), its size in `length`.
// A byte that starts no character counts as no_character, above every character, and is kept.
char32_t small_at(std::string_view text, std::size_t& length)
{
    char32_t c = text::decode_utf8(text, length);
    return c == no_character ? c : small_letter(c);
}

}  // namespace

char32_t small_letter(char32_t c)
{
    if (c < 0x80)
        return text::lower_ascii(c);
    const auto& runs = small_letter_table::runs;
    auto after = std::upper_bound(runs.begin(), runs.end(), c,
                                  [](char32_t value, const small_letter_table::Run& run) { return value < run.first; });
    if (after == runs.begin())
        return c;
    const small_letter_table::Run& run = *(after - 1);
    const char32_t offset = c - run.first;
    if (offset % run.step != 0 || offset / run.step >= run.count)
        return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

KeyCase::KeyCase(const std::string& encoding)
{
    auto characters = platform::single_byte_characters(encoding);
    if (!characters)
        return;
    utf8_ = false;
    checker_ = std::make_unique<platform::TextChecker>(encoding);
    for (std::size_t byte = 0; byte < characters->size(); ++byte) {
        lower_byte_[byte] = static_cast<unsigned char>(byte);
        const char32_t c = (*characters)[byte];
        if (c == no_character) {
            starts_longer_[byte] = byte >= 0x80;
            continue;
        }
        const char32_t small = small_letter(c);
        if (small == c)
            continue;
        // The encoding may lack the small letter, or write it in more than one byte: then the
        // character stays as it is.
        auto found = std::ranges::find(*characters, small);
        if (found != characters->end())
            lower_byte_[byte] = static_cast<unsigned char>(found - characters->begin());
    }
}

std::size_t KeyCase::character_size(std::string_view text)
{
    // The shortest run of bytes that decodes is the character: two bytes in the East Asian code
    // pages, up to four in GB 18030.
    for (std::size_t size = 2; size <= std::min<std::size_t>(4, text.size()); ++size)
        if (checker_->valid(text.substr(0, size)))
            return size;
    return 1;
}

void KeyCase::lower(std::string_view name, std::string& small)
{
    // Most names are in small letters already: their bytes up to the first that may change are
    // taken at once.
    std::size_t i = 0;
    if (utf8_)
        while (i < name.size() && static_cast<unsigned char>(name[i]) < 0x80 && (name[i] < 'A' || name[i] > 'Z'))
            ++i;
    else
        while (i < name.size() && !starts_longer_[static_cast<unsigned char>(name[i])] &&
               lower_byte_[static_cast<unsigned char>(name[i])] == static_cast<unsigned char>(name[i]))
            ++i;
    small.assign(name.substr(0, i));
    while (i < name.size()) {
        const auto byte = static_cast<unsigned char>(name[i]);
        std::size_t length = 1;
        if (byte < 0x80 && utf8_) {
            small.push_back(text::lower_ascii(static_cast<char>(byte)));
        } else if (utf8_) {
            char32_t c = small_at(name.substr(i), length);
            if (c == no_character)
                small.push_back(name[i]);
            else
                append_utf8(small, c);
        } else if (starts_longer_[byte]) {
            length = character_size(name.substr(i));
            small.append(name.substr(i, length));
        } else {
            small.push_back(static_cast<char>(lower_byte_[byte]));
        }
        i += length;
    }
}

int KeyCase::compare(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    if (utf8_) {
        // Characters compare as their codes do, and UTF-8 keeps that order in its bytes. A plain
        // loop over the bytes, as a section may hold millions of keys and unoptimized builds
        // would otherwise spend their time in calls to string_view's members.
        const char* const bytes_a = a.data();
        const char* const bytes_b = b.data();
        const std::size_t size_a = a.size();
        const std::size_t size_b = b.size();
        while (i < size_a && j < size_b) {
            unsigned x = static_cast<unsigned char>(bytes_a[i]);
            unsigned y = static_cast<unsigned char>(bytes_b[j]);
            if ((x | y) < 0x80) {  // the common case, without decoding
                x += x - 0x41u < 26u ? 0x20u : 0u;
                y += y - 0x41u < 26u ? 0x20u : 0u;
                if (x != y)
                    return x < y ? -1 : 1;
                ++i;
                ++j;
                continue;
            }
            std::size_t length_a = 0;
            std::size_t length_b = 0;
            const char32_t c = small_at(a.substr(i), length_a);
            const char32_t d = small_at(b.substr(j), length_b);
            if (c != d)
                return c < d ? -1 : 1;
            i += length_a;
            j += length_b;
        }
    } else {
        // Small letters keep their size here, so both texts' bytes stand where they stood.
        std::size_t raw_a = 0;  // bytes left of a character that stays as it is
        std::size_t raw_b = 0;
        auto small_byte = [this](std::string_view text, std::size_t at, std::size_t& raw) {
            const auto byte = static_cast<unsigned char>(text[at]);
            if (raw > 0) {
                --raw;
                return byte;
            }
            if (starts_longer_[byte]) {
                raw = character_size(text.substr(at)) - 1;
                return byte;
            }
            return lower_byte_[byte];
        };
        for (; i < a.size() && i < b.size(); ++i) {
            const unsigned char x = small_byte(a, i, raw_a);
            const unsigned char y = small_byte(b, i, raw_b);
            if (x != y)
                return x < y ? -1 : 1;
        }
        j = i;
    }
    const bool more_a = i < a.size();
    const bool more_b = j < b.size();
    return more_a == more_b ? 0 : (more_a ? 1 : -1);
}

}  // namespace kavuno::settings
