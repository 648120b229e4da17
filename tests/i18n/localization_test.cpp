// The program in other languages: the shipped catalogs beside the executable, the environment and
// the language setting choosing among them, the warning for a locale the system lacks, and
// catalogs that are missing or broken.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "latin1_locale.h"
#include "support/mo_file.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

// The texts a run of the tests below shows, in one language.
struct Texts {
    std::string heading;
    std::string exit;
    std::string prompt;
    std::string invalid;
    std::string now_playing;  ///< the announcement for the station "One"
    std::string bye;
};

// These are also the catalog ids, except that the announcement's id has a placeholder where "One"
// stands. The program shows them whenever it finds no translation.
const Texts english{"Available streams:", "Exit", "Program number (0 to exit): ", "Invalid selection.",
                    "Now playing: One",   "Bye!"};
const Texts german{"Verfügbare Sender:", "Beenden",          "Sendernummer (0 zum Beenden): ",
                   "Ungültige Auswahl.", "Jetzt läuft: One", "Tschüss!"};
// French puts a no-break space before the colon and the exclamation mark. It is written as an
// escape because in the source it would look like an ordinary space.
const Texts french{"Stations disponibles\u00a0:",
                   "Quitter",
                   "Numéro de la station (0 pour quitter)\u00a0: ",
                   "Sélection non valide.",
                   "En cours de lecture\u00a0: One",
                   "Au revoir\u00a0!"};
const Texts spanish{"Emisoras disponibles:", "Salir",  "Número de emisora (0 para salir): ", "Selección no válida.",
                    "Reproduciendo: One",    "¡Adiós!"};

// Every shipped catalog and its texts, as po/<language>.po has them.
struct Shipped {
    std::string language;
    Texts texts;
};
// Keep the rows sorted by language: EachShippedLanguageShowsItsMenu compares them in this order
// with the sorted directory names. The rows copy `german`, `spanish` and `french`, so those must
// be defined above.
const std::vector<Shipped> shipped{
    {"de", german},
    {"es", spanish},
    {"fr", french},
    {"it",
     {"Stazioni disponibili:", "Esci", "Numero della stazione (0 per uscire): ", "Selezione non valida.",
      "In riproduzione: One", "Arrivederci!"}},
    {"ja", {"放送局一覧:", "終了", "放送局の番号 (0 で終了): ", "無効な選択です。", "再生中: One", "さようなら！"}},
    {"nl",
     {"Beschikbare zenders:", "Afsluiten", "Zendernummer (0 om af te sluiten): ", "Ongeldige keuze.", "Speelt nu: One",
      "Tot ziens!"}},
    {"pl",
     {"Dostępne stacje:", "Zakończ", "Numer stacji (0, aby zakończyć): ", "Nieprawidłowy wybór.",
      "Teraz odtwarzane: One", "Do widzenia!"}},
    {"pt_BR",
     {"Estações disponíveis:", "Sair", "Número da estação (0 para sair): ", "Seleção inválida.", "Reproduzindo: One",
      "Tchau!"}},
    {"ru",
     {"Доступные станции:", "Выход", "Номер станции (0 — выход): ", "Неверный выбор.", "Сейчас играет: One",
      "До свидания!"}},
    {"tr",
     {"Mevcut istasyonlar:", "Çıkış", "İstasyon numarası (çıkmak için 0): ", "Geçersiz seçim.",
      "Şimdi oynatılıyor: One", "Hoşça kalın!"}},
    {"uk",
     {"Доступні станції:", "Вихід", "Номер станції (0 — вихід): ", "Неправильний вибір.", "Зараз грає: One",
      "До побачення!"}},
    {"zh_CN", {"可用电台：", "退出", "电台编号（输入 0 退出）： ", "选择无效。", "正在播放：One", "再见！"}},
};

std::string warning(std::string_view language)
{
    // The text begins with the bell character. With an empty `language`, the case of the
    // environment's own locale, two spaces stay between "Locale" and "not".
    return "\aWarning: Locale " + std::string(language) + " not available, falling back to system default.";
}

// One pass of the menu loop with the single station "One", as harness.h's screen() in English.
std::string screen_in(const Texts& texts, std::string_view status = {})
{
    std::string text = std::string(clear_marker) + "                 KaVuNo                 \n\n" + texts.heading +
        "\n1. One\n0. " + texts.exit + "\n";
    // A status stands between the menu and the prompt, with an empty line above it. Without one,
    // the prompt follows the menu directly.
    if (!status.empty())
        text += "\n" + std::string(status) + "\n";
    return text + texts.prompt;
}

