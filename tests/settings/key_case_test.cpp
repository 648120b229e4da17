// Key names without regard to letter case: Unicode's simple lower-case mapping, the small-letter
// form of names in UTF-8 and in other encodings, and a comparison that orders names as their
// small-letter forms do.

#include "settings/key_case.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavuno::settings {
namespace {

TEST(SmallLetter, UnicodeSimpleLowerCaseMapping)
{
    struct Case {
        const char* name;
        char32_t c;
        char32_t expected;
    };
    const std::vector<Case> cases = {
        {"ASCII capital", U'A', U'a'},
        {"ASCII small letter", U'z', U'z'},
        {"digit", U'7', U'7'},
        {"Latin-1 capital", U'\u00C9', U'\u00E9'},
        {"Latin-1 small letter", U'\u00E9', U'\u00E9'},
        {"sharp s has no capital of its own here", U'\u00DF', U'\u00DF'},
        {"capital sharp s", U'\u1E9E', U'\u00DF'},
        {"Latin Extended-A, alternating", U'\u0100', U'\u0101'},
        {"its small letter", U'\u0101', U'\u0101'},
        {"the last of that run", U'\u017D', U'\u017E'},
        {"long s stays", U'\u017F', U'\u017F'},
        {"dotted capital I", U'\u0130', U'i'},
        {"Greek sigma", U'\u03A3', U'\u03C3'},
        {"Greek final sigma stays", U'\u03C2', U'\u03C2'},
        {"Cyrillic", U'\u042F', U'\u044F'},
        {"Georgian Mtavruli", U'\u1C90', U'\u10D0'},
        {"Cherokee", U'\u13A0', U'\uAB70'},
        {"Kelvin sign", U'\u212A', U'k'},
        {"Ohm sign", U'\u2126', U'\u03C9'},
        {"a small letter in another block", U'\u023A', U'\u2C65'},
        {"fullwidth", U'\uFF21', U'\uFF41'},
        {"Deseret, beyond the basic plane", U'\U00010400', U'\U00010428'},
        {"Adlam, the last run", U'\U0001E921', U'\U0001E943'},
        {"past the last run", U'\U0001E922', U'\U0001E922'},
        {"no character", U'\U0010FFFF', U'\U0010FFFF'},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<std::uint32_t>(small_letter(row.c)), static_cast<std::uint32_t>(row.expected));
    }
}

TEST(SmallLetter, ASmallLetterStaysSmall)
{
    std::size_t changed = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const char32_t small = small_letter(c);
        if (small != c)
            ++changed;
        ASSERT_EQ(static_cast<std::uint32_t>(small_letter(small)), static_cast<std::uint32_t>(small))
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
    // Unicode maps some fourteen hundred capitals: far more than the 26 of ASCII.
    EXPECT_GT(changed, 1400U);
}

struct NameCase {
    const char* name;
    std::string encoding;
    std::string a;
    std::string small_a;  // a in small letters
    std::string b;
    int order;  // how a compares with b: -1, 0 or 1
};

// Each row: `a` in small letters, and how `a` compares with `b`, which must be how their small
// letters compare byte by byte.
TEST(KeyCase, LowerAndCompare)
{
    const std::vector<NameCase> cases = {
        {"ASCII", "UTF-8", "PLAYER", "player", "player", 0},
        {"UTF-8 capitals", "UTF-8", "\xC3\x89t\xC3\x89", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0},
        {"Greek", "UTF-8", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", 0},
        {"Kelvin sign: three bytes become one", "UTF-8", "o\xE2\x84\xAA", "ok", "OK", 0},
        {"dotted capital I: two bytes become one", "UTF-8", "\xC4\xB0", "i", "I", 0},
        {"two bytes become three", "UTF-8", "\xC8\xBA", "\xE2\xB1\xA5", "\xE2\xB1\xA5", 0},
        {"ASCII before other characters", "UTF-8", "Z", "z", "\xC3\xA9", -1},
        {"other characters after ASCII", "UTF-8", "\xC3\x89", "\xC3\xA9", "z", 1},
        {"a Kelvin sign after j, before l", "UTF-8", "\xE2\x84\xAA", "k", "J", 1},
        {"a prefix first", "UTF-8", "\xC3\x89t", "\xC3\xA9t", "\xC3\xA9t\xC3\xA9", -1},
        {"NUL bytes are characters", "UTF-8", std::string("A\0B", 3), std::string("a\0b", 3), "a", 1},
        {"a byte that is not UTF-8 stays", "UTF-8", "A\xFF", "a\xFF", "\xC3\xA9", -1},
        {"Latin-1", "ISO-8859-1", "\xC9t\xC9", "\xE9t\xE9", "\xE9T\xE9", 0},
        {"Latin-1 lacks the capital of y with diaeresis", "ISO-8859-1", "\xFF", "\xFF", "\xDF", 1},
        {"code page 1252", "CP1252", "\x8A\x9F", "\x9A\xFF", "\x9A\xFF", 0},
        {"Turkish dotted capital I", "ISO-8859-9", "\xDD", "i", "I", 0},
        // The second byte of a two-byte character may be an ASCII letter: it is no letter there.
        {"Japanese: a second byte is no letter", "CP932", "\x83\x41", "\x83\x41", "\x83\x61", -1},
        {"Japanese: a letter after a two-byte character", "CP932", "\x83\x41Z", "\x83\x41z", "\x83\x41z", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        KeyCase key_case(row.encoding);
        std::string small = "left over";
        key_case.lower(row.a, small);
        EXPECT_EQ(small, row.small_a);
        EXPECT_EQ(key_case.compare(row.a, row.b), row.order);
        EXPECT_EQ(key_case.compare(row.b, row.a), -row.order);
        std::string small_b;
        key_case.lower(row.b, small_b);
        const int bytes = small.compare(small_b);
        EXPECT_EQ(bytes < 0 ? -1 : (bytes > 0 ? 1 : 0), row.order) << "ordered as the small letters' bytes";
    }
}

}  // namespace
}  // namespace kavuno::settings
