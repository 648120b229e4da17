// The translation lookup over a directory of catalogs: which catalogs a language list uses, the
// order among them, and catalogs that are missing, incomplete or malformed.

#include "i18n/messages.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "i18n/languages.h"
#include "support/mo_file.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace kavuno::i18n {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Gives each test its own temporary directory with a locale/ tree below it. A test first writes
// catalogs with catalog() and then calls load(), which builds a new Translator from whatever lies
// there at that moment.
class TranslatorTest : public ::testing::Test {
protected:
    std::filesystem::path locale() const { return dir_.path() / "locale"; }

    /// Writes `bytes` as the catalog of `name` (a directory below locale/).
    void catalog(const std::string& name, const std::string& bytes) const
    {
        // Makes the levels that are missing and accepts those that exist. The write below spells
        // out "locale/" relative to the temporary directory, so it has to agree with locale().
        std::filesystem::create_directories(locale() / name / "LC_MESSAGES");
        dir_.write("locale/" + name + "/LC_MESSAGES/kavuno.mo", bytes);
    }

    /// The translations for `variables`, shown in `encoding` on a terminal that reads it.
    Translator load(const LanguageVariables& variables, const std::string& encoding = "UTF-8") const
    {
        // The encoding goes in twice: as the one translations are shown in, and through
        // controls_of() as the rule for which bytes are control characters. The two must agree,
        // since byte 9B is a control in Latin-1 but only part of a character in UTF-8.
        return Translator::load(locale(), "kavuno", requested_languages(variables), encoding,
                                text::controls_of(encoding));
    }

    // Sets only the first of the four variables, which is LANGUAGE and may hold a list such as
    // "fr:de". The others follow in the order LC_ALL, LC_MESSAGES, LANG; an empty string counts as
    // not set.
    static LanguageVariables language(std::string value) { return {std::move(value), "", "", ""}; }

private:
    kavuno::test_support::TempDir dir_;
};

const Entries german{{"Exit", "Beenden"}, {"Bye!", "Tschüss!"}, {"Invalid selection.", "Ungültige Auswahl."}};
// Lacks "Invalid selection.", which the German entries have, so a lookup of it with French first
// has to go on to German.
const Entries french{{"Exit", "Quitter"}, {"Bye!", "Au revoir !"}};

TEST_F(TranslatorTest, WithoutCatalogsEveryIdComesBack)
{
    // The locale directory does not exist yet, so a missing tree gives zero catalogs rather than a
    // failure.
    for (const char* value : {"de", "fr:de", "C"}) {
        SCOPED_TRACE(value);
        Translator translator = load(language(value));
        EXPECT_EQ(translator.catalog_count(), 0U);
        EXPECT_EQ(translator.translate("Exit"), "Exit");
    }
    // With a German catalog in place, the two loads below can miss it only through the directory
    // or the domain name they are given.
    catalog("de", test_support::mo_file(german));
    EXPECT_EQ(
        Translator::load(locale() / "missing", "kavuno", {"de", "C"}, "UTF-8", text::Controls::utf8).translate("Exit"),
        "Exit");
    // The second argument names the catalog file: "other" does not pick up kavuno.mo.
    EXPECT_EQ(Translator::load(locale(), "other", {"de", "C"}, "UTF-8", text::Controls::utf8).translate("Exit"),
              "Exit");
}

TEST_F(TranslatorTest, LaterLanguagesServeWhenEarlierOnesHaveNoCatalog)
{
    catalog("de", test_support::mo_file(german));
    Translator translator = load(language("fr:de"));
    // Two languages were asked for and one has a file; the count is of catalogs loaded, not of
    // languages requested.
    EXPECT_EQ(translator.catalog_count(), 1U);
    EXPECT_EQ(translator.translate("Exit"), "Beenden");
    EXPECT_EQ(translator.translate("Bye!"), "Tschüss!");
}

TEST_F(TranslatorTest, TheFirstCatalogHoldingTheIdSuppliesIt)
{
    catalog("de", test_support::mo_file(german));
    catalog("fr", test_support::mo_file(french));
    catalog("fr_FR", test_support::mo_file({{"Exit", "Sortir"}}));
    // The first entry stands for fr_FR and also for plain fr, both tried before de. That makes
    // three catalogs from a list of two languages.
    Translator translator = load(language("fr_FR.UTF-8:de"));
    EXPECT_EQ(translator.catalog_count(), 3U);
    EXPECT_EQ(translator.translate("Exit"), "Sortir");  // fr_FR before fr
    EXPECT_EQ(translator.translate("Bye!"), "Au revoir !");  // fr, which fr_FR lacks
    EXPECT_EQ(translator.translate("Invalid selection."), "Ungültige Auswahl.");  // only de has it
    // No catalog has this id, so the search runs through all three and ends with the id itself.
    EXPECT_EQ(translator.translate("Please enter a valid number."), "Please enter a valid number.");
}

