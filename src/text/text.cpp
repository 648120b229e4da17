#include "text/text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kavuno::text {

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
// Returns no_character with length 1 for a malformed byte.
char32_t decode(std::string_view text, std::size_t& length)
{
    constexpr char32_t invalid = no_character;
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

// Whether a byte is a C0 control or DEL, which are controls in every encoding the system may use:
// none of them takes such a byte as part of a character.
constexpr bool is_c0_or_del(std::uint8_t byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// The lower-case letters and digits of a codeset name: "ISO_8859-1" and "iso88591" are one name.
std::string plain_name(std::string_view codeset)
{
    std::string name;
    for (char c : codeset)
        if (c != '-' && c != '_' && c != ' ')
            name += lower_ascii(c);
    return name;
}

// Whether every byte of `text` is printable ASCII (0x20 to 0x7E). Eight bytes are tested at a
// time: a byte below 0x20, or above 0x7E, sets its high bit in one of the two words.
bool printable_ascii(std::string_view text)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = ones * 0x80;
    std::size_t i = 0;
    std::uint64_t outside = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        outside |= ((word - ones * 0x20) & ~word) | ((word + ones) | word);
    }
    if ((outside & highs) != 0)
        return false;
    for (; i < text.size(); ++i)
        if (static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) - 0x20) > 0x5E)
            return false;
    return true;
}

void append_escaped(std::string& out, std::uint8_t byte)
{
    constexpr std::string_view named = "abtnvfr";  // the characters 7 to 13
    constexpr std::string_view digits = "0123456789ABCDEF";
    out.push_back('\\');
    if (byte >= 0x07 && byte <= 0x0D) {
        out.push_back(named[byte - 0x07]);
    } else if (byte == 0x1B) {
        out.push_back('e');
    } else {
        out.push_back('x');
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
}

}  // namespace

char32_t decode_utf8(std::string_view text, std::size_t& length)
{
    return decode(text, length);
}

bool is_white_space(char32_t c)
{
    return is_space(c);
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
        if (decode(bytes.substr(i), length) == no_character)
            return false;
        i += length;
    }
    return true;
}

std::string lower_ascii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = lower_ascii(c);
    return lower;
}

bool is_utf8_name(std::string_view codeset)
{
    std::string letters;
    for (char c : codeset)
        if (c != '-' && c != '_')
            letters += lower_ascii(c);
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

Controls controls_of(std::string_view codeset)
{
    if (is_utf8_name(codeset))
        return Controls::utf8;
    // Encodings that put characters, or pieces of them, at 0x80..0x9F: the Windows and DOS code
    // pages, KOI8 and its kin, and the East Asian multi-byte encodings. Anything else (ISO 8859,
    // ASCII, names not known here) is taken to keep the C1 controls there.
    constexpr std::array character_bytes{"cp",   "windows", "ibm",  "koi8",  "pt154", "rk1048",
                                         "mac",  "euc",     "ujis", "gb",    "big5",  "shiftjis",
                                         "sjis", "johab",   "uhc",  "ms932", "ms936"};
    const std::string name = plain_name(codeset);
    for (std::string_view prefix : character_bytes)
        if (name.starts_with(prefix))
            return Controls::c0_only;
    return Controls::c1_bytes;
}

void append_visible(std::string& out, std::string_view text, Controls controls)
{
    // Names are almost always printable ASCII: one quick pass that finds nothing else, and the
    // text goes out as it is.
    if (printable_ascii(text)) {
        out.append(text);
        return;
    }
    std::size_t i = 0;
    std::size_t clean = 0;  // start of the run not yet appended
    auto escape = [&](std::size_t count) {
        out.append(text.substr(clean, i - clean));
        for (std::size_t k = 0; k < count; ++k)
            append_escaped(out, static_cast<std::uint8_t>(text[i + k]));
        i += count;
        clean = i;
    };
    while (i < text.size()) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        if (is_c0_or_del(byte)) {
            escape(1);
        } else if (byte < 0x80 || controls == Controls::c0_only) {
            ++i;
        } else if (controls == Controls::c1_bytes) {
            if (byte <= 0x9F)
                escape(1);
            else
                ++i;
        } else {
            // In UTF-8 the C1 controls are C2 80..C2 9F. A byte that starts no well-formed
            // sequence is no control, but a terminal may still act on it (as on a lone 0x9B, the
            // 8-bit CSI); shown escaped it is harmless and tells the name apart.
            std::size_t length = 0;
            char32_t c = decode(text.substr(i), length);
            if (c == no_character || (c >= 0x80 && c <= 0x9F))
                escape(length);
            else
                i += length;
        }
    }
    out.append(text.substr(clean));
}

std::string visible(std::string_view text, Controls controls)
{
    std::string shown;
    shown.reserve(text.size());
    append_visible(shown, text, controls);
    return shown;
}

}  // namespace kavuno::text
