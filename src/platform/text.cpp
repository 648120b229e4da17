#include "platform/text.h"

#include <cstdint>

namespace kavuno::platform {

namespace {

bool is_space(char32_t c)
{
    switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the well-formed UTF-8 sequence at the start of `text`; sets `length` to its size.
// Returns 0xFFFFFFFF (not a character) with length 1 for a malformed byte.
char32_t decode(std::string_view text, std::size_t& length)
{
    constexpr char32_t invalid = 0xFFFFFFFF;
    length = 1;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return lead;
    std::size_t count = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() < count)
        return invalid;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return invalid;
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return invalid;
    length = count;
    return value;
}

}  // namespace

char32_t decode_utf8(std::string_view text, std::size_t& length)
{
    return decode(text, length);
}

bool is_valid_utf8(std::string_view bytes)
{
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    std::size_t decode_until = 0;  // the end of a block found to hold more than ASCII
    while (i < bytes.size()) {
        // Plain ASCII is by far the common case; skip it a block at a time, without decoding.
        // (The loop over the block compiles to a few vector instructions.) A block that holds
        // other characters is decoded through before the next block is tried.
        if (i >= decode_until && bytes.size() - i >= block) {
            std::uint8_t any = 0;
            for (std::size_t k = 0; k < block; ++k)
                any |= static_cast<std::uint8_t>(bytes[i + k]);
            if (any < 0x80) {
                i += block;
                continue;
            }
            decode_until = i + block;
        }
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (decode(bytes.substr(i), length) == 0xFFFFFFFF)
            return false;
        i += length;
    }
    return true;
}

bool is_utf8_name(std::string_view codeset)
{
    std::string letters;
    for (char c : codeset)
        if (c != '-' && c != '_')
            letters += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return letters == "utf8";
}

std::string_view trim(std::string_view text)
{
    std::size_t length = 0;
    while (!text.empty() && is_space(decode(text, length)))
        text.remove_prefix(length);
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t last = decode(text.substr(start), length);
        if (start + length != text.size() || !is_space(last))
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::vector<std::string_view> split_words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        if (is_space(decode(text.substr(i), length))) {
            if (i > word_start)
                words.push_back(text.substr(word_start, i - word_start));
            word_start = i + length;
        }
        i += length;
    }
    if (word_start < text.size())
        words.push_back(text.substr(word_start));
    return words;
}

}  // namespace kavuno::platform
