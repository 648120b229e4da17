/*
 * Checks ASCII lowering for whole strings, single bytes and decoded characters, and the value that
 * marks undecodable input. The string table runs each row through the string form and again byte
 * by byte, so the two forms must agree. The remaining tests tie that marker to decode_utf8 and
 * show that lowering leaves it alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"

namespace kavuno::text {
namespace {

TEST(LetterCase, OnlyAsciiLettersAreLowered)
{
    struct Case {
        const char* name;
        std::string text;
        std::string lower;
    };
    // The bounds matter on both sides: "@" and "[" are the neighbours of "A" and "Z", and "`" and
    // "{" those of "a" and "z".
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"letters", "HTTP://Example.COM/", "http://example.com/"},
        {"bounds of the capitals", "@AZ[", "@az["},
        {"already small and digits", "abc123`{", "abc123`{"},
        {"Latin-1 capital in UTF-8 kept", "\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
        {"Kelvin sign kept", "\xE2\x84\xAA", "\xE2\x84\xAA"},
        {"bytes of no character kept", "\xFF\xC1Z", "\xFF\xC1z"},
        {"nul kept", std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lower_ascii(c.text), c.lower);
        std::string by_byte;
        for (char byte : c.text)
            by_byte += lower_ascii(byte);
        EXPECT_EQ(by_byte, c.lower);
    }
}

TEST(LetterCase, CharactersPastAsciiAreKept)
{
    EXPECT_EQ(lower_ascii(U'Q'), U'q');
    EXPECT_EQ(lower_ascii(U'q'), U'q');
    EXPECT_EQ(lower_ascii(U'\u00C9'), U'\u00C9');  // not ASCII, though a capital
    // 'A' + 0x100 is 0x141, whose low byte is 0x41, so cutting the character to a byte would
    // wrongly lower it.
    EXPECT_EQ(lower_ascii(char32_t{'A' + 0x100}), char32_t{'A' + 0x100});
    EXPECT_EQ(lower_ascii(no_character), no_character);
}

TEST(NoCharacter, IsWhatABadByteDecodesTo)
{
    std::size_t length = 0;
    EXPECT_EQ(decode_utf8("\xFF", length), no_character);
    EXPECT_EQ(length, 1U);
    EXPECT_GT(no_character, char32_t{0x10FFFF});  // above every character, so it sorts last
}

}  // namespace
}  // namespace kavuno::text
