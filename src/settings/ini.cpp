#include "settings/ini.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text_encoding.h"
#include "settings/key_case.h"
#include "text/text.h"

namespace kavuno::settings {

namespace {

constexpr std::string_view default_section = "DEFAULT";

// A value that references make larger than this is refused rather than built: a few short lines
// that reference each other many times over could otherwise ask for gigabytes.
constexpr std::size_t max_expanded_size = std::size_t{64} << 20;

// How much of a name or value a message quotes.
constexpr std::size_t quote_limit = 40;

IniError fault(std::size_t line, std::string_view what)
{
    return IniError{line, "line " + std::to_string(line) + ": " + std::string(what)};
}

// The line, counted from 1, on which the character at `offset` of `text` stands. Lines end at
// LF, CRLF or a lone CR, as the parser reads them.
std::size_t line_at(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    return line;
}

// The earlier of two faults; either may be absent.
std::optional<IniError> earlier(std::optional<IniError> a, std::optional<IniError> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return b->line < a->line ? b : a;
}

// Where the keys of a section are lowered: the text itself, and beside it the few keys whose
// small letters take another number of bytes (such as the Kelvin sign, which becomes "k").
struct KeyStore {
    std::string& text;
    std::deque<std::string>& resized;
};

// Sorts the keys of the section that ends here, `entries` (views into the text, in file order, as
// written), and lowers them. A key given twice in any letter case is a fault on the line where it
// comes again (the first such line when there are several).
std::optional<IniError> close_section(KeyStore store, KeyCase& key_case, std::string_view section_name,
                                      std::span<IniEntry> entries)
{
    const std::string& text = store.text;
    // Keys are views into the text, so their addresses give their order in the file.
    std::sort(entries.begin(), entries.end(), [&key_case](const IniEntry& a, const IniEntry& b) {
        const int order = key_case.compare(a.key, b.key);
        return order != 0 ? order < 0 : a.key.data() < b.key.data();
    });
    const IniEntry* duplicate = nullptr;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (key_case.compare(entries[i].key, entries[i - 1].key) == 0 &&
            (duplicate == nullptr || entries[i].key.data() < duplicate->key.data()))
            duplicate = &entries[i];
    if (duplicate != nullptr)
        return fault(line_at(text, static_cast<std::size_t>(duplicate->key.data() - text.data())),
                     "duplicate key " + in_quotes(duplicate->key) + " in section " + in_quotes(section_name));
    // The comparison orders keys as their small letters' bytes, so they stay sorted.
    std::string small;
    for (IniEntry& entry : entries) {
        key_case.lower(entry.key, small);
        if (small == entry.key)
            continue;
        if (small.size() == entry.key.size())
            std::ranges::copy(small, store.text.begin() + (entry.key.data() - text.data()));
        else
            entry.key = store.resized.emplace_back(small);
    }
    return std::nullopt;
}

// Sorts the sections by name; a name given twice is a fault on the line where it comes again.
std::optional<IniError> sort_sections(std::string_view text, std::vector<IniNamedSection>& headers)
{
    std::ranges::sort(headers, [](const IniNamedSection& a, const IniNamedSection& b) {
        return a.name != b.name ? a.name < b.name : a.name.data() < b.name.data();
    });
    const IniNamedSection* duplicate = nullptr;
    for (std::size_t i = 1; i < headers.size(); ++i)
        if (headers[i].name == headers[i - 1].name &&
            (duplicate == nullptr || headers[i].name.data() < duplicate->name.data()))
            duplicate = &headers[i];
    if (duplicate == nullptr)
        return std::nullopt;
    return fault(line_at(text, static_cast<std::size_t>(duplicate->name.data() - text.data())),
                 "duplicate section " + in_quotes(duplicate->name));
}

struct Resolved {
    std::string value;
    std::size_t height = 0;  // the longest chain of references below this value
};

// Resolves the references of one section's values. Each key is resolved once and remembered with
// the length of its longest reference chain, so that values referencing the same keys many times
// cost no more than their text.
class Resolver {
public:
    Resolver(IniSection section, const IniSection* defaults, KeyCase& key_case)
        : section_(section)
        , defaults_(defaults)
        , key_case_(key_case)
    {
    }

    [[nodiscard]] const std::string_view* lookup(const std::string& key) const
    {
        if (const std::string_view* value = find_value(section_, key))
            return value;
        return defaults_ != nullptr ? find_value(*defaults_, key) : nullptr;
    }

