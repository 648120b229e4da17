#pragma once
// Text laid out in columns on a terminal: how wide it shows, cut and padded to a width.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavuno::stations {

/// The columns UTF-8 `text` takes on a terminal: two for each wide East Asian character and
/// emoji, none for marks that combine with the character before them (such as Thai vowel and
/// tone marks), one for any other character (and for each byte that is no UTF-8).
[[nodiscard]] std::size_t display_width(std::string_view text);

/// `text` as it fits in `width` columns: as it is when it does, else cut at a character boundary
/// and ended with `ellipsis` (or with as much of it as fits).
[[nodiscard]] std::string fit_width(std::string_view text, std::size_t width, std::string_view ellipsis);

/// `text` with spaces after it (`pad_right`) or before it (`pad_left`) up to `width` columns.
[[nodiscard]] std::string pad_right(std::string_view text, std::size_t width);
[[nodiscard]] std::string pad_left(std::string_view text, std::size_t width);

}  // namespace kavuno::stations
