/*
 * Checks the text helpers for UTF-8 validity, white space, codeset names and the visible form of
 * control characters. Most tests are tables whose row name is traced on failure. The codeset tests
 * fix which kind of Controls a name leads to, and the later ones fix what visible and
 * append_visible do with each kind. Fixed examples come first, then sweeps over every byte value
 * that check general rules instead of exact output.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavuno::text {
namespace {

TEST(Utf8, Validity)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The invalid rows sit at the edges of the encoding. C0 AF and E0 80 AF would both decode to
    // 0x2F, the slash, in more bytes than it needs; ED A0 80 would be U+D800, the first surrogate;
    // F4 90 80 80 would be U+110000, one past the last character.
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
    // 0x1F counts as white space here, although isspace in the C locale does not accept it.
    EXPECT_EQ(trim(" \t\v\f\r\n x y \x1F"), "x y");
    // The spaces are U+00A0 and U+2000 in front, U+3000 and U+0085 behind, so trimming has to step
    // over whole characters of two and three bytes from either end.
    EXPECT_EQ(trim("\xC2\xA0\xE2\x80\x80x\xE3\x80\x80\xC2\x85"), "x");
    EXPECT_EQ(trim("x\xC3\xA9"), "x\xC3\xA9");  // a letter, not a space
    EXPECT_EQ(trim("x\xA0"), "x\xA0");  // a stray byte is not a space
    EXPECT_EQ(trim("\xE2\x80"), "\xE2\x80");  // nor is a truncated sequence
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(split_words("  --no-video \t --volume=50  "),
              (std::vector<std::string_view>{"--no-video", "--volume=50"}));
    // The literal is broken before "b" because a hex escape takes every hex digit that follows,
    // and "\x80b" would be read as one number.
    EXPECT_EQ(split_words("a\xE3\x80\x80"
                          "b"),
              (std::vector<std::string_view>{"a", "b"}));
    EXPECT_TRUE(split_words(" \t ").empty());
}

TEST(Text, Utf8Names)
{
    for (const char* name : {"UTF-8", "utf8", "Utf_8"})
        EXPECT_TRUE(is_utf8_name(name)) << name;
    // An empty name is not taken for UTF-8.
    for (const char* name : {"ISO-8859-1", "UTF-16", ""})
        EXPECT_FALSE(is_utf8_name(name)) << name;
}

TEST(Text, ControlsByEncoding)
{
    struct Case {
        const char* codeset;
        Controls controls;
    };
    // The choice turns on what bytes 0x80 to 0x9F mean in the codeset. In the ISO 8859 sets they
    // are controls; in KOI8-R or CP1251 they are printable characters, and in Shift_JIS or GBK
    // they can be part of a longer one, so escaping them would spoil the text. A name that is not
    // known gets c1_bytes, so those bytes are escaped.
    const std::vector<Case> cases = {
        {"UTF-8", Controls::utf8},           {"utf8", Controls::utf8},
        {"ISO-8859-1", Controls::c1_bytes},  {"iso88591", Controls::c1_bytes},
        {"ISO_8859-15", Controls::c1_bytes}, {"ANSI_X3.4-1968", Controls::c1_bytes},
        {"TIS-620", Controls::c1_bytes},     {"an unknown name", Controls::c1_bytes},
        {"KOI8-R", Controls::c0_only},       {"CP1251", Controls::c0_only},
        {"windows-1252", Controls::c0_only}, {"IBM866", Controls::c0_only},
        {"EUC-JP", Controls::c0_only},       {"eucJP", Controls::c0_only},
        {"GB18030", Controls::c0_only},      {"GBK", Controls::c0_only},
        {"BIG5-HKSCS", Controls::c0_only},   {"SJIS", Controls::c0_only},
        {"Shift_JIS", Controls::c0_only},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.codeset);
        EXPECT_EQ(controls_of(row.codeset), row.controls);
    }
}

TEST(Text, ControlsAreShownVisibly)
{
    struct Case {
        const char* name;
        std::string text;
        std::string utf8;  // as shown in each kind of encoding
        std::string c1_bytes;
        std::string c0_only;
    };
    const std::string euro = "\xE2\x82\xAC";
    // One text can give three results. For C2 9B, the UTF-8 form of the control U+009B, utf8
    // escapes both bytes, c1_bytes escapes just 9B, and c0_only changes nothing. The euro sign E2
    // 82 AC stays whole under utf8, but c1_bytes escapes its middle byte, as 82 lies between 80
    // and 9F. A backslash is not doubled, so the shown text cannot be turned back into the
    // original with certainty.
    const std::vector<Case> cases = {
        {"empty", "", "", "", ""},
        {"printable ASCII", "01-Jazz FM ~!", "01-Jazz FM ~!", "01-Jazz FM ~!", "01-Jazz FM ~!"},
        {"a backslash stays one", "C:\\radio\\x", "C:\\radio\\x", "C:\\radio\\x", "C:\\radio\\x"},
        {"colour escape", "Red\x1b[31m ALERT\x1b[0m", "Red\\e[31m ALERT\\e[0m", "Red\\e[31m ALERT\\e[0m",
         "Red\\e[31m ALERT\\e[0m"},
        {"window title", "\x1b]0;owned\a", "\\e]0;owned\\a", "\\e]0;owned\\a", "\\e]0;owned\\a"},
        {"named C0 characters", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r", "\\a\\b\\t\\n\\v\\f\\r",
         "\\a\\b\\t\\n\\v\\f\\r"},
        {"other C0 characters and DEL", std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1F\\x7F",
         "\\x00\\x01\\x1F\\x7F", "\\x00\\x01\\x1F\\x7F"},
        {"C1 CSI in UTF-8",
         "a\xC2\x9B"
         "2Jb",
         "a\\xC2\\x9B2Jb", "a\xC2\\x9B2Jb",
         "a\xC2\x9B"
         "2Jb"},
        {"first and last C1 in UTF-8", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F", "\xC2\\x80\xC2\\x9F",
         "\xC2\x80\xC2\x9F"},
        {"letters around C1", "\xC2\xA0\xC3\xA9\xC2\x85" + euro, "\xC2\xA0\xC3\xA9\\xC2\\x85" + euro,
         "\xC2\xA0\xC3\xA9\xC2\\x85\xE2\\x82\xAC", "\xC2\xA0\xC3\xA9\xC2\x85" + euro},
        {"single C1 byte",
         "x\x9B"
         "2J",
         "x\\x9B2J", "x\\x9B2J",
         "x\x9B"
         "2J"},
        {"Latin-1 letters", "Caf\xE9 \xFC", "Caf\\xE9 \\xFC", "Caf\xE9 \xFC", "Caf\xE9 \xFC"},
        {"truncated sequence", "x\xE2\x82", "x\\xE2\\x82", "x\xE2\\x82", "x\xE2\x82"},
        {"overlong, surrogate", "\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80", "\xC0\xAF\xED\xA0\\x80",
         "\xC0\xAF\xED\xA0\x80"},
        {"four-byte letter", "\xF0\x9F\x8E\xB5!", "\xF0\x9F\x8E\xB5!", "\xF0\\x9F\\x8E\xB5!", "\xF0\x9F\x8E\xB5!"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(visible(row.text, Controls::utf8), row.utf8);
        EXPECT_EQ(visible(row.text, Controls::c1_bytes), row.c1_bytes);
        EXPECT_EQ(visible(row.text, Controls::c0_only), row.c0_only);
    }
}

TEST(Text, EveryByteOutsidePrintableAsciiIsLookedAtWherever)
{
    // Clean text is passed on after a quick scan, eight bytes at a time and then one by one:
    // a single other byte, at any place, must send it the long way. (In UTF-8 a lone byte from
    // 0x80 up does not decode, so it is shown escaped as well.)
    const std::string clean = "01-Jazz FM Radio~";  // two words and a byte
    // With 17 bytes, places 0 to 7 and 8 to 15 fall into the two words and place 16 into the
    // single byte left over.
    for (std::size_t at = 0; at < clean.size(); ++at) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = clean;
            text[at] = static_cast<char>(byte);
            const bool printable = byte >= 0x20 && byte <= 0x7E;
            // The text must come back unchanged exactly when the byte put in is printable: 0x41
            // stays "A", while 0x07 becomes "\a" and makes the two differ. ASSERT ends the test at
            // the first mismatch instead of reporting thousands.
            ASSERT_EQ(visible(text, Controls::utf8) == text, printable) << "byte " << byte << " at " << at;
        }
    }
}

TEST(Text, VisibleTextAppendsAndHoldsNoControl)
{
    std::string out = "1. ";
    // What the string already holds is kept, and the escape is written as "\e" with the rest of
    // its sequence left as plain text.
    append_visible(out, "A\x1b[2J", Controls::utf8);
    append_visible(out, "B", Controls::utf8);
    EXPECT_EQ(out, "1. A\\e[2JB");

    // Every byte value, alone and after a lead byte: what comes out has no control left and,
    // in UTF-8, is valid UTF-8 throughout.
    std::string all;
    // Each value adds four bytes; 0x9B gives 9B C2 9B 78. The closing "x" keeps a lead byte from
    // joining up with the next group.
    for (int byte = 0; byte < 256; ++byte)
        all += {static_cast<char>(byte), static_cast<char>(0xC2), static_cast<char>(byte), 'x'};
    for (Controls controls : {Controls::utf8, Controls::c1_bytes, Controls::c0_only}) {
        std::string shown = visible(all, controls);
        for (char c : shown) {
            // Plain char may be signed, and a byte such as 0xE9 would then be negative and pass
            // for one below 0x20.
            auto byte = static_cast<unsigned char>(c);
            ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << "byte " << int(byte);
            // Only this kind rules these bytes out one by one. In UTF-8 they can belong to a
            // printable character, and c0_only lets them through.
            if (controls == Controls::c1_bytes) {
                ASSERT_FALSE(byte >= 0x80 && byte <= 0x9F) << "byte " << int(byte);
            }
        }
        if (controls == Controls::utf8) {
            // Bytes that do not decode come out as ASCII escapes, so the result is valid although
            // the input was not.
            EXPECT_TRUE(is_valid_utf8(shown));
            EXPECT_EQ(shown.find("\xC2\x80"), std::string::npos);
            // U+0080 to U+009F are encoded as C2 followed by a byte equal to their own number, so
            // these pairs cover every C1 control.
            for (int c1 = 0x80; c1 <= 0x9F; ++c1)
                EXPECT_EQ(shown.find(std::string{static_cast<char>(0xC2), static_cast<char>(c1)}), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kavuno::text
