/*
 * Checks the text helpers on fixed inputs: UTF-8 validity, trimming, splitting into words and the
 * spellings of the UTF-8 name. Trimming and splitting are held to the same white space, Unicode
 * spaces included. Bytes that form no whole character have to stay where they are.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavuno::platform {
namespace {

TEST(Utf8, Validity)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // An overlong form uses more bytes than its character needs: C0 AF would decode to 2F, the
    // slash.
    const std::vector<Case> cases = {
        {"ascii", "http://a/", true},
        {"two-byte", "caf\xC3\xA9", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x8E\xB5", true},
        {"nul byte", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"truncated", "\xE2\x82", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"invalid lead", "\xFF", false},
        {"continuation missing", "\xC3(", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_valid_utf8(row.bytes), row.valid);
    }
}

TEST(Text, TrimAndSplitUseTheSameWhiteSpace)
{
    EXPECT_EQ(trim(" \t\v\f\r\n x y \x1F"), "x y");
    // U+00A0 and U+2000 before the x, U+3000 and U+0085 after it.
    EXPECT_EQ(trim("\xC2\xA0\xE2\x80\x80x\xE3\x80\x80\xC2\x85"), "x");
    EXPECT_EQ(trim("x\xC3\xA9"), "x\xC3\xA9");  // a letter, not a space
    EXPECT_EQ(trim("x\xA0"), "x\xA0");  // a stray byte is not a space
    EXPECT_EQ(trim("\xE2\x80"), "\xE2\x80");  // nor is a truncated sequence
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(split_words("  --no-video \t --volume=50  "),
              (std::vector<std::string_view>{"--no-video", "--volume=50"}));
    // The literal is in two parts because b is a hex digit and would be read into the escape
    // before it.
    EXPECT_EQ(split_words("a\xE3\x80\x80"
                          "b"),
              (std::vector<std::string_view>{"a", "b"}));
    EXPECT_TRUE(split_words(" \t ").empty());
}

TEST(Text, Utf8Names)
{
    for (const char* name : {"UTF-8", "utf8", "Utf_8"})
        EXPECT_TRUE(is_utf8_name(name)) << name;
    for (const char* name : {"ISO-8859-1", "UTF-16", ""})
        EXPECT_FALSE(is_utf8_name(name)) << name;
}

}  // namespace
}  // namespace kavuno::platform