// The whole output for the input "9\n0\n", after a start-up that printed `first` (an error that
// stays beneath the first menu) or nothing.
std::string invalid_then_exit(const Texts& texts, const std::string& first = {})
{
    const std::string invalid = "\a" + texts.invalid;
    // Each message shows twice: once when it is printed, and again as the status of the menu drawn
    // after it. The second menu carries the new error in place of `first`, and the "0" then clears
    // the screen before the farewell.
    return (first.empty() ? "" : first + "\n") + screen_in(texts, first) + invalid + "\n" + screen_in(texts, invalid) +
        "[clear]\n" + texts.bye + "\n";
}

// The whole output for the input "1\n0\n": the station plays, then the program ends.
std::string play_then_exit(const Texts& texts, const std::string& first = {})
{
    return (first.empty() ? "" : first + "\n") + screen_in(texts, first) + texts.now_playing + "\n" +
        screen_in(texts, texts.now_playing) + "[clear]\n" + texts.bye + "\n";
}

// The whole output for the input "9\n1\n0\n": an error, the station plays, the program ends.
std::string invalid_play_exit(const Texts& texts)
{
    const std::string invalid = "\a" + texts.invalid;
    return screen_in(texts) + invalid + "\n" + screen_in(texts, invalid) + texts.now_playing + "\n" +
        screen_in(texts, texts.now_playing) + "[clear]\n" + texts.bye + "\n";
}

// A catalog translating the ids behind `texts`, each translation passed through `encode`, its
// header naming `charset`.
std::string catalog_of(const Texts& texts, const std::string& charset, std::string (*encode)(std::string_view))
{
    // The announcement as a translation: the station's name back to its placeholder.
    const std::string now_playing =
        texts.now_playing.substr(0, texts.now_playing.size() - std::string_view("One").size()) + "%(stream_name)s";
    // The placeholder was put in by cutting the three bytes of "One" from the end, so "Jetzt
    // läuft: One" becomes "Jetzt läuft: %(stream_name)s". This works only for texts whose
    // announcement ends with the station's name. The header skips `encode`, being plain ASCII and
    // so the same bytes in either encoding.
    return kavuno::test_support::mo_file({
        {"", "Content-Type: text/plain; charset=" + charset + "\n"},
        {"Available streams:", encode(texts.heading)},
        {"Bye!", encode(texts.bye)},
        {"Exit", encode(texts.exit)},
        {"Invalid selection.", encode(texts.invalid)},
        {"Now playing: %(stream_name)s", encode(now_playing)},
        {"Program number (0 to exit): ", encode(texts.prompt)},
    });
}

// Leaves the bytes as they are; it exists to be passed as the `encode` of catalog_of.
std::string as_utf8(std::string_view text)
{
    return std::string(text);
}

// UTF-8 text made of Latin-1 characters, in Latin-1.
std::string as_latin1(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // U+0080 to U+00FF are the characters whose first UTF-8 byte is C2 or C3. The low two bits
        // of that byte and the low six of the next make the Latin-1 byte: for ü, C3 BC gives C0 |
        // 3C = FC. The `++i` below consumes the second byte.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size())
            bytes += static_cast<char>(((c & 0x03U) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3FU));
        else if (c < 0x80)
            bytes += static_cast<char>(c);
        else
            ADD_FAILURE() << "not a Latin-1 character in \"" << text << '"';
    }
    // A character outside Latin-1 is dropped and fails the test once for each of its bytes, but
    // the rest is still converted.
    return bytes;
}

// German with characters beyond ASCII in every text.
const Texts german_sharp_s{"Verfügbare Sender:", "Schließen",        "Sendernummer (0 zum Schließen): ",
                           "Ungültige Auswahl.", "Jetzt läuft: One", "Tschüß!"};

// Gives each test a sandbox with the built catalogs beside the program and one station, "One". A
// test changes the German catalog or the settings file there, runs the program and compares its
// whole output with the texts composed above.
class LocalizationTest : public E2eTest {
protected:
    void SetUp() override
    {
        install_catalogs();
        // The menu shows this as "1. One": the number in front and the extension are not part of
        // the station's name.
        sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    }

    fs::path locale() const { return sandbox.program_dir() / "locale"; }
    // The program looks for a catalog at locale/<name>/LC_MESSAGES/kavuno.mo, so spoiling or
    // replacing this file affects German alone.
    fs::path german_catalog() const { return locale() / "de" / "LC_MESSAGES" / "kavuno.mo"; }

