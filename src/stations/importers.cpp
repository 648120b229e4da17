/*
 * Picks a playlist's format from its media type, name or first bytes, and reads M3U and PLS text
 * into stations. Both readers drop a byte-order mark, convert the text to UTF-8, split it into
 * lines and hand each entry to an ImportCollector, which checks addresses and catches repeats. M3U
 * entries are handed over as they are met; PLS keys may come in any order, so they are gathered by
 * number first. Lines and titles are views into the converted text, which has to outlive them.
 */
#include "stations/importers.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "stations/import_collector.h"
#include "stations/text_rules.h"
#include "text/text.h"

namespace kavuno::stations {

namespace {

// The lines of `text`, ended by LF, CRLF or a lone CR.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // A line end at the very end of the text starts no further line: "a\r\nb\n" gives "a" and "b".
    // Blank lines between others are kept, so that counting the elements gives true line numbers.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        std::size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        text.remove_prefix(next);
    }
    return lines;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The number that ends a key such as "File12", after `name` ("file"); none for another key.
std::optional<std::size_t> key_number(std::string_view key, std::string_view name)
{
    // A key that is the bare name is turned away here, which also keeps digits.front() below from
    // reading an empty view.
    if (!starts_with_letters(key, name) || key.size() == name.size())
        return std::nullopt;
    std::string_view digits = key.substr(name.size());
    std::size_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole rest has to be a number that fits: "File12" gives 12, while "File1x" and a number
    // too large for size_t give none. "File01" and "File1" both give 1.
    if (error != std::errc{} || end != digits.data() + digits.size() || !is_digit(digits.front()))
        return std::nullopt;
    return number;
}

std::optional<Format> format_of_media_type(std::string_view type)
{
    // The comparison is exact, so the type has to come from media_type, without parameters and in
    // lower case.
    for (std::string_view m3u : {"audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl",
                                 "application/vnd.apple.mpegurl", "application/mpegurl", "audio/m3u", "audio/x-m3u"})
        if (type == m3u)
            return Format::m3u;
    for (std::string_view pls : {"audio/x-scpls", "audio/scpls", "application/pls+xml", "audio/x-pls"})
        if (type == pls)
            return Format::pls;
    if (type == "application/xspf+xml")
        return Format::xspf;
    return std::nullopt;
}

std::optional<Format> format_of_name(std::string_view source)
{
    // The path of an address, without its query and fragment.
    if (auto scheme_end = source.find("://"); scheme_end != std::string_view::npos)
        source = source.substr(0, source.find_first_of("?#", scheme_end));
    auto dot = source.rfind('.');
    if (dot == std::string_view::npos || source.find_first_of("/\\", dot) != std::string_view::npos)
        return std::nullopt;
    std::string_view ending = source.substr(dot + 1);
    if (same_letters(ending, "m3u") || same_letters(ending, "m3u8"))
        return Format::m3u;
    if (same_letters(ending, "pls"))
        return Format::pls;
    if (same_letters(ending, "xspf"))
        return Format::xspf;
    return std::nullopt;
}

bool is_web_page(std::string_view type, std::string_view start)
{
    return type == "text/html" || type == "application/xhtml+xml" || starts_with_letters(start, "<!doctype html") ||
        starts_with_letters(start, "<html");
}

}  // namespace

std::optional<Format> playlist_format(std::string_view content_type, std::string_view source, std::string_view bytes)
{
    const std::string type = media_type(content_type);
    std::string_view start = text::trim(without_byte_order_mark(bytes.substr(0, 512)));
    if (is_web_page(type, start))
        return std::nullopt;
    if (auto format = format_of_media_type(type))
        return format;
    if (auto format = format_of_name(source))
        return format;
    // Reached when neither type nor name decides, as with text/plain and no known ending.
    if (starts_with_letters(start, "[playlist]"))
        return Format::pls;
    if (start.starts_with("<?xml") || start.starts_with("<playlist"))
        return Format::xspf;
    return Format::m3u;
}

