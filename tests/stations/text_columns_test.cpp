#include "stations/text_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavuno::stations {
namespace {

// A name as the tables of search and check show it, and the columns it takes on a terminal.
struct Row {
    const char* script;
    std::string name;
    std::size_t columns;
};

// Lays the rows out as the tables do and checks that each takes its columns, so that what follows
// the padded name starts in one column on every line.
void expect_aligned(const std::vector<Row>& rows)
{
    constexpr std::size_t column = 20;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        EXPECT_EQ(display_width(row.name), row.columns);
        const std::string line = pad_right(row.name, column) + "|";
        EXPECT_EQ(line.size() - row.name.size(), column - row.columns + 1) << line;
        EXPECT_EQ(pad_left(row.name, column).size() - row.name.size(), column - row.columns);
    }
}

TEST(TextColumns, RowsOfEveryBuildLineUp)
{
    expect_aligned({
        {"ASCII", "Radio Paradise", 14},
        {"Latin with a combining accent", "Cafe\u0301 del Mar", 12},
        {"CJK", "\u65e5\u672c\u306e\u6b4c", 8},
        {"Hangul", "\ud55c\uad6d FM", 7},
        {"emoji in the old ranges", "\U0001F3B5 Jazz", 7},
        {"a byte that is no UTF-8",
         "a\xFF"
         "b",
         3},
    });
}

#ifdef KAVUNO_STATIONS_UTF8PROC
TEST(TextColumns, RowsOfEveryScriptLineUp)
{
    expect_aligned({
        // Thai above- and below-base vowels and tone marks take no column of their own.
        {"Thai", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", 4},
        {"Thai with tone marks", "\u0e25\u0e39\u0e01\u0e17\u0e38\u0e48\u0e07 FM", 7},
        {"Devanagari", "\u0928\u092e\u0938\u094d\u0924\u0947", 4},
        {"Hebrew with points", "\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd", 4},
        {"emoji", "\U0001F680 Rocket FM", 12},
        {"emoji and CJK", "\U0001F680\u97f3\u697d", 6},
    });
}

TEST(TextColumns, CutsKeepMarksWithTheirCharacterAndWideCharactersWhole)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t width;
        std::string fitted;
    };
    const std::vector<Case> cases = {
        {"Thai vowel stays on its consonant", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", 3, "\u0e2a\u0e27\u0e31\u2026"},
        {"Thai that fits is kept", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", 4, "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35"},
        {"rocket does not fit in one column", "\U0001F680\U0001F680\U0001F680", 4, "..."},
        {"one rocket and the dots in five columns", "\U0001F680\U0001F680\U0001F680", 5, "\U0001F680..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ellipsis = c.fitted.ends_with("...") ? "..." : "\u2026";
        const std::string fitted = fit_width(c.text, c.width, ellipsis);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_LE(display_width(fitted), c.width);
    }
}
#endif

}  // namespace
}  // namespace kavuno::stations
