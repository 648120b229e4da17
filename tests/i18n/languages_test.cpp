// The languages the environment asks for and the catalog names each one is looked up under.

#include "i18n/languages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavuno::i18n {
namespace {

using Names = std::vector<std::string>;

// The variables are consulted in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and only the first
// that is not empty counts.
TEST(Languages, FirstNonEmptyVariableWins)
{
    struct Row {
        const char* name;
        LanguageVariables variables;
        Names expected;
    };
    // The four strings of a row stand in that same order. The chosen value is split at colons,
    // empty pieces are dropped, and "C" is added at the end unless the list has it already:
    // ":fr::de:" gives fr, de, C. A value of only colons still counts as set, so ":::" hides LANG
    // and leaves just C.
    const std::vector<Row> rows{
        {"none set", {}, {"C"}},
        {"LANG alone", {"", "", "", "de_DE.UTF-8"}, {"de_DE.UTF-8", "C"}},
        {"LC_MESSAGES before LANG", {"", "", "fr_FR", "de_DE"}, {"fr_FR", "C"}},
        {"LC_ALL before LC_MESSAGES", {"", "es_ES", "fr_FR", "de_DE"}, {"es_ES", "C"}},
        {"LANGUAGE before all", {"fr:de", "es_ES", "fr_FR", "de_DE"}, {"fr", "de", "C"}},
        {"empty LANGUAGE passed over", {"", "es_ES", "", "de_DE"}, {"es_ES", "C"}},
        {"only the first variable is split", {"", "", "", "de:fr"}, {"de", "fr", "C"}},
        {"empty pieces dropped", {":fr::de:", "", "", ""}, {"fr", "de", "C"}},
        {"only colons", {":::", "", "", "de"}, {"C"}},
        {"C kept where it is", {"de:C:fr", "", "", ""}, {"de", "C", "fr"}},
        {"C alone", {"C", "", "", "de"}, {"C"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(requested_languages(row.variables), row.expected);
    }
}

TEST(Languages, CandidatesRunFromMostSpecificToTheBareLanguage)
{
    struct Row {
        const char* language;
        Names expected;
    };
    // The modifier is given up last: all names with it come before those without. Within each half
    // the codeset goes first, then the territory. Each optional part doubles the count, so
    // "de_AT.UTF-8@euro" has eight names and "pt_BR" two. A part left empty, as in "de_DE.",
    // counts as absent. Names without a language or with a slash give nothing, since a candidate
    // serves as a directory name.
    const std::vector<Row> rows{
        {"de_DE.UTF-8", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de"}},
        {"de_DE.utf8", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de"}},
        {"de_AT.UTF-8@euro",
         {"de_AT.UTF-8@euro", "de_AT@euro", "de.UTF-8@euro", "de@euro", "de_AT.UTF-8", "de_AT", "de.UTF-8", "de"}},
        {"sr_RS@latin", {"sr_RS@latin", "sr@latin", "sr_RS", "sr"}},
        {"ca.UTF-8@valencia", {"ca.UTF-8@valencia", "ca@valencia", "ca.UTF-8", "ca"}},
        {"pt_BR", {"pt_BR", "pt"}},
        {"fr.iso885915", {"fr.ISO8859-15", "fr"}},
        {"ja_JP.eucjp", {"ja_JP.eucJP", "ja_JP", "ja.eucJP", "ja"}},
        {"de", {"de_DE.ISO8859-1", "de_DE", "de.ISO8859-1", "de"}},
        {"DE", {"de_DE.ISO8859-1", "de_DE", "de.ISO8859-1", "de"}},
        {"german", {"de_DE.ISO8859-1", "de_DE", "de.ISO8859-1", "de"}},
        {"es", {"es_ES.ISO8859-1", "es_ES", "es.ISO8859-1", "es"}},
        {"tlh", {"tlh"}},
        {"de_DE.", {"de_DE", "de"}},
        {"de_.UTF-8", {"de.UTF-8", "de"}},
        {"de@", {"de"}},
        {"C", {"C"}},
        {"C.UTF-8", {"C.UTF-8", "C"}},
        {"POSIX", {"C"}},
        {"", {}},
        {"_DE.UTF-8", {}},
        {".UTF-8", {}},
        {"..", {}},
        {"../../etc", {}},
        {"de_DE/..", {}},
        {"de@x/y", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        EXPECT_EQ(locale_candidates(row.language), row.expected);
    }
}

TEST(Languages, CodesetsTakeTheirUsualSpelling)
{
    struct Row {
        const char* codeset;
        const char* expected;
    };
    // Known codesets are recognized whatever their case and punctuation. The ISO 8859 form needs
    // one or two digits after 8859, so "iso8859", "iso8859123" and "iso8859-x" come back
    // unchanged, as unknown names do.
    const std::vector<Row> rows{
        {"utf8", "UTF-8"},
        {"UTF8", "UTF-8"},
        {"utf-8", "UTF-8"},
        {"UTF-8", "UTF-8"},
        {"iso88591", "ISO8859-1"},
        {"ISO8859-1", "ISO8859-1"},
        {"iso-8859-15", "ISO8859-15"},
        {"ISO_8859-2", "ISO8859-2"},
        {"eucJP", "eucJP"},
        {"koi8r", "KOI8-R"},
        {"gb18030", "GB18030"},
        {"CP437", "CP437"},
        {"iso8859", "iso8859"},
        {"iso8859123", "iso8859123"},
        {"iso8859-x", "iso8859-x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.codeset);
        EXPECT_EQ(normalize_codeset(row.codeset), row.expected);
    }
}

TEST(Languages, AliasesWidenWholeShortNamesOnly)
{
    // An alias matches in any case but must be the whole name. "de_CH" already has a territory and
    // "de.UTF-8" a codeset, which widening would overwrite.
    EXPECT_EQ(expand_alias("de"), "de_DE.ISO8859-1");
    EXPECT_EQ(expand_alias("Fr"), "fr_FR.ISO8859-1");
    EXPECT_EQ(expand_alias("POSIX"), "C");
    EXPECT_EQ(expand_alias("de_CH"), "de_CH");
    EXPECT_EQ(expand_alias("de.UTF-8"), "de.UTF-8");
    EXPECT_EQ(expand_alias("d"), "d");
    // Parsing also normalizes the codeset, so "utf8" comes out as "UTF-8", while the other parts
    // stay as written.
    const LocaleName name = parse_locale_name("de_CH.utf8@euro");
    EXPECT_EQ(name.language, "de");
    EXPECT_EQ(name.territory, "CH");
    EXPECT_EQ(name.codeset, "UTF-8");
    EXPECT_EQ(name.modifier, "euro");
}

TEST(Languages, CatalogNamesAreTriedOnceAndStopAtC)
{
    struct Row {
        const char* name;
        Names languages;
        Names expected;
    };
    // A name met again keeps its first place. In "a name met twice", de_DE.UTF-8 gives four names,
    // de_AT.UTF-8 adds only its two with a territory, and de_DE adds none. The list ends at the
    // first candidate that is "C", whether asked for directly, through POSIX or as the last form
    // of C.UTF-8; C itself is not listed, because its texts are the ids in the program.
    const std::vector<Row> rows{
        {"one language", {"de_DE.UTF-8", "C"}, {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de"}},
        {"two languages",
         {"fr", "de", "C"},
         {"fr_FR.ISO8859-1", "fr_FR", "fr.ISO8859-1", "fr", "de_DE.ISO8859-1", "de_DE", "de.ISO8859-1", "de"}},
        {"a name met twice",
         {"de_DE.UTF-8", "de_AT.UTF-8", "de_DE", "C"},
         {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "de_AT.UTF-8", "de_AT"}},
        {"nothing after C", {"es_ES", "C", "de"}, {"es_ES", "es"}},
        {"C first", {"C", "de"}, {}},
        {"POSIX is C", {"POSIX", "de"}, {}},
        {"C.UTF-8 leads to C", {"C.UTF-8", "de"}, {"C.UTF-8"}},
        {"unusable names skipped", {"../x", "", "pt_BR", "C"}, {"pt_BR", "pt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(catalog_candidates(row.languages), row.expected);
    }
}

}  // namespace
}  // namespace kavuno::i18n