std::string_view extinf_title(std::string_view line)
{
    constexpr std::string_view tag = "#extinf:";
    if (!starts_with_letters(line, tag))
        return {};
    std::string_view rest = line.substr(tag.size());
    // For `#EXTINF:-1 name="A, B",Jazz, live` the loops skip "-1", step over the quoted value with
    // its comma, stop at the comma after it and return "Jazz, live". Later commas stay in the
    // title.
    std::size_t i = 0;
    // The duration: a number, perhaps negative or with a fraction.
    while (i < rest.size() && is_blank(rest[i]))
        ++i;
    while (i < rest.size() && (is_digit(rest[i]) || rest[i] == '-' || rest[i] == '+' || rest[i] == '.'))
        ++i;
    // The attributes: key=value or key="value", separated by blanks; quoted values may hold commas.
    while (i < rest.size()) {
        char c = rest[i];
        if (c == ',')
            return rest.substr(i + 1);
        if (c == '"') {
            auto close = rest.find('"', i + 1);
            if (close == std::string_view::npos)
                break;  // an unterminated quote: read the line more simply below
            i = close + 1;
            continue;
        }
        ++i;
    }
    // After an unterminated quote the search starts over and quotes no longer count: `-1 name="A,
    // B` gives " B". The blanks around a title are left for the collector to trim.
    auto comma = rest.find(',');
    return comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
}

Imported import_m3u(std::string_view bytes)
{
    const std::string text = as_utf8(without_byte_order_mark(bytes));
    ImportCollector collector;
    // The title waits here for the next address, across blank lines and other comments. A later
    // #EXTINF replaces it, and one that no address follows is dropped without a report.
    std::string_view title;
    std::size_t number = 0;
    for (std::string_view line : lines_of(text)) {
        // Counted before anything is passed over, so a skipped entry is reported with its line in
        // the file, starting from 1.
        ++number;
        line = text::trim(line);
        if (line.empty())
            continue;
        if (line.front() == '#') {
            if (starts_with_letters(line, "#extinf:"))
                title = extinf_title(line);
            continue;
        }
        collector.add(Place::line, number, title, line);
        // Without this, a following address that has no #EXTINF of its own would take over this
        // station's title.
        title = {};
    }
    return collector.take();
}

Imported import_pls(std::string_view bytes)
{
    const std::string text = as_utf8(without_byte_order_mark(bytes));
    // The optionals tell a key with an empty value from one that never came: after "File1="
    // another File1 is still a repeat.
    struct Entry {
        std::optional<std::string_view> file;
        std::optional<std::string_view> title;
    };
    // Ordered by N, so the stations come out in that order wherever their keys stand in the file.
    std::map<std::size_t, Entry> entries;
    ImportCollector collector;
    bool in_playlist = true;  // lines before any section count
    for (std::string_view line : lines_of(text)) {
        line = text::trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            auto close = line.find(']');
            // Any other section, or a bracket left open, turns the keys off until the next
            // [playlist].
            in_playlist =
                close != std::string_view::npos && same_letters(text::trim(line.substr(1, close - 1)), "playlist");
            continue;
        }
        auto equals = line.find('=');
        if (!in_playlist || equals == std::string_view::npos)
            continue;
        std::string_view key = text::trim(line.substr(0, equals));
        std::string_view value = text::trim(line.substr(equals + 1));
        if (auto n = key_number(key, "file")) {
            auto& entry = entries[*n];
            // The first FileN wins, and so does the first TitleN, but a second title is passed
            // over unreported. The same address under two different numbers is caught later, by
            // the collector's add.
            if (entry.file)
                collector.repeat(Place::entry, *n, value);
            else
                entry.file = value;
        } else if (auto m = key_number(key, "title")) {
            auto& entry = entries[*m];
            if (!entry.title)
                entry.title = value;
        }
    }
    for (const auto& [n, entry] : entries) {
        if (entry.file)
            collector.add(Place::entry, n, entry.title.value_or(""), *entry.file);
        else
            collector.no_address(Place::entry, n, entry.title.value_or(""));
    }
    // The sort has to be stable: when File3 comes twice and the first is refused, the repeat, told
    // earlier, stays ahead of the refusal.
    Imported imported = collector.take();
    // The repeats were told before the entries they repeat: all in the order of N.
    std::stable_sort(imported.skipped.begin(), imported.skipped.end(),
                     [](const SkippedEntry& a, const SkippedEntry& b) { return a.number < b.number; });
    return imported;
}

std::expected<Imported, ImportError> import_playlist(Format format, std::string_view bytes)
{
    switch (format) {
    case Format::m3u: return import_m3u(bytes);
    case Format::pls: return import_pls(bytes);
    case Format::xspf: return import_xspf(bytes);
    }
    // Reached only by a value outside the enumerators, which is read as M3U, the format
    // playlist_format also falls back on.
    return import_m3u(bytes);
}

}  // namespace kavuno::stations
