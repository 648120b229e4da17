// Catalogs in other character sets: the charset their header names, and their translations
// brought into the encoding the program shows text in.

#include "i18n/catalog.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/mo_file.h"

namespace kavuno::i18n {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The header entry msgfmt writes, naming `charset`.
std::string header(const std::string& charset)
{
    // Stored as the translation of the empty id, which is where a catalog keeps its header.
    // Another field follows Content-Type, so a reader has to end the charset at the newline.
    return "Project-Id-Version: kavuno\nLanguage: de\nMIME-Version: 1.0\nContent-Type: text/plain; charset=" + charset +
        "\nContent-Transfer-Encoding: 8bit\n";
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. When parsing fails,
// the test is marked as failed and goes on with an empty catalog instead of dereferencing nothing.
Catalog parsed(const Entries& entries)
{
    auto catalog = Catalog::parse(test_support::mo_file(entries));
    EXPECT_TRUE(catalog);
    return catalog ? std::move(*catalog) : Catalog{};
}

TEST(CatalogCharset, TheHeaderNamesIt)
{
    struct Case {
        const char* name;
        Entries entries;
        std::string charset;
    };
    // An empty charset means none is known; the template's CHARSET counts as that too. Field and
    // parameter names match in any letter case, but the value comes back as spelled, so "utf-8"
    // stays in small letters. It ends at a semicolon, the line's end or the end of the text.
    const Case cases[] = {
        {"as msgfmt writes it", {{"", header("ISO-8859-1")}, {"Exit", "Beenden"}}, "ISO-8859-1"},
        {"no header", {{"Exit", "Beenden"}}, ""},
        {"the template's placeholder", {{"", header("CHARSET")}, {"Exit", "Beenden"}}, ""},
        {"a Content-Type without charset", {{"", "Content-Type: text/plain\n"}, {"Exit", "Beenden"}}, ""},
        {"other letter case, no space, last line unended",
         {{"", "Language: de\ncontent-TYPE: text/plain;Charset=utf-8"}},
         "utf-8"},
        {"parameters after it, CRLF", {{"", "Content-Type: text/plain; charset=CP1252; format=x\r\n"}}, "CP1252"},
        {"only the Content-Type field counts",
         {{"", "X-Note: charset=KOI8-R\nContent-Type: text/plain; charset=ISO-8859-15\n"}},
         "ISO-8859-15"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Catalog catalog = parsed(row.entries);
        EXPECT_EQ(catalog.charset(), row.charset);
        EXPECT_FALSE(catalog.find(""));  // the header is no translation
    }
}

TEST(CatalogCharset, TranslationsAreBroughtIntoTheTargetEncoding)
{
    struct Case {
        const char* name;
        Entries entries;
        std::string encoding;
        // What find() must give after the conversion; nullopt marks an entry that had to be
        // dropped.
        std::vector<std::pair<std::string, std::optional<std::string>>> lookups;
    };
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: "\xDFen" would read the e as part of the number. "l\xE4uft" needs no split, as u is
    // no hex digit. The CP1252 row uses bytes that are quotation marks there but control
    // characters in ISO-8859-1, so mixing up the two sets would show.
    const Case cases[] = {
        {"Latin-1 catalog, UTF-8 system",
         {{"", header("ISO-8859-1")},
          {"Exit",
           "Schlie\xDF"
           "en"},
          {"Now playing: %(stream_name)s", "Jetzt l\xE4uft: %(stream_name)s"},
          {"Playing...", "Spielt..."}},
         "UTF-8",
         {{"Exit", "Schließen"},
          {"Now playing: %(stream_name)s", "Jetzt läuft: %(stream_name)s"},
          {"Playing...", "Spielt..."}}},
        {"UTF-8 catalog, Latin-1 system",
         {{"", header("UTF-8")},
          {"Bye!", "Tschüss!"},
          {"Error: The player %(player_name)s cannot be found.", "Fehler: %(player_name)s fehlt – nicht gefunden."},
          {"Exit", "Beenden"},
          {"Invalid selection.", "Ung\xFCltige Auswahl."}},
         "ISO-8859-1",
         {{"Bye!", "Tsch\xFCss!"},
          // A character Latin-1 lacks (the dash), and Latin-1 passed off as UTF-8: left out.
          {"Error: The player %(player_name)s cannot be found.", std::nullopt},
          {"Exit", "Beenden"},
          {"Invalid selection.", std::nullopt}}},
        {"CP1252 catalog, UTF-8 system",
         {{"", header("CP1252")},
          {"Exit",
           "\x84"
           "Ende\x93"}},
         "UTF-8",
         {{"Exit", "„Ende“"}}},
        {"no charset: used as it is",
         {{"Exit",
           "Schlie\xDF"
           "en"}},
         "UTF-8",
         {{"Exit",
           "Schlie\xDF"
           "en"}}},
        {"the placeholder: used as it is",
         {{"", header("CHARSET")},
          {"Exit",
           "Schlie\xDF"
           "en"}},
         "UTF-8",
         {{"Exit",
           "Schlie\xDF"
           "en"}}},
        {"UTF-8 catalog, UTF-8 system",
         {{"", header("utf8")}, {"Exit", "Schließen"}},
         "UTF-8",
         {{"Exit", "Schließen"}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Catalog catalog = parsed(row.entries);
        // Succeeds even where single entries cannot be converted, and where no charset is known
        // and the bytes stay as they are.
        ASSERT_TRUE(catalog.convert_to(row.encoding));
        std::size_t kept = 0;
        for (const auto& [id, expected] : row.lookups) {
            SCOPED_TRACE(id);
            EXPECT_EQ(catalog.find(id), expected);
            if (expected)
                ++kept;
        }
        // Each row looks up all its entries but the header, so the size must equal the number
        // found. In the Latin-1 system row four are looked up and two kept: the size must be 2,
        // with dropped entries gone and the header not counted.
        EXPECT_EQ(catalog.size(), kept);
    }
}

TEST(CatalogCharset, ACharsetTheSystemCannotConvertChangesNothing)
{
    // The second name is a known set with a suffix that iconv implementations may take as a
    // conversion option; in a header it must be refused like an unknown set.
    for (const char* charset : {"X-NO-SUCH-CHARSET", "ISO-8859-1//TRANSLIT"}) {
        SCOPED_TRACE(charset);
        Catalog catalog = parsed({{"", header(charset)},
                                  {"Exit",
                                   "Schlie\xDF"
                                   "en"}});
        EXPECT_FALSE(catalog.convert_to("UTF-8"));
        // The original bytes are still there: a refused conversion leaves the catalog usable as it
        // was, not emptied or half converted.
        EXPECT_EQ(catalog.find("Exit"),
                  "Schlie\xDF"
                  "en");
    }
    // The same from the other side: the catalog's charset is known and the target is not. It fails
    // although "Beenden" is plain ASCII and would need no change.
    Catalog latin1 = parsed({{"", header("ISO-8859-1")}, {"Exit", "Beenden"}});
    EXPECT_FALSE(latin1.convert_to("X-NO-SUCH-CHARSET"));
    EXPECT_EQ(latin1.find("Exit"), "Beenden");
}

}  // namespace
}  // namespace kavuno::i18n
