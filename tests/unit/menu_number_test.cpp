/*
 * Runs parse_menu_number over one table of texts and compares each result with the expected one. A
 * text that is not a whole decimal number has to give no value, which keeps it apart from a real
 * 0.
 */
#include "shell/menu_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kavuno {
namespace {

TEST(MenuNumber, ReadsWholeDecimalNumbers)
{
    // Numbers beyond 64 bits are held at the limit instead of being refused. Below zero the limit
    // is -max, which is one more than the smallest value of the type.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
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
        {"1.0", std::nullopt},
        {"0x1", std::nullopt},
        {"1_0", std::nullopt},
        {"\xFF", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_menu_number(row.text), row.expected);
    }
}

}  // namespace
}  // namespace kavuno
