// Conversion of text between encodings, which catalogs in other character sets go through.

#include "platform/text_encoding.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kavuno::platform {
namespace {

TEST(TextConverter, ConvertsBetweenEncodings)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::string text;
        std::string converted;
    };
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: unsplit, the "e" after \xDF would be read as part of the number.
    const Case cases[] = {
        {"Latin-1 into UTF-8", "ISO-8859-1", "UTF-8",
         "0. Schlie\xDF"
         "en",
         "0. Schließen"},
        {"UTF-8 into Latin-1", "UTF-8", "ISO-8859-1", "Jetzt läuft: %(stream_name)s",
         "Jetzt l\xE4uft: %(stream_name)s"},
        {"CP1252 into UTF-8", "CP1252", "UTF-8", "\x80 5, \x84gut\x93", "€ 5, „gut“"},
        {"UTF-8 into CP1252", "UTF-8", "CP1252", "€ 5, „gut“", "\x80 5, \x84gut\x93"},
        {"Latin-9 has the euro where Latin-1 has another sign", "ISO-8859-15", "UTF-8", "\xA4", "€"},
        {"names in small letters", "iso-8859-1", "utf-8",
         "Gr\xFC\xDF"
         "e",
         "Grüße"},
        {"UTF-8 into UTF-8", "UTF-8", "UTF-8", "Tschüss! 👋", "Tschüss! 👋"},
        {"ASCII", "ASCII", "UTF-8", "Exit", "Exit"},
        {"nothing", "ISO-8859-1", "UTF-8", "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TextConverter converter(row.from, row.to);
        ASSERT_TRUE(converter.usable());
        // `convert` gives an optional, so a refusal compares unequal to every expected text. That
        // matters for the empty row, where success is an empty text and not the absence of one.
        EXPECT_EQ(converter.convert(row.text), row.converted);
    }
}

TEST(TextConverter, RefusesTextThatDoesNotConvertAndGoesOn)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::string text;
        std::string next;  ///< converts after the refusal; the same in both encodings
    };
    // The rows cover two causes of refusal: input that is malformed in the source encoding, and
    // valid characters the target has no place for. In the last row a plain C would be the near
    // match, which must not be put out silently.
    const Case cases[] = {
        {"a character Latin-1 lacks", "UTF-8", "ISO-8859-1", "Preis: 5 €", "Exit"},
        {"a character outside the basic plane", "UTF-8", "ISO-8859-1", "Tschüss 👋", "Exit"},
        {"Latin-1 taken for UTF-8", "UTF-8", "ISO-8859-1",
         "Schlie\xDF"
         "en",
         "Exit"},
        {"UTF-8 cut short", "UTF-8", "UTF-8", "Tsch\xC3", "Exit"},
        {"half of a surrogate pair in UTF-8", "UTF-8", "UTF-8", "a\xED\xA0\x80", "Exit"},
        {"a byte ASCII lacks", "ASCII", "UTF-8", "caf\xE9", "cafe"},
        {"a character ASCII lacks", "UTF-8", "ASCII", "café", "cafe"},
        {"no near match put in its place", "UTF-8", "CP1252",
         "\xC4\x8C"
         "esky",
         "Cesky"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TextConverter converter(row.from, row.to);
        ASSERT_TRUE(converter.usable());
        EXPECT_EQ(converter.convert(row.text), std::nullopt);
        // The same converter is used again on purpose. After "Tsch\xC3" a lead byte still held
        // back would spoil the next text, so "Exit" coming out unchanged shows that a refusal
        // leaves no state behind.
        EXPECT_EQ(converter.convert(row.next), row.next);
    }
}

TEST(TextConverter, EncodingsTheSystemLacksAreNotUsable)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
    };
    const Case cases[] = {
        {"unknown source", "X-NO-SUCH-CHARSET", "UTF-8"},
        {"unknown target", "ISO-8859-1", "X-NO-SUCH-CHARSET"},
        {"empty name", "", "UTF-8"},
        // A suffix could make the conversion drop or approximate what it cannot convert.
        {"a name with a suffix", "UTF-8", "ISO-8859-1//TRANSLIT"},
        {"a source with a suffix", "UTF-8//IGNORE", "UTF-8"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TextConverter converter(row.from, row.to);
        EXPECT_FALSE(converter.usable());
        // Without a usable conversion even plain ASCII is refused, so a caller that does not ask
        // `usable()` first gets no text instead of an unconverted one.
        EXPECT_EQ(converter.convert("Exit"), std::nullopt);
    }
}

TEST(TextConverter, LongTextsConvertWhole)
{
    // Twice as long in UTF-8 as in Latin-1, and longer than any buffer a conversion starts with.
    const std::string latin1(100000, '\xDF');
    // Each of the 100,000 one-byte characters takes two bytes here, 200,000 in all, so an output
    // buffer sized by the input would be too small.
    std::string utf8;
    for (std::size_t i = 0; i < latin1.size(); ++i)
        utf8 += "ß";
    TextConverter into_utf8("ISO-8859-1", "UTF-8");
    EXPECT_EQ(into_utf8.convert(latin1), utf8);
    // The way back halves the length, so output that kept the size of its input would show as
    // extra bytes at the end.
    TextConverter into_latin1("UTF-8", "ISO-8859-1");
    EXPECT_EQ(into_latin1.convert(utf8), latin1);
}

}  // namespace
}  // namespace kavuno::platform