    // The value of `key`, which exists, reached after `step` references.
    std::expected<const Resolved*, std::string> resolve(const std::string& key, std::size_t step)
    {
        if (auto found = done_.find(key); found != done_.end()) {
            if (step + found->second.height > max_reference_depth)
                return std::unexpected(too_deep());
            return &found->second;
        }
        if (std::ranges::find(chain_, key) != chain_.end()) {
            std::string loop = "references loop:";
            auto first = std::ranges::find(chain_, key);
            for (auto it = first; it != chain_.end(); ++it)
                loop.append(" ").append(in_quotes(*it)).append(" ->");
            return std::unexpected(loop.append(" ").append(in_quotes(key)));
        }
        if (step > max_reference_depth)
            return std::unexpected(too_deep());

        const std::string_view raw = *lookup(key);
        chain_.push_back(key);
        // Text values end at a NUL in the system's calls: one could only be cut short.
        if (raw.find('\0') != std::string_view::npos)
            return std::unexpected("a NUL byte" + where(key));
        Resolved result;
        std::size_t position = 0;
        for (;;) {
            std::size_t percent = raw.find('%', position);
            if (!append(result.value, raw.substr(position, percent - position)))
                return std::unexpected(too_long());
            if (percent == std::string_view::npos)
                break;
            char next = percent + 1 < raw.size() ? raw[percent + 1] : '\0';
            if (next == '%') {
                if (!append(result.value, "%"))
                    return std::unexpected(too_long());
                position = percent + 2;
                continue;
            }
            if (next != '(')
                return std::unexpected("a lone '%'" + where(key) + " (write '%%' for a percent sign)");
            std::size_t close = raw.find(')', percent + 2);
            if (close == std::string_view::npos || close == percent + 2 || close + 1 >= raw.size() ||
                raw[close + 1] != 's')
                return std::unexpected("an unfinished reference" + where(key) + " (write '%(name)s')");
            std::string name;
            key_case_.lower(raw.substr(percent + 2, close - percent - 2), name);
            if (lookup(name) == nullptr)
                return std::unexpected("reference to the missing key " + in_quotes(name) + where(key));
            auto inner = resolve(name, step + 1);
            if (!inner)
                return std::unexpected(std::move(inner.error()));
            if (!append(result.value, (*inner)->value))
                return std::unexpected(too_long());
            result.height = std::max(result.height, 1 + (*inner)->height);
            position = close + 2;
        }
        chain_.pop_back();
        return &done_.emplace(key, std::move(result)).first->second;
    }

private:
    // Appends within the size limit shared by every value this resolver builds.
    bool append(std::string& value, std::string_view piece)
    {
        if (piece.size() > max_expanded_size - produced_)
            return false;
        produced_ += piece.size();
        value.append(piece);
        return true;
    }

    // Where a fault lies: in the value being taken, or in one it references.
    std::string where(const std::string& key) const
    {
        return chain_.size() <= 1 ? " in the value" : " in the value of " + in_quotes(key);
    }

    static std::string too_deep()
    {
        return "references nested deeper than " + std::to_string(max_reference_depth) + " steps";
    }

    static std::string too_long() { return "references make the value longer than 64 MiB"; }

