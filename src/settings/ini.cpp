#include "settings/ini.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "platform/text.h"

namespace kavuno::settings {

namespace {

constexpr std::string_view default_section = "DEFAULT";

// A value that references make larger than this is refused rather than built: a few short lines
// that reference each other many times over could otherwise ask for gigabytes.
constexpr std::size_t max_expanded_size = std::size_t{64} << 20;

// How much of a name or value a message quotes.
constexpr std::size_t quote_limit = 40;

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), lower_ascii);
    return result;
}

IniError fault(std::size_t line, std::string_view what)
{
    return IniError{line, "line " + std::to_string(line) + ": " + std::string(what)};
}

// The section being read: its keys in file order, until the next header or the end.
struct OpenSection {
    std::string_view name;
    IniSection* target = nullptr;
    IniSection entries;
    std::vector<std::string_view> spellings;  // each key as written, for messages
    std::vector<std::size_t> lines;
};

// Ends the open section: its keys go sorted into their section. A key given twice is a fault
// on the line where it comes again (the first such line when there are several).
std::optional<IniError> close(OpenSection& open)
{
    if (open.target == nullptr)
        return std::nullopt;
    const auto& entries = open.entries;
    // Sorting an index once costs far less than a hash lookup per line of a huge section.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::sort(order, [&entries](std::size_t a, std::size_t b) {
        int compared = entries[a].key.compare(entries[b].key);
        return compared != 0 ? compared < 0 : a < b;
    });
    std::optional<std::size_t> duplicate;
    for (std::size_t i = 1; i < order.size(); ++i)
        if (entries[order[i]].key == entries[order[i - 1]].key && (!duplicate || order[i] < *duplicate))
            duplicate = order[i];
    if (duplicate)
        return fault(open.lines[*duplicate],
                     "duplicate key " + in_quotes(open.spellings[*duplicate]) + " in section " + in_quotes(open.name));
    open.target->reserve(entries.size());
    for (std::size_t index : order)
        open.target->push_back(std::move(open.entries[index]));
    open = OpenSection{};
    return std::nullopt;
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
    Resolver(const IniSection& section, const IniSection* defaults)
        : section_(section)
        , defaults_(defaults)
    {
    }

    [[nodiscard]] const std::string* lookup(const std::string& key) const
    {
        if (const std::string* value = find_value(section_, key))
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
                loop += " " + in_quotes(*it) + " ->";
            return std::unexpected(loop + " " + in_quotes(key));
        }
        if (step > max_reference_depth)
            return std::unexpected(too_deep());

        const std::string& raw = *lookup(key);
        chain_.push_back(key);
        Resolved result;
        std::size_t position = 0;
        for (;;) {
            std::size_t percent = raw.find('%', position);
            if (!append(result.value, std::string_view(raw).substr(position, percent - position)))
                return std::unexpected(too_long());
            if (percent == std::string::npos)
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
            if (close == std::string::npos || close == percent + 2 || close + 1 >= raw.size() || raw[close + 1] != 's')
                return std::unexpected("an unfinished reference" + where(key) + " (write '%(name)s')");
            std::string name = lowered(std::string_view(raw).substr(percent + 2, close - percent - 2));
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

    const IniSection& section_;
    const IniSection* defaults_;
    std::unordered_map<std::string, Resolved> done_;
    std::vector<std::string> chain_;  // the keys being resolved, outermost first
    std::size_t produced_ = 0;
};

}  // namespace

