// The numbers picked from a numbered list, and how text is cut and padded to columns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stations/selection.h"
#include "stations/text_columns.h"

namespace kavuno::stations {
namespace {

// When error is set, the test compares the kind and the word and does not look at numbers.
struct SelectionCase {
    std::string text;
    std::vector<std::size_t> numbers;  ///< when it is read
    std::optional<SelectionError::Kind> error;
    std::string word;  ///< for an error: the word it names
};

TEST(Selection, ReadsNumbersAndRanges)
{
    using Kind = SelectionError::Kind;
    // Numbers keep the order typed and a repeat is dropped, so "2 1-3" gives 2, 1, 3. Text without
    // a number is an empty choice, not an error. A number too long for any integer counts as out
    // of range, and a backward range as malformed.
    const std::vector<SelectionCase> cases = {
        {"1 3 5", {1, 3, 5}, std::nullopt, ""},
        {"1,3", {1, 3}, std::nullopt, ""},
        {"2-4", {2, 3, 4}, std::nullopt, ""},
        {" 4, 2-3 ,1 ", {4, 2, 3, 1}, std::nullopt, ""},
        {"", {}, std::nullopt, ""},
        {" ", {}, std::nullopt, ""},
        {" , ", {}, std::nullopt, ""},
        {"1 1", {1}, std::nullopt, ""},
        {"2 1-3", {2, 1, 3}, std::nullopt, ""},
        {"5-5", {5}, std::nullopt, ""},
        {"0", {}, Kind::out_of_range, "0"},
        {"6", {}, Kind::out_of_range, "6"},
        {"4-6", {}, Kind::out_of_range, "4-6"},
        {"99999999999999999999999", {}, Kind::out_of_range, "99999999999999999999999"},
        {"5-2", {}, Kind::malformed, "5-2"},
        {"x", {}, Kind::malformed, "x"},
        {"1 x", {}, Kind::malformed, "x"},
        {"-2", {}, Kind::malformed, "-2"},
        {"2-", {}, Kind::malformed, "2-"},
        {"1-2-3", {}, Kind::malformed, "1-2-3"},
        {"+1", {}, Kind::malformed, "+1"},
        {"1;2", {}, Kind::malformed, "1;2"},
    };
    for (const auto& c : cases) {
        // The list has five entries, so 1 to 5 are valid and "4-6" fails as a whole.
        auto read = parse_selection(c.text, 5);
        if (c.error) {
            // ASSERT leaves the test here, as error() may not be called on a result that holds a
            // value.
            ASSERT_FALSE(read.has_value()) << '"' << c.text << '"';
            EXPECT_EQ(read.error().kind, *c.error) << '"' << c.text << '"';
            EXPECT_EQ(read.error().word, c.word) << '"' << c.text << '"';
        } else {
            ASSERT_TRUE(read.has_value()) << '"' << c.text << '"';
            EXPECT_EQ(*read, c.numbers) << '"' << c.text << '"';
        }
    }
}

TEST(TextColumns, CutsAtCharacterBoundariesAndPads)
{
    struct Case {
        std::string text;
        std::size_t width;
        std::string ellipsis;
        std::string fitted;
    };
    // Widths are columns, not bytes. Each of the Japanese characters takes two: at width 6 the
    // ellipsis leaves 5, which holds two of them and not half of a third. A combining accent takes
    // none and stays with its letter. An ellipsis wider than the space is cut itself.
    const std::vector<Case> cases = {
        {"Smooth Jazz", 11, "...", "Smooth Jazz"},
        {"Smooth Jazz", 10, "...", "Smooth ..."},
        {"Smooth Jazz", 10, "\u2026", "Smooth Ja\u2026"},
        {"Caf\u00e9 M\u00fcnchen", 6, "\u2026", "Caf\u00e9 \u2026"},
        {"\u65e5\u672c\u8a9e\u30e9\u30b8\u30aa", 7, "\u2026", "\u65e5\u672c\u8a9e\u2026"},
        {"\u65e5\u672c\u8a9e\u30e9\u30b8\u30aa", 6, "\u2026", "\u65e5\u672c\u2026"},
        {"e\u0301e\u0301e\u0301e\u0301", 3, "", "e\u0301e\u0301e\u0301"},
        {"abc", 2, "...", ".."},
        {"abc", 0, "\u2026", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_width(c.text, c.width, c.ellipsis), c.fitted) << c.text << " in " << c.width;
        // The result may be narrower than asked, as with the 5 columns of that case, but not
        // wider.
        EXPECT_LE(display_width(fit_width(c.text, c.width, c.ellipsis)), c.width) << c.text;
    }
    EXPECT_EQ(display_width("\u65e5\u672c"), 4U);
    // One character of two columns needs only two spaces to fill four.
    EXPECT_EQ(pad_right("\u65e5", 4), "\u65e5  ");
    EXPECT_EQ(pad_left("7", 3), "  7");
    // Padding does not cut text that is already too long.
    EXPECT_EQ(pad_left("long", 2), "long");
}

}  // namespace
}  // namespace kavuno::stations
