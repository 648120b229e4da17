// The catalogs the build compiles from po/: each holds every message id of the program in UTF-8,
// with the same placeholders, the same white space at either end and no control character the
// id lacks.

#include "i18n/catalog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kavuno::i18n {
namespace {

// The launcher's messages, each shown through its translation lookup; the template holds them
// with the companion's.
const std::vector<std::string> launcher_message_ids{
    "Available streams:",
    "Exit",
    "Program number (0 to exit): ",
    "Bye!",
    "Directory does not exist: %(directory)s",
    "No M3U files found in %(directory)s.",
    "No valid stream URL found in %(file)s.",
    "Invalid selection.",
    "Please enter a valid number.",
    "No M3U files found for autoplay.",
    "Autoplay failed: No valid stream URL found in %(file)s.",
    "Autoplay failed: Invalid menu number %(number)s.",
    "Autoplay failed: '%(number)s' is not a valid menu number.",
    "Exiting...",
    "The entered directory could not be found.",
    "Cannot list the directory %(directory)s: %(error)s",
    "No valid stream in file %(file)s.",
    "File %(file)s not found.",
    "Error reading file %(filename)s: %(error)s",
    "Now playing: %(stream_name)s",
    "Playing...",
    "Command: %(command)s",
    "Error: The player %(player_name)s cannot be found.",
    "An error occurred: %(error_message)s",
    "Error stopping player: %(error_message)s",
    "Skipped a line beginning with \"%(start)s\": the player would take it as an option.",
    "Skipped a line beginning with \"%(start)s\": not the address of a stream.",
    "Skipped a line beginning with \"%(start)s\": a network or device path.",
    "Skipped %(count)s more lines.",
};

// The placeholder names of a text, sorted; "%%" is a percent sign. A "%" that starts neither
// gives "<stray %>", which no message id has.
std::vector<std::string> placeholders(std::string_view text)
{
    std::vector<std::string> names;
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
        auto rest = text.substr(at);
        auto close = rest.find(")s");
        if (rest.starts_with("%%")) {
            at += 2;
        } else if (rest.starts_with("%(") && close != std::string_view::npos) {
            names.emplace_back(rest.substr(2, close - 2));
            at += close + 2;
        } else {
            names.emplace_back("<stray %>");
            at += 1;
        }
    }
    std::ranges::sort(names);
    return names;
}

// The white space a text begins with and the white space it ends with: the prompt's trailing
// space stays, and no translation gains a line break the screen does not expect.
std::pair<std::string_view, std::string_view> edges(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n";
    const auto first = std::min(text.find_first_not_of(blanks), text.size());
    const auto last = text.find_last_not_of(blanks);
    const auto end = last == std::string_view::npos ? text.size() : last + 1;
    return {text.substr(0, first), text.substr(std::max(first, end))};
}

// The control characters of a text, in order (the bell of an error is the program's to add).
std::string controls(std::string_view text)
{
    std::string found;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            found += c;
    return found;
}

// The languages po/ holds a translation for.
const std::vector<std::string> shipped_languages{"de", "es",    "fr", "it", "ja", "nl",
                                                 "pl", "pt_BR", "ru", "tr", "uk", "zh_CN"};

// The message ids of a gettext template (the header's empty id left out): the quoted pieces of
// each msgid joined, with their escapes undone.
std::vector<std::string> template_message_ids(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> ids;
    std::string line;
    bool in_id = false;
    auto unquote = [](std::string_view quoted) {
        std::string text;
        quoted = quoted.substr(quoted.find('"') + 1);
        quoted = quoted.substr(0, quoted.rfind('"'));
        for (std::size_t i = 0; i < quoted.size(); ++i) {
            if (quoted[i] != '\\' || i + 1 == quoted.size()) {
                text += quoted[i];
                continue;
            }
            const char escaped = quoted[++i];
            text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        }
        return text;
    };
    while (std::getline(in, line)) {
        if (line.starts_with("msgid ")) {
            ids.push_back(unquote(line));
            in_id = true;
        } else if (in_id && line.starts_with("\"")) {
            ids.back() += unquote(line);
        } else {
            in_id = false;
        }
    }
    std::erase(ids, std::string());
    return ids;
}

// The languages the build compiled a catalog for.
std::vector<std::string> built_languages()
{
    std::vector<std::string> languages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SHIPPED_LOCALE_DIR, error))
        languages.push_back(entry.path().filename().string());
    std::ranges::sort(languages);
    return languages;
}

TEST(ShippedCatalogs, EachTranslatesEveryMessageAndKeepsItsPlaceholders)
{
    const auto message_ids = template_message_ids(KAVUNO_TEMPLATE);
    ASSERT_GT(message_ids.size(), launcher_message_ids.size());
    for (const auto& id : launcher_message_ids)
        EXPECT_NE(std::ranges::find(message_ids, id), message_ids.end()) << id;
    const auto languages = built_languages();
    for (const auto& shipped : shipped_languages)
        EXPECT_NE(std::ranges::find(languages, shipped), languages.end()) << shipped;
    for (const auto& language : languages) {
        SCOPED_TRACE(language);
        auto catalog =
            Catalog::load(std::filesystem::path(SHIPPED_LOCALE_DIR) / language / "LC_MESSAGES" / "kavuno.mo");
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->charset(), "UTF-8");
        EXPECT_EQ(catalog->size(), message_ids.size());
        for (const auto& id : message_ids) {
            SCOPED_TRACE(id);
            auto text = catalog->find(id);
            ASSERT_TRUE(text);
            EXPECT_EQ(placeholders(*text), placeholders(id));
            EXPECT_EQ(edges(*text), edges(id));
            EXPECT_EQ(controls(*text), controls(id));
        }
    }
}

}  // namespace
}  // namespace kavuno::i18n