std::expected<IniDocument, IniError> IniDocument::parse(std::string_view bytes, const std::string& encoding)
{
    IniDocument document;
    platform::TextChecker checker(encoding);
    // Editors on some systems start UTF-8 files with a byte-order mark; it is not part of the text.
    if (platform::is_utf8_name(encoding) && bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);

    OpenSection open;
    // A fault on this line, unless a duplicate key of the open section comes earlier.
    auto fail = [&open](std::size_t line, std::string_view what) {
        if (auto duplicate = close(open))
            return std::unexpected(std::move(*duplicate));
        return std::unexpected(fault(line, what));
    };
    std::optional<std::size_t> open_value;  // the entry that a line indented deeper would continue
    std::size_t key_indent = 0;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Lines end at LF, CRLF or a lone CR.
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        start = end;
        if (start < bytes.size())
            start += bytes.substr(start, 2) == "\r\n" ? std::size_t{2} : std::size_t{1};
        ++number;

        if (line.find('\0') != std::string_view::npos)
            return fail(number, "a NUL byte (this is not a text file)");
        if (!checker.valid(line))
            return fail(number, "text that is not valid " + encoding);
        std::string_view text = platform::trim(line);
        if (text.empty() || text.front() == '#' || text.front() == ';')
            continue;  // blank lines and comments change nothing, not even an open value
        auto indent = static_cast<std::size_t>(text.data() - line.data());

        if (open_value && indent > key_indent) {
            std::string& value = open.entries[*open_value].value;
            if (!value.empty())
                value.push_back('\n');
            value.append(text);
            continue;
        }
        open_value.reset();

        // A line in brackets is a header. One that only begins with "[" may still be a key line.
        const bool bracketed = text.front() == '[' && text.back() == ']';
        if (text.front() == '[' && !bracketed && text.find_first_of("=:") == std::string_view::npos)
            return fail(number,
                        text.find(']') != std::string_view::npos ? "text after the section header"
                                                                 : "a section header without its closing ']'");
        if (bracketed) {
            // The name stands exactly as written between the brackets.
            std::string_view name = text.substr(1, text.size() - 2);
            if (name.empty())
                return fail(number, "a section header without a name");
            if (auto duplicate = close(open))
                return std::unexpected(std::move(*duplicate));
            auto [entry, added] = document.sections_.try_emplace(std::string(name));
            if (!added)
                return std::unexpected(fault(number, "duplicate section " + in_quotes(name)));
            open.name = entry->first;
            open.target = &entry->second;
            continue;
        }

        std::size_t separator = text.find_first_of("=:");
        if (separator == std::string_view::npos)
            return fail(number, "neither a section header, a key line (key = value), a comment nor a continuation");
        std::string_view key = platform::trim(text.substr(0, separator));
        if (key.empty())
            return fail(number, "a key line without a key name");
        if (open.target == nullptr)
            return fail(number, "a key line before the first section header");
        open.entries.push_back({lowered(key), std::string(platform::trim(text.substr(separator + 1)))});
        open.spellings.push_back(key);
        open.lines.push_back(number);
        open_value = open.entries.size() - 1;
        key_indent = indent;
    }
    if (auto duplicate = close(open))
        return std::unexpected(std::move(*duplicate));
    return document;
}

std::expected<std::optional<std::string>, std::string> IniDocument::get(std::string_view section,
                                                                        std::string_view key) const
{
    auto found = sections_.find(std::string(section));
    if (found == sections_.end())
        return std::nullopt;
    const IniSection* defaults = nullptr;
    if (section != default_section)
        if (auto entry = sections_.find(std::string(default_section)); entry != sections_.end())
            defaults = &entry->second;

    Resolver resolver(found->second, defaults);
    std::string name = lowered(key);
    if (resolver.lookup(name) == nullptr)
        return std::nullopt;
    auto resolved = resolver.resolve(name, 0);
    if (!resolved)
        return std::unexpected(std::move(resolved.error()));
    return (*resolved)->value;
}

const std::string* find_value(const IniSection& section, std::string_view key)
{
    auto found =
        std::ranges::lower_bound(section, key, {}, [](const IniEntry& entry) -> std::string_view { return entry.key; });
    return found != section.end() && found->key == key ? &found->value : nullptr;
}

std::optional<bool> parse_boolean(std::string_view word)
{
    static constexpr std::array<std::string_view, 4> true_words{"1", "yes", "true", "on"};
    static constexpr std::array<std::string_view, 4> false_words{"0", "no", "false", "off"};
    if (word.size() > 5)
        return std::nullopt;
    std::string small = lowered(word);
    if (std::ranges::find(true_words, small) != true_words.end())
        return true;
    if (std::ranges::find(false_words, small) != false_words.end())
        return false;
    return std::nullopt;
}

std::string in_quotes(std::string_view text)
{
    if (text.size() <= quote_limit)
        return "'" + std::string(text) + "'";
    // Cut before a UTF-8 continuation byte never splits a character.
    std::size_t cut = quote_limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return "'" + std::string(text.substr(0, cut)) + "...'";
}

}  // namespace kavuno::settings