    // The build's catalogs, beside the sandbox's copy of the executable.
    void install_catalogs() const
    {
        // The old tree has to go first. A recursive copy without an overwrite option throws on a
        // file that exists, and a test may have left a broken catalog or even a directory in a
        // file's place.
        fs::remove_all(locale());
        fs::copy(KAVUNO_LOCALE_DIR, locale(), fs::copy_options::recursive);
    }

    // Runs the program over pipes with the whole input given at once. Tests that must wait for a
    // prompt or for the player use Program instead.
    Outcome run(std::vector<std::string> env, std::string_view input) const
    {
        RunOptions options({"-p", fake_player()}, Stdio::pipes);
        options.env = std::move(env);
        return run_with_input(sandbox, options, input);
    }
};

TEST_F(LocalizationTest, TheEnvironmentChoosesAShippedCatalog)
{
    struct Row {
        const char* name;
        std::vector<std::string> env;
        // A reference, so the texts must outlive the rows; here they are constants of this file.
        const Texts& texts;
        std::string first;  // printed at start-up
    };
    // No "ko" catalog is shipped and "fr_CA" shortens to "fr", so that list ends in French.
    // LANGUAGE=fr wins even over LC_ALL=C. The rows that set only LANGUAGE print no warning, as it
    // names languages to translate into and not a locale. XX is no real territory, which keeps
    // de_XX missing on any system.
    const std::vector<Row> rows{
        {"nothing set", {}, english, ""},
        {"LANGUAGE", {"LANGUAGE=de"}, german, ""},
        {"LANGUAGE with territory and codeset", {"LANGUAGE=es_ES.UTF-8"}, spanish, ""},
        {"LANGUAGE list without the first catalog", {"LANGUAGE=ko:fr_CA"}, french, ""},
        {"LANGUAGE before LC_ALL", {"LANGUAGE=fr", "LC_ALL=C"}, french, ""},
        {"LC_ALL before LANG", {"LC_ALL=C", "LANG=de_XX.UTF-8"}, english, ""},
        {"C ends the list", {"LANGUAGE=C:de"}, english, ""},
        // The system lacks the locale LANG names, so setting the environment's locale fails;
        // its catalog is still used.
        {"LANG naming a missing locale", {"LANG=de_XX.UTF-8"}, german, warning("")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome outcome = run(row.env, "9\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        // Comparing the whole output also proves that no warning appears where `first` is empty.
        EXPECT_EQ(outcome.out, invalid_then_exit(row.texts, row.first));
        EXPECT_EQ(outcome.err, "");
    }
}

// Each language's menu, error and announcement, in UTF-8: LANGUAGE chooses the catalog and leaves
// the locale alone, so no locale of the language is needed.
TEST_F(LocalizationTest, EachShippedLanguageShowsItsMenu)
{
    std::vector<std::string> built;
    for (const auto& entry : fs::directory_iterator(KAVUNO_LOCALE_DIR))
        built.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    std::ranges::sort(built);
    std::vector<std::string> listed;
    for (const auto& row : shipped)
        listed.push_back(row.language);
    // This fails both for a catalog without a row and for a row without a catalog, so a new
    // translation cannot go untested.
    EXPECT_EQ(listed, built) << "every catalog the build compiles has a row here";
    for (const auto& row : shipped) {
        SCOPED_TRACE(row.language);
        Outcome outcome = run({"LANGUAGE=" + row.language}, "9\n1\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.out, invalid_play_exit(row.texts));
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(LocalizationTest, PlaceholdersAreFilledIntoTheTranslation)
{
    // A playlist with its header line but no address: it appears in the menu as "2. Empty" yet
    // cannot be played. Its path is kept because both error messages contain it.
    const std::string empty = sandbox.playlist("02-Empty.m3u", "#EXTM3U\n").string();
    RunOptions options({"-p", fake_player()});
    options.env = {"LANGUAGE=de"};
    Program program(sandbox, options);
    // Each input line waits for the prompt before it, so that the output comes in a fixed order.
    ASSERT_TRUE(program.expect(german.prompt));
    program.send_line("1");
    ASSERT_TRUE(program.expect(german.prompt));
    // The player must have logged its start before the next choice is sent, or the count of starts
    // at the end would depend on timing.
    ASSERT_EQ(sandbox.wait_for_starts(1).size(), 1U);
    program.send_line("2");
    ASSERT_TRUE(program.expect(german.prompt));
    program.send_line("0");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(describe_status(*status), "exit 0");
    // Choosing the empty station prints two errors, each with the path filled in. Only this second
    // one stays beneath the next menu.
    const std::string stays = "\aKeine gültige Sender-URL in " + empty + " gefunden.";
    // Like screen_in, but for a menu with two stations.
    auto screen_de = [&](const std::string& line) {
        return std::string(clear_marker) + "                 KaVuNo                 \n\nVerfügbare Sender:\n" +
            "1. One\n2. Empty\n0. Beenden\n" + (line.empty() ? "" : "\n" + line + "\n") + german.prompt;
    };
    EXPECT_EQ(program.output(),
              screen_de("") + "Jetzt läuft: One\n" + screen_de("Jetzt läuft: One") + "\aDie Datei " + empty +
                  " enthält keinen gültigen Sender.\n" + stays + "\n" + screen_de(stays) + "[clear]\nTschüss!\n");
    // Station 2 never starts a player, so the only start is that of "One", and its process must be
    // gone once the program has ended.
    auto starts = sandbox.starts();
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_TRUE(sandbox.terminated(starts[0].pid));
}

TEST_F(LocalizationTest, MissingOrBrokenCatalogsLeaveTheProgramInEnglish)
{
    struct Row {
        const char* name;
        void (*spoil)(const fs::path& catalog);
    };
    // The first row climbs from kavuno.mo past LC_MESSAGES and "de" to the locale directory and
    // removes all of it, so the other languages go too.
    const std::vector<Row> rows{
        {"no locale directory",
         [](const fs::path& catalog) { fs::remove_all(catalog.parent_path().parent_path().parent_path()); }},
        {"empty file", [](const fs::path& catalog) { std::ofstream(catalog, std::ios::trunc); }},
        {"cut in half", [](const fs::path& catalog) { fs::resize_file(catalog, fs::file_size(catalog) / 2); }},
        {"wrong magic",
         [](const fs::path& catalog) {
             // Opening for both reading and writing keeps the content, so only the first four
             // bytes change. Opening for output alone would empty the file and repeat the "empty
             // file" row.
             std::fstream file(catalog, std::ios::in | std::ios::out | std::ios::binary);
             file.write("\x95\x04\x12\xdf", 4);
         }},
        {"a directory in its place",
         [](const fs::path& catalog) {
             // The file has to be removed first, because a directory cannot be created under a
             // name in use.
             fs::remove(catalog);
             fs::create_directory(catalog);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes what the row before did, so that each row starts from working catalogs.
        install_catalogs();
        row.spoil(german_catalog());
        // LANGUAGE names German only, so no other catalog can step in and the texts fall back to
        // English. A broken catalog is passed over silently: the expected output has no warning,
        // and stderr stays empty.
        Outcome outcome = run({"LANGUAGE=de"}, "9\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.out, invalid_then_exit(english));
        EXPECT_EQ(outcome.err, "");
    }
}

// These rows need the settings file, kavuno.ini beside the executable.
TEST_F(LocalizationTest, TheLanguageSettingSetsLangAndTheLocale)
{
    struct Row {
        const char* name;
        std::string language;
        std::vector<std::string> env;
        const Texts& texts;
        std::string first;  // printed at start-up
        // The LANG the player finds in its environment, or "(unset)". It shows that the setting
        // reaches child processes and not just the program's own texts.
        std::string player_lang;
    };
    // The setting takes the place of LANG only, so LANGUAGE and LC_MESSAGES still decide the
    // texts. With "es_XX" set and LC_MESSAGES=fr_XX the menu is French, yet the warning and the
    // player's LANG name es_XX. An empty setting changes nothing, and LANG stays unset.
    const std::vector<Row> rows{
        {"a locale the system lacks", "de_XX.UTF-8", {}, german, warning("de_XX.UTF-8"), "de_XX.UTF-8"},
        {"it replaces LANG", "de_XX.UTF-8", {"LANG=es_ES.UTF-8"}, german, warning("de_XX.UTF-8"), "de_XX.UTF-8"},
        {"LANGUAGE still comes first", "de_XX.UTF-8", {"LANGUAGE=fr"}, french, warning("de_XX.UTF-8"), "de_XX.UTF-8"},
        {"LC_MESSAGES still comes first", "es_XX", {"LC_MESSAGES=fr_XX"}, french, warning("es_XX"), "es_XX"},
        {"a locale every system has", "C", {"LANG=de_XX.UTF-8"}, english, "", "C"},
        {"empty: the environment's", "", {"LANGUAGE=es"}, spanish, "", "(unset)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sandbox.write_file(sandbox.program_dir() / "kavuno.ini", "[Settings]\nlanguage = " + row.language + "\n");
        // The record of starts grows from row to row, so each row counts from where the last one
        // ended.
        const auto before = sandbox.starts().size();
        RunOptions options({"-p", fake_player()});
        options.env = row.env;
        Program program(sandbox, options);
        ASSERT_TRUE(program.expect(row.texts.prompt));
        program.send_line("1");
        ASSERT_TRUE(program.expect(row.texts.prompt));
        // The player must be running before the program stops it, or it could not log its start.
        auto starts = sandbox.wait_for_starts(before + 1);
        ASSERT_EQ(starts.size(), before + 1);
        EXPECT_EQ(starts.back().lang, row.player_lang);
        program.send_line("0");
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_EQ(program.output(), play_then_exit(row.texts, row.first));
        EXPECT_TRUE(sandbox.terminated(starts.back().pid));
    }
}

TEST_F(LocalizationTest, ACatalogInAnotherCharacterSetIsShownInUtf8)
{
    struct Row {
        const char* name;
        std::vector<std::string> env;
        std::string charset;
        const Texts& texts;
    };
    // French stands second in LANGUAGE to tell the outcomes apart: German means the catalog was
    // converted, French that it was passed over, and English that neither was used. The output is
    // UTF-8 in the C locale too.
    const std::vector<Row> rows{
        {"Latin-1 catalog in the C locale", {"LANGUAGE=de:fr"}, "ISO-8859-1", german_sharp_s},
        {"Latin-1 catalog in a UTF-8 locale", {"LANGUAGE=de:fr", "LC_ALL=C.UTF-8"}, "ISO-8859-1", german_sharp_s},
        {"Latin-1 catalog, its charset named otherwise", {"LANGUAGE=de:fr"}, "latin1", german_sharp_s},
        // No system converts from it: the catalog is passed over, and French serves.
        {"a charset no system has", {"LANGUAGE=de:fr"}, "X-NO-SUCH-CHARSET", french},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row overwrites the German catalog, so no fresh install is needed between rows.
        sandbox.write_file(german_catalog(), catalog_of(german_sharp_s, row.charset, as_latin1));
        Outcome outcome = run(row.env, "9\n1\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.out, invalid_play_exit(row.texts));
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(LocalizationTest, InALatin1LocaleTranslationsAreShownInLatin1)
{
    const fs::path locales = sandbox.root() / "locales";
    // The test is skipped where the locale cannot be compiled, since few systems have a Latin-1
    // locale installed.
    if (!kavuno::test_support::compile_latin1_locale(locales))
        GTEST_SKIP() << "localedef or the de_DE locale sources are missing";
    const std::string locpath = "LOCPATH=" + locales.string();
    const std::string lang = "LANG=" + std::string(kavuno::test_support::latin1_locale);
    // The emoji has no Latin-1 form. Only that one message falls back to English, so the expected
    // texts are German with "Bye!" at the end.
    Texts waving = german;
    waving.bye = "Tschüss 👋";
    Texts waving_shown = german;
    waving_shown.bye = "Bye!";
    struct Row {
        const char* name;
        std::vector<std::string> env;
        std::string settings;  ///< kavuno.ini, if any
        std::string catalog;  ///< the German catalog, if not the shipped one (UTF-8)
        const Texts& texts;
    };
    const std::vector<Row> rows{
        {"shipped catalog, LANG", {locpath, lang}, "", "", german},
        {"shipped catalog, the language setting", {locpath}, "[Settings]\nlanguage = de_DE.ISO-8859-1\n", "", german},
        {"Latin-1 catalog", {locpath, lang}, "", catalog_of(german_sharp_s, "ISO-8859-1", as_latin1), german_sharp_s},
        // The one translation Latin-1 cannot show is in English.
        {"a character Latin-1 lacks", {locpath, lang}, "", catalog_of(waving, "UTF-8", as_utf8), waving_shown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An earlier row may have replaced the German catalog or written a settings file, so both
        // are put back before each run. Removing a settings file that does not exist is no error.
        install_catalogs();
        if (!row.catalog.empty())
            sandbox.write_file(german_catalog(), row.catalog);
        fs::remove(sandbox.program_dir() / "kavuno.ini");
        if (!row.settings.empty())
            sandbox.write_file(sandbox.program_dir() / "kavuno.ini", row.settings);
        Outcome outcome = run(row.env, "9\n1\n0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        // The expected output is composed in UTF-8 and converted as a whole. That is why the last
        // row expects `waving_shown`: with `waving` the conversion itself would report a failure.
        EXPECT_EQ(outcome.out, as_latin1(invalid_play_exit(row.texts)));
        EXPECT_EQ(outcome.err, "");
    }
}

}  // namespace
}  // namespace kavuno::e2e
