#include "shell/menu_number.h"

#include <limits>

#include "text/text.h"

namespace kavuno {

std::optional<std::int64_t> parse_menu_number(std::string_view text)
{
    text = text::trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Past the limit the value stays there; only the remaining characters still need checking.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    auto magnitude = static_cast<std::int64_t>(value);
    return negative ? -magnitude : magnitude;
}

}  // namespace kavuno
