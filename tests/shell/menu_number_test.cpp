/*
 * Checks the reading of a menu choice as a signed 64-bit number, both from a whole text and from
 * text arriving in pieces. One shared table feeds the first two tests, so the one-call function
 * and the piecewise reader are held to the same results. The last test covers the reader's
 * separate question whether the text was the single character 0, which is stricter than having the
 * value 0.
 */
#include "shell/menu_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <vector>

namespace kavuno {
namespace {

// No expected value means the text is not a number at all; one that is merely too large still has
// a value.
struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
};

const std::vector<Case>& cases()
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Numbers out of range stop at the limit: 9223372036854775808 reads as max, and the negative
    // side stops at -max, one above the type's minimum. Some literals are split in two because a
    // hex escape would otherwise take the following digit as part of itself.
    static const std::vector<Case> table = {
        {"3", 3},
        {"0", 0},
        {" 0 ", 0},
        {"00", 0},
        {"+0", 0},
        {"-0", 0},
        {"-1", -1},
        {"+12", 12},
        {"\t7\r", 7},
        {"\xC2\xA0"
         "5\xE3\x80\x80",
         5},  // no-break space and ideographic space around it
        {"\xE3\x80\x80\xE2\x80\x8A+4\xC2\x85\x1F", 4},  // hair space, next line, unit separator
        {"007", 7},
        {"9223372036854775807", max},
        {"9223372036854775808", max},
        {"18446744073709551626", max},  // wraps to 10 in 64-bit unsigned arithmetic
        {"123456789012345678901234567890", max},
        {"-123456789012345678901234567890", -max},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1a", std::nullopt},
        {"1 2", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"+ 1", std::nullopt},
        {"1+", std::nullopt},
        {"1.0", std::nullopt},
        {"0x1", std::nullopt},
        {"1_0", std::nullopt},
        {"\xFF", std::nullopt},
        {"5\xE3\x80", std::nullopt},  // white space cut short by the end
        {"\xE3\x80"
         "5",
         std::nullopt},  // cut short by a digit
        {"5\xC2", std::nullopt},
        {"5\xC3\xA9", std::nullopt},  // a letter, not white space
        {"\xC0\xA0"
         "5",
         std::nullopt},  // an overlong form of the space
        {"5\xF0\x9F\x98\x80", std::nullopt},
        {"1\xE3\x80\x80"
         "2",
         std::nullopt},
    };
    return table;
}

TEST(MenuNumber, ReadsWholeDecimalNumbers)
{
    for (const auto& row : cases()) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_menu_number(row.text), row.expected);
    }
}

TEST(MenuNumber, TextFedInPiecesReadsAsTheWholeText)
{
    for (const auto& row : cases()) {
        SCOPED_TRACE(row.text);
        const std::string_view text = row.text;
        // One byte at a time cuts each multi-byte space in the middle, so the reader has to carry
        // an unfinished character from one call to the next.
        MenuNumberReader bytewise;
        for (char c : text)
            bytewise.feed(std::string_view(&c, 1));
        EXPECT_EQ(bytewise.number(), row.expected) << "fed a byte at a time";
        // Running up to and including the size makes the first and last splits feed an empty
        // piece, which must change nothing. The three bytes of "\t7\r" give four splits.
        for (std::size_t at = 0; at <= text.size(); ++at) {
            MenuNumberReader halves;
            halves.feed(text.substr(0, at));
            halves.feed(text.substr(at));
            EXPECT_EQ(halves.number(), row.expected) << "split at " << at;
        }
    }
}

TEST(MenuNumber, OnlyTheTextZeroIsExactlyZero)
{
    struct Row {
        std::vector<std::string_view> pieces;
        bool exactly_zero;
    };
    // "00", " 0" and "+0" have the value 0 yet are not exactly zero, and the pieces "0" and "0"
    // count as "00".
    const Row rows[] = {
        {{"0"}, true},   {{"", "0", ""}, true}, {{}, false},      {{"00"}, false}, {{"0", "0"}, false},
        {{" 0"}, false}, {{"0", " "}, false},   {{"0\r"}, false}, {{"+0"}, false}, {{"1"}, false},
    };
    for (const auto& row : rows) {
        // Brackets keep empty pieces visible in a failure message: "", "0", "" shows as [][0][].
        std::string shown;
        for (auto piece : row.pieces)
            shown.append("[").append(piece).append("]");
        SCOPED_TRACE(shown);
        MenuNumberReader reader;
        for (auto piece : row.pieces)
            reader.feed(piece);
        EXPECT_EQ(reader.is_exactly_zero(), row.exactly_zero);
    }
}

}  // namespace
}  // namespace kavuno