TEST_F(TranslatorTest, TheEnvironmentChoosesTheCatalogs)
{
    catalog("de", test_support::mo_file(german));
    catalog("fr", test_support::mo_file(french));
    catalog("es_ES", test_support::mo_file({{"Exit", "Salir"}}));
    struct Row {
        const char* name;
        LanguageVariables variables;
        const char* exit;
    };
    // The four strings are LANGUAGE, LC_ALL, LC_MESSAGES and LANG, strongest first. A name loses
    // its codeset, modifier and territory until a catalog fits: "it:fr_BE@euro:de" finds nothing
    // for it, then reaches fr and gives "Quitter" before de is considered. "C" closes the list, so
    // in "C:de" the German catalog is not used.
    const std::vector<Row> rows{
        {"LANG", {"", "", "", "de_DE.UTF-8"}, "Beenden"},
        {"LC_MESSAGES over LANG", {"", "", "fr_CA.UTF-8", "de_DE.UTF-8"}, "Quitter"},
        {"LC_ALL over LC_MESSAGES", {"", "es_ES.UTF-8", "fr_CA.UTF-8", "de_DE.UTF-8"}, "Salir"},
        {"LANGUAGE over all", {"de", "es_ES.UTF-8", "fr_CA.UTF-8", ""}, "Beenden"},
        {"LANGUAGE list", {"it:fr_BE@euro:de", "", "", ""}, "Quitter"},
        {"bare language through its alias", {"", "", "", "fr"}, "Quitter"},
        {"codeset only", {"", "", "", "de.utf8"}, "Beenden"},
        {"C ends the list", {"C:de", "", "", ""}, "Exit"},
        {"POSIX ends the list", {"", "", "", "POSIX"}, "Exit"},
        {"no catalog for the language", {"", "", "", "pt_BR.UTF-8"}, "Exit"},
        {"nothing set", {}, "Exit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(load(row.variables).translate("Exit"), row.exit);
    }
}

TEST_F(TranslatorTest, AnIdMissingFromTheCatalogStaysEnglish)
{
    catalog("de", test_support::mo_file({{"Exit", "Beenden"}, {"Bye!", "Tschüss!"}}));
    Translator translator = load(language("de_DE"));
    EXPECT_EQ(translator.translate("Exit"), "Beenden");
    // The absent id sorts after both ids the catalog holds; the lookup that follows shows that a
    // miss leaves the translator usable.
    EXPECT_EQ(translator.translate("Invalid selection."), "Invalid selection.");
    EXPECT_EQ(translator.translate("Bye!"), "Tschüss!");
}

TEST_F(TranslatorTest, ATranslationMayReorderPlaceholders)
{
    catalog("de",
            test_support::mo_file({{"Error reading file %(filename)s: %(error)s",
                                    "%(error)s: Die Datei %(filename)s ist nicht lesbar (100%%)."}}));
    Translator translator = load(language("de"));
    // translate() returns the text with its markers and "%%" untouched. fill_placeholders() then
    // matches by name, not by position, and turns "100%%" into "100%", so the order of the two
    // calls matters.
    EXPECT_EQ(fill_placeholders(translator.translate("Error reading file %(filename)s: %(error)s"),
                                {{"filename", "streams/01-Jazz.m3u"}, {"error", "Permission denied"}}),
              "Permission denied: Die Datei streams/01-Jazz.m3u ist nicht lesbar (100%).");
}

TEST_F(TranslatorTest, TranslationsAreShownInTheSystemsEncoding)
{
    // The entry with the empty id is the catalog's header, and its charset tells how the other
    // texts are encoded.
    const std::string charset_utf8 = "Content-Type: text/plain; charset=UTF-8\n";
    // German in UTF-8, one translation with a character Latin-1 lacks; French in Latin-1; Spanish
    // in a character set no system has.
    catalog("de", test_support::mo_file({{"", charset_utf8}, {"Exit", "Schließen"}, {"Bye!", "Tschüss 👋"}}));
    catalog("fr",
            test_support::mo_file({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"},
                                   {"Bye!", "\xC0 bient\xF4t !"},
                                   {"Invalid selection.", "S\xE9lection invalide."}}));
    catalog("es",
            test_support::mo_file({{"", "Content-Type: text/plain; charset=X-NO-SUCH-CHARSET\n"}, {"Exit", "Salir"}}));

    Translator utf8 = load(language("de:fr"), "UTF-8");
    EXPECT_EQ(utf8.translate("Exit"), "Schließen");
    EXPECT_EQ(utf8.translate("Bye!"), "Tschüss 👋");
    // Only the French catalog has this id. Its Latin-1 byte E9 has to become the two bytes C3 A9
    // to be shown in UTF-8.
    EXPECT_EQ(utf8.translate("Invalid selection."), "Sélection invalide.");

    // What Latin-1 cannot show is missing from its catalog: the next catalog has it, or no one.
    Translator latin1 = load(language("de:fr"), "ISO-8859-1");
    // The literal is split because a hex escape takes every hex digit after it: written in one
    // piece, the "e" would become part of the escape.
    EXPECT_EQ(latin1.translate("Exit"),
              "Schlie\xDF"
              "en");
    // Only the entry with the character Latin-1 lacks is dropped from the German catalog; "Exit"
    // above still comes from it. The French bytes are already Latin-1 and come back unchanged.
    EXPECT_EQ(latin1.translate("Bye!"), "\xC0 bient\xF4t !");
    EXPECT_EQ(latin1.translate("Invalid selection."), "S\xE9lection invalide.");
    EXPECT_EQ(load(language("de"), "ISO-8859-1").translate("Bye!"), "Bye!");

    // A catalog the system cannot convert is passed over whole.
    Translator spanish = load(language("es:de"));
    // The Spanish catalog is not counted either, although its one translation is plain ASCII: the
    // unknown charset rules out the whole file.
    EXPECT_EQ(spanish.catalog_count(), 1U);
    EXPECT_EQ(spanish.translate("Exit"), "Schließen");
}

TEST_F(TranslatorTest, ControlCharactersInTranslationsAreShownVisibly)
{
    // A catalog is data from outside the program: its controls must not reach the terminal. No
    // message id holds one, so a translation never needs one, a line break included.
    const Entries controls{{"Exit", "\x1b]0;owned\a\x1b[31mEnde"},
                           {"Bye!", "Tsch\xC3\xBCss\r\nund weg\t\x7F"},
                           {"Invalid selection.",
                            "C1 \xC2\x9B"
                            "2J"},
                           {"Available streams:", "Sender: %(count)s"}};
    catalog("de", test_support::mo_file(controls));
    // In Latin-1 the bytes 80 to 9F are controls while E0 and F4 are letters, so a test for "above
    // 7F" alone would spoil the accents.
    catalog("fr",
            test_support::mo_file({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"},
                                   {"Exit",
                                    "Quitter \x9B"
                                    "2J \xE0 bient\xF4t"}}));
    struct Row {
        const char* name;
        const char* language;
        std::string encoding;
        const char* id;
        std::string shown;
    };
    // Controls are written as escapes, byte by byte: the single UTF-8 character C2 9B appears as
    // "\xC2\x9B". The last row shows that this follows the conversion, as the Latin-1 byte 9B has
    // by then become C2 9B. Line breaks and tabs are escaped too.
    const std::vector<Row> rows{
        {"a window title and a colour", "de", "UTF-8", "Exit", "\\e]0;owned\\a\\e[31mEnde"},
        {"a line break, a tab and DEL", "de", "UTF-8", "Bye!", "Tsch\xC3\xBCss\\r\\nund weg\\t\\x7F"},
        {"a C1 control in UTF-8", "de", "UTF-8", "Invalid selection.", "C1 \\xC2\\x9B2J"},
        {"no control, a placeholder", "de", "UTF-8", "Available streams:", "Sender: %(count)s"},
        {"a C1 control in Latin-1, letters kept", "fr", "ISO-8859-1", "Exit", "Quitter \\x9B2J \xE0 bient\xF4t"},
        {"Latin-1 brought into UTF-8", "fr", "UTF-8", "Exit", "Quitter \\xC2\\x9B2J \xC3\xA0 bient\xC3\xB4t"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(load(language(row.language), row.encoding).translate(row.id), row.shown);
    }
}

TEST_F(TranslatorTest, MalformedCatalogsArePassedOver)
{
    // Cut to half its length, the catalog announces more than the file holds.
    std::string truncated = test_support::mo_file({{"Exit", "Kaputt"}});
    truncated.resize(truncated.size() / 2);
    std::string spoiled = test_support::mo_file({{"Exit", "Kaputt"}}, test_support::ByteOrder::big);
    // Puts the table of original texts almost 4 GiB into a file of a few bytes. Adding 16 to this
    // offset in 32 bits would wrap to 0, so a bounds check must not overflow.
    test_support::put_number(spoiled, test_support::mo_header::originals, 0xfffffff0, test_support::ByteOrder::big);
    // The four names are those tried for de_DE.UTF-8, from the most exact to plain de. The first
    // three are broken in different ways and the last is whole. It is big-endian like the spoiled
    // one, so byte order is not what rules a catalog out.
    catalog("de_DE.UTF-8", truncated);
    catalog("de_DE", spoiled);
    catalog("de.UTF-8", "not a catalog at all");
    catalog("de", test_support::mo_file(german, test_support::ByteOrder::big));
    // A directory stands where the catalog file belongs; it is passed over like a broken file, and
    // the French lookup below gives the id.
    std::filesystem::create_directories(locale() / "fr" / "LC_MESSAGES" / "kavuno.mo");  // a directory

    Translator translator = load(language("de_DE.UTF-8"));
    EXPECT_EQ(translator.catalog_count(), 1U);
    EXPECT_EQ(translator.translate("Exit"), "Beenden");
    EXPECT_EQ(load(language("fr")).translate("Exit"), "Exit");
}

}  // namespace
}  // namespace kavuno::i18n
