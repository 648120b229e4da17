#pragma once
// The INI reader: sections of keys and values, a DEFAULT section that fills in missing keys, and
// "%(name)s" references between the values of one section.

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/key_case.h"

namespace kavuno::settings {

/// One key of a section with its raw value (references not yet resolved). Both are views into
/// the document that holds them.
struct IniEntry {
    std::string_view key;  ///< in small letters (Unicode's simple lower-case mapping)
    std::string_view value;
};

/// The keys of one section, sorted by key, each key once.
using IniSection = std::span<const IniEntry>;

/// The raw value of `key` (in small letters) in `section`; none when it is absent.
[[nodiscard]] const std::string_view* find_value(IniSection section, std::string_view key);

/// A fault in the structure of a file: the whole file is unreadable.
struct IniError {
    std::size_t line = 0;  ///< the line at fault, counted from 1
    std::string description;  ///< what is wrong, starting with "line N: "
};

/// The most reference steps one value may take (a chain a -> b -> ... of this length).
inline constexpr std::size_t max_reference_depth = 10;

/// A section by its name (case-sensitive) with its keys.
struct IniNamedSection {
    std::string_view name;
    IniSection entries;
};

/// A parsed INI text. Names and values are views into the text it keeps, so that a large file
/// costs little more than its own size: a document can be moved but not copied.
class IniDocument {
public:
    IniDocument(IniDocument&&) noexcept = default;
    IniDocument& operator=(IniDocument&&) noexcept = default;
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;
    ~IniDocument() = default;

    /// Parses INI text whose lines must decode in `encoding`; fails on the first structural fault.
    [[nodiscard]] static std::expected<IniDocument, IniError> parse(std::string bytes, const std::string& encoding);

    /// Every section as read (DEFAULT included), sorted by name.
    [[nodiscard]] const std::vector<IniNamedSection>& sections() const { return sections_; }

    /// The section named `name`, if there is one.
    [[nodiscard]] const IniSection* section(std::string_view name) const;

    /// The value of `key` (any letter case) in `section`, or in DEFAULT when the section lacks it,
    /// with references resolved. None when the section or the key is absent; an error text when
    /// the value is unreadable (a lone "%", a missing key, a loop, a chain too deep, a NUL byte
    /// in it or in a value it references).
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> get(std::string_view section,
                                                                             std::string_view key) const;

private:
    IniDocument() = default;

    std::unique_ptr<std::string> text_;  // the text; keys are lowered in place
    std::deque<std::string> joined_;  // the values continued over several lines
    std::deque<std::string> resized_keys_;  // the keys whose small letters take other sizes
    std::unique_ptr<KeyCase> key_case_;  // for the text's encoding
    std::vector<IniEntry> entries_;  // each section's keys together, section after section
    std::vector<IniNamedSection> sections_;
};

/// The boolean an INI word stands for: 1/yes/true/on or 0/no/false/off in any letter case; none
/// for any other text.
[[nodiscard]] std::optional<bool> parse_boolean(std::string_view word);

/// `text` in single quotes for a message, cut short (with "...") when it is long.
[[nodiscard]] std::string in_quotes(std::string_view text);

}  // namespace kavuno::settings
