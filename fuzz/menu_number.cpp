// The choice typed at the prompt, and the autoplay number: parse_menu_number against a plain
// reading of the rule (white space around it, one sign, decimal digits, clamped to 64 bits); the
// prompt's reading of the same text fed in pieces (split at places drawn from the text itself, and
// a byte at a time) against the whole; and the white-space rules it rests on.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "fuzz_check.h"
#include "shell/menu_number.h"
#include "text/text.h"

namespace {

using kavuno::fuzz::check;

bool is_ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<std::int64_t> reference(std::string_view text)
{
    text = kavuno::text::trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    std::uint64_t value = 0;
    // Up to 19 digits always fit in 64 unsigned bits.
    if (text.size() > 19)
        value = static_cast<std::uint64_t>(max);
    else if (!text.empty())
        std::from_chars(text.data(), text.data() + text.size(), value);
    auto magnitude = static_cast<std::int64_t>(std::min(value, static_cast<std::uint64_t>(max)));
    return negative ? -magnitude : magnitude;
}

// The same text fed to a MenuNumberReader in pieces of the sizes `next_size` gives.
template <typename NextSize>
kavuno::MenuNumberReader fed_in_pieces(std::string_view text, NextSize next_size)
{
    kavuno::MenuNumberReader reader;
    while (!text.empty()) {
        auto size = std::min<std::size_t>(next_size(), text.size());
        reader.feed(text.substr(0, size));
        text.remove_prefix(size);
    }
    return reader;
}

void check_pieces(std::string_view text)
{
    const auto whole = kavuno::parse_menu_number(text);
    // Sizes from 0 to 7 bytes, drawn from a generator seeded with the text: every input splits in
    // its own way, the same way every time it is run.
    std::uint64_t state = 0xcbf29ce484222325;
    for (char c : text)
        state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    auto random_size = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::size_t>(state % 8);
    };
    const auto random = fed_in_pieces(text, random_size);
    check(random.number() == whole, "the text in random pieces reads as the whole");
    check(random.is_exactly_zero() == (text == "0"), "only the text 0 is exactly zero, in random pieces");
    const auto bytewise = fed_in_pieces(text, [] { return std::size_t{1}; });
    check(bytewise.number() == whole, "the text a byte at a time reads as the whole");
    check(bytewise.is_exactly_zero() == (text == "0"), "only the text 0 is exactly zero, a byte at a time");
}

void check_trim(std::string_view text)
{
    auto trimmed = kavuno::text::trim(text);
    check(trimmed.empty() ||
              (trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size()),
          "trim returns a part of its text");
    check(kavuno::text::trim(trimmed) == trimmed, "trim is idempotent");
    check(trimmed.empty() || (!is_ascii_space(trimmed.front()) && !is_ascii_space(trimmed.back())),
          "trim leaves no ASCII white space at either end");

    const char* after = text.data();
    for (auto word : kavuno::text::split_words(text)) {
        check(!word.empty(), "split_words gives no empty word");
        check(word.data() >= after && word.data() + word.size() <= text.data() + text.size(),
              "split_words gives the words in order, within the text");
        check(kavuno::text::trim(word) == word, "a word has no white space at its ends");
        after = word.data() + word.size();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = kavuno::fuzz::as_text(data, size);
    check(kavuno::parse_menu_number(text) == reference(text), "parse_menu_number follows the rule");
    check_pieces(text);
    check_trim(text);
    return 0;
}