    IniSection section_;
    const IniSection* defaults_;
    KeyCase& key_case_;
    std::unordered_map<std::string, Resolved> done_;
    std::vector<std::string> chain_;  // the keys being resolved, outermost first
    std::size_t produced_ = 0;
};

}  // namespace

std::expected<IniDocument, IniError> IniDocument::parse(std::string bytes, const std::string& encoding)
{
    IniDocument document;
    platform::TextChecker checker(encoding);
    document.key_case_ = std::make_unique<KeyCase>(encoding);
    // Editors on some systems start UTF-8 files with a byte-order mark; it is not part of the text.
    if (text::is_utf8_name(encoding) && bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    document.text_ = std::make_unique<std::string>(std::move(bytes));
    const std::string_view text = *document.text_;

    // Room for every key line there can be, so that the entries never move while they grow: no
    // more than the lines, nor than the separators.
    const auto count = [text](std::string_view of) {
        return static_cast<std::size_t>(std::ranges::count_if(text, [of](char c) { return of.find(c) != of.npos; }));
    };
    const std::size_t lines = count("\r\n") + 1;
    document.entries_.reserve(std::min(lines, count("=:")));
    // The sections in file order while they are read; each one's keys follow the previous one's.
    std::vector<IniNamedSection>& headers = document.sections_;
    headers.reserve(std::min(lines, count("[")));

    // Ends the section being read; the first key it holds twice, if any.
    auto close = [&]() -> std::optional<IniError> {
        if (headers.empty())
            return std::nullopt;
        IniNamedSection& open = headers.back();
        // The entries never move (room for all was made above), so the section's first stays put.
        auto first = static_cast<std::size_t>(open.entries.data() - document.entries_.data());
        std::span<IniEntry> entries = std::span(document.entries_).subspan(first);
        open.entries = entries;
        return close_section({*document.text_, document.resized_keys_}, *document.key_case_, open.name, entries);
    };
    // The first fault in the text when the reading stops on line `line` for `what`: a key or
    // section given twice comes earlier.
    auto fail = [&](std::size_t line, std::string_view what) {
        auto duplicate = close();  // before the headers are sorted: it closes the last one
        return std::unexpected(
            *earlier(earlier(std::move(duplicate), sort_sections(text, headers)), fault(line, what)));
    };

    bool value_open = false;  // whether a line indented deeper continues the last key's value
    std::size_t key_indent = 0;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // Lines end at LF, CRLF or a lone CR.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end;
        if (start < text.size())
            start += text.substr(start, 2) == "\r\n" ? std::size_t{2} : std::size_t{1};
        ++number;

        if (!checker.valid(line))
            return fail(number, "text that is not valid " + encoding);
        std::string_view trimmed = text::trim(line);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';')
            continue;  // blank lines and comments change nothing, not even an open value
        auto indent = static_cast<std::size_t>(trimmed.data() - line.data());

        if (value_open && indent > key_indent) {
            IniEntry& entry = document.entries_.back();
            // The first continuation moves the value out of the text, where it cannot grow.
            if (document.joined_.empty() || entry.value.data() != document.joined_.back().data())
                document.joined_.emplace_back(entry.value);
            std::string& value = document.joined_.back();
            if (!value.empty())
                value.push_back('\n');
            value.append(trimmed);
            entry.value = value;
            continue;
        }
        value_open = false;

        // A line in brackets is a header. One that only begins with "[" may still be a key line.
        const bool bracketed = trimmed.front() == '[' && trimmed.back() == ']';
        if (trimmed.front() == '[' && !bracketed && trimmed.find_first_of("=:") == std::string_view::npos)
            return fail(number,
                        trimmed.find(']') != std::string_view::npos ? "text after the section header"
                                                                    : "a section header without its closing ']'");
        if (bracketed) {
            // The name stands exactly as written between the brackets.
            std::string_view name = trimmed.substr(1, trimmed.size() - 2);
            if (name.empty())
                return fail(number, "a section header without a name");
            if (auto duplicate = close())
                return std::unexpected(*earlier(std::move(duplicate), sort_sections(text, headers)));
            headers.push_back({name, IniSection(document.entries_.data() + document.entries_.size(), 0)});
            continue;
        }

        std::size_t separator = trimmed.find_first_of("=:");
        if (separator == std::string_view::npos) {
            // A NUL byte is a character like any other, but one that cannot be seen: name it.
            const bool nul = line.find('\0') != std::string_view::npos;
            return fail(number,
                        std::string("neither a section header, a key line (key = value), a comment nor a "
                                    "continuation") +
                            (nul ? " (the line holds a NUL byte)" : ""));
        }
        std::string_view key = text::trim(trimmed.substr(0, separator));
        if (key.empty())
            return fail(number, "a key line without a key name");
        if (headers.empty())
            return fail(number, "a key line before the first section header");
        document.entries_.push_back({key, text::trim(trimmed.substr(separator + 1))});
        value_open = true;
        key_indent = indent;
    }
    auto duplicate = close();
    if (auto first = earlier(std::move(duplicate), sort_sections(text, headers)))
        return std::unexpected(std::move(*first));

    return document;
}

const IniSection* IniDocument::section(std::string_view name) const
{
    auto found = std::ranges::lower_bound(sections_, name, {}, &IniNamedSection::name);
    return found != sections_.end() && found->name == name ? &found->entries : nullptr;
}

std::expected<std::optional<std::string>, std::string> IniDocument::get(std::string_view section_name,
                                                                        std::string_view key) const
{
    const IniSection* found = section(section_name);
    if (found == nullptr)
        return std::nullopt;
    const IniSection* defaults = section_name != default_section ? section(default_section) : nullptr;

    Resolver resolver(*found, defaults, *key_case_);
    std::string name;
    key_case_->lower(key, name);
    if (resolver.lookup(name) == nullptr)
        return std::nullopt;
    auto resolved = resolver.resolve(name, 0);
    if (!resolved)
        return std::unexpected(std::move(resolved.error()));
    return (*resolved)->value;
}

const std::string_view* find_value(IniSection section, std::string_view key)
{
    auto found = std::ranges::lower_bound(section, key, {}, &IniEntry::key);
    return found != section.end() && found->key == key ? &found->value : nullptr;
}

std::optional<bool> parse_boolean(std::string_view word)
{
    static constexpr std::array<std::string_view, 4> true_words{"1", "yes", "true", "on"};
    static constexpr std::array<std::string_view, 4> false_words{"0", "no", "false", "off"};
    if (word.size() > 5)
        return std::nullopt;
    std::string small = text::lower_ascii(word);
    if (std::ranges::find(true_words, small) != true_words.end())
        return true;
    if (std::ranges::find(false_words, small) != false_words.end())
        return false;
    return std::nullopt;
}

std::string in_quotes(std::string_view text)
{
    std::string quoted = "'";
    if (text.size() <= quote_limit) {
        quoted.append(text);
    } else {
        // Cut before a UTF-8 continuation byte never splits a character.
        std::size_t cut = quote_limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        quoted.append(text.substr(0, cut)).append("...");
    }
    quoted.push_back('\'');
    return quoted;
}

}  // namespace kavuno::settings
