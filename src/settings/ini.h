#pragma once
// The INI reader: sections of keys and values, a DEFAULT section that fills in missing keys, and
// "%(name)s" references between the values of one section.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavuno::settings {

/// One key of a section with its raw value (references not yet resolved).
struct IniEntry {
    std::string key;  ///< in small letters
    std::string value;
};

/// The keys of one section, sorted by key, each key once.
using IniSection = std::vector<IniEntry>;

/// The raw value of `key` (in small letters) in `section`; none when it is absent.
[[nodiscard]] const std::string* find_value(const IniSection& section, std::string_view key);

/// A fault in the structure of a file: the whole file is unreadable.
struct IniError {
    std::size_t line = 0;  ///< the line at fault, counted from 1
    std::string description;  ///< what is wrong, starting with "line N: "
};

/// The most reference steps one value may take (a chain a -> b -> ... of this length).
inline constexpr std::size_t max_reference_depth = 10;

class IniDocument {
public:
    /// Parses INI text whose lines must decode in `encoding`; fails on the first structural fault.
    [[nodiscard]] static std::expected<IniDocument, IniError> parse(std::string_view bytes,
                                                                    const std::string& encoding);

    /// Every section as read (DEFAULT included), by its case-sensitive name.
    [[nodiscard]] const std::unordered_map<std::string, IniSection>& sections() const { return sections_; }

    /// The value of `key` (any letter case) in `section`, or in DEFAULT when the section lacks it,
    /// with references resolved. None when the section or the key is absent; an error text when
    /// the value is unreadable (a lone "%", a missing key, a loop, a chain too deep).
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> get(std::string_view section,
                                                                             std::string_view key) const;

private:
    std::unordered_map<std::string, IniSection> sections_;
};

/// The boolean an INI word stands for: 1/yes/true/on or 0/no/false/off in any letter case; none
/// for any other text.
[[nodiscard]] std::optional<bool> parse_boolean(std::string_view word);

/// `text` in single quotes for a message, cut short (with "...") when it is long.
[[nodiscard]] std::string in_quotes(std::string_view text);

}  // namespace kavuno::settings
