// The MO catalog reader and the lookup: any bytes either make a catalog or are refused, and a
// catalog's translations are what the lookup returns, ready for their placeholders; brought into
// UTF-8 from the charset its header names, they are valid UTF-8; with their controls shown, they
// hold none.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "i18n/catalog.h"
#include "i18n/messages.h"
#include "text/text.h"

namespace {

using kavuno::fuzz::check;

// The program's message ids, as a catalog is keyed.
constexpr std::string_view message_ids[] = {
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

// Values that look like markers themselves: they must be put in as they are, not expanded again.
const std::vector<kavuno::i18n::Placeholder> values = {
    {"directory", "/streams/%(file)s"},
    {"file", "a%%b.m3u"},
    {"filename", "%"},
    {"error", "%(error)s"},
    {"number", "-1"},
    {"stream_name", ""},
    {"command", "mpv"},
    {"player_name", "%("},
    {"error_message", "e"},
};

void look_up(const kavuno::i18n::Catalog& catalog, const kavuno::i18n::Translator& translator, std::string_view id)
{
    auto found = catalog.find(id);
    check(!found || !found->empty(), "a catalog holds no empty translation");
    auto text = translator.translate(id);
    check(found ? text == *found : text == id, "the lookup returns the translation or the id");
    auto filled = kavuno::i18n::fill_placeholders(text, values);
    check(text.find('%') != std::string::npos || filled == text, "text without markers is shown as it is");
}

// The 32-bit number at `offset`, in the byte order the magic number shows; none past the end.
std::optional<std::uint64_t> number_at(std::string_view bytes, std::uint64_t offset, bool big_endian)
{
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < 4; ++i) {
        std::uint64_t byte = static_cast<unsigned char>(bytes[offset + (big_endian ? i : 3 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

// A catalog that was read holds, for each plain id of its tables (not the header, no context, no
// plural), the translation up to its first NUL, the first one given when an id comes twice;
// empty translations are left out.
void check_tables(std::string_view bytes, const kavuno::i18n::Catalog& catalog)
{
    const bool big_endian = number_at(bytes, 0, false) != 0x950412de;
    const auto count = number_at(bytes, 8, big_endian).value_or(0);
    const auto originals = number_at(bytes, 12, big_endian).value_or(0);
    const auto translations = number_at(bytes, 16, big_endian).value_or(0);
    auto string_at = [&](std::uint64_t table, std::uint64_t index) {
        auto length = number_at(bytes, table + index * 8, big_endian);
        auto offset = number_at(bytes, table + index * 8 + 4, big_endian);
        check(length && offset && *offset <= bytes.size() && *length <= bytes.size() - *offset,
              "a catalog that was read has every string within the file");
        return bytes.substr(*offset, *length);
    };
    std::vector<std::string_view> seen;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto id = string_at(originals, i);
        auto text = string_at(translations, i);
        text = text.substr(0, text.find('\0'));
        if (id.empty() || id.find('\4') != std::string_view::npos || id.find('\0') != std::string_view::npos ||
            text.empty() || std::ranges::find(seen, id) != seen.end())
            continue;
        seen.push_back(id);
        check(catalog.find(id) == text, "the lookup gives the table's translation");
    }
    check(catalog.size() == seen.size(), "the catalog holds the table's plain translations, each id once");
}

// `text` in small letters, for the ASCII letters.
std::string ascii_small(std::string_view text)
{
    std::string small(text);
    for (char& c : small)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return small;
}

// The catalog brought into UTF-8, looked up with `ids`: a catalog naming no charset, or UTF-8,
// stays as it is; from any other charset the system converts, only translations the catalog had
// are kept, each valid UTF-8, and from Latin-1, where every byte is a character, all of them.
void check_conversion(const kavuno::i18n::Catalog& catalog, const std::vector<std::string_view>& ids)
{
    kavuno::i18n::Catalog converted = catalog;
    if (!converted.convert_to("UTF-8")) {
        check(!catalog.charset().empty(), "a catalog without a charset needs no conversion");
        return;
    }
    check(converted.size() <= catalog.size(), "conversion adds no translation");
    const bool as_it_is = catalog.charset().empty() || kavuno::text::is_utf8_name(catalog.charset());
    const auto charset = ascii_small(catalog.charset());
    if (as_it_is || charset == "iso-8859-1" || charset == "latin1")
        check(converted.size() == catalog.size(), "no translation is lost from UTF-8 or Latin-1");
    for (auto id : ids) {
        auto text = converted.find(id);
        if (!text)
            continue;
        auto original = catalog.find(id);
        check(original.has_value(), "a converted translation was in the catalog");
        check(as_it_is ? *text == *original : kavuno::text::is_valid_utf8(*text),
              "a converted translation is valid UTF-8");
    }
}

// The catalog with its controls shown: each translation as text::visible shows it, which leaves no
// C0 control or DEL in it.
void check_controls_shown(const kavuno::i18n::Catalog& catalog, const std::vector<std::string_view>& ids)
{
    kavuno::i18n::Catalog shown = catalog;
    shown.show_controls_visibly(kavuno::text::Controls::utf8);
    check(shown.size() == catalog.size(), "showing controls keeps every translation");
    for (auto id : ids) {
        auto text = shown.find(id);
        auto original = catalog.find(id);
        check(text.has_value() == original.has_value(), "showing controls keeps the ids");
        if (!text)
            continue;
        check(*text == kavuno::text::visible(*original, kavuno::text::Controls::utf8),
              "a translation is shown as visible shows it");
        check(std::ranges::none_of(*text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
              "a translation shown holds no C0 control and no DEL");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = kavuno::fuzz::as_text(data, size);
    auto catalog = kavuno::i18n::Catalog::parse(bytes);
    if (!catalog)
        return 0;
    check(size >= 28, "a catalog has at least its header");
    check_tables(bytes, *catalog);
    const kavuno::i18n::Translator translator({*catalog});
    for (auto id : message_ids)
        look_up(*catalog, translator, id);
    // The strings of the file itself are the likeliest ids.
    auto pieces = kavuno::fuzz::split_at_nul(bytes);
    pieces.resize(std::min<std::size_t>(pieces.size(), 64));
    for (auto piece : pieces)
        look_up(*catalog, translator, piece);
    pieces.insert(pieces.end(), std::begin(message_ids), std::end(message_ids));
    check_conversion(*catalog, pieces);
    check_controls_shown(*catalog, pieces);
    return 0;
}
