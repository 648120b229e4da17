/*
 * Reads the picked numbers in one pass from left to right, taking each word as a single number or
 * as a range split at its first dash. A range is checked against the count before it is expanded.
 * The first bad word ends the parse with an error carrying that word, so no partial choice is
 * returned.
 */
#include "stations/selection.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kavuno::stations {

namespace {

bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
}

// A number of decimal digits only; none for anything else. Too large a number saturates, so that
// it counts as out of range rather than malformed.
std::optional<std::size_t> number(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::size_t value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure == std::errc::result_out_of_range)
        return static_cast<std::size_t>(-1);
    if (failure != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::expected<std::vector<std::size_t>, SelectionError> parse_selection(std::string_view text, std::size_t count)
{
    std::vector<std::size_t> chosen;
    // Indexed by the number itself, so slot 0 stays unused and the last slot is count.
    std::vector<bool> taken(count + 1, false);
    std::size_t at = 0;
    while (at < text.size()) {
        if (is_separator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        const std::string_view word = text.substr(at, end - at);
        at = end;
        std::optional<std::size_t> first;
        std::optional<std::size_t> last;
        // A second dash stays in the right half, where number() refuses it: "1-2-3" is malformed,
        // and so are "-3" and "5-", which have an empty half.
        if (auto dash = word.find('-'); dash == std::string_view::npos) {
            first = last = number(word);
        } else {
            first = number(word.substr(0, dash));
            last = number(word.substr(dash + 1));
        }
        if (!first || !last || *first > *last)
            return std::unexpected(SelectionError{SelectionError::Kind::malformed, std::string(word)});
        if (*first < 1 || *last > count)
            return std::unexpected(SelectionError{SelectionError::Kind::out_of_range, std::string(word)});
        // Both ends lie within 1 to count here, which keeps the index inside taken. "3 1-4" gives
        // 3, 1, 2, 4.
        for (std::size_t n = *first; n <= *last; ++n)
            if (!taken[n]) {
                taken[n] = true;
                chosen.push_back(n);
            }
    }
    return chosen;
}

}  // namespace kavuno::stations
