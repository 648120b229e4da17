#pragma once
// Reading a menu number typed at the prompt or given for autoplay.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavuno {

/// Reads `text` as a whole decimal number: white space around it and one leading "+" or "-" are
/// accepted. A number too large for 64 bits is clamped to the nearest 64-bit value (it lies
/// outside every menu all the same). Returns none when `text` is not such a number.
[[nodiscard]] std::optional<std::int64_t> parse_menu_number(std::string_view text);

}  // namespace kavuno
