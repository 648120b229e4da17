#pragma once
// The numbers a user picks from a numbered list: "1 3 5-7", "1,3", or nothing.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::stations {

struct SelectionError {
    enum class Kind {
        malformed,  ///< a word that is no number and no range "A-B" with A up to B
        out_of_range,  ///< a number outside 1 to the list's count
    };
    Kind kind = Kind::malformed;
    std::string word;  ///< the word as it was given
};

/// The numbers `text` names, each once, in the order first named: numbers and ranges "A-B" (A up
/// to B), separated by white space or commas. Empty text (or separators only) names none. Every
/// number must be from 1 to `count`.
[[nodiscard]] std::expected<std::vector<std::size_t>, SelectionError> parse_selection(std::string_view text,
                                                                                      std::size_t count);

}  // namespace kavuno::stations
