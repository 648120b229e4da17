#pragma once
// One message catalog in the GNU gettext MO format, read whole and checked before use.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace kavuno::i18n {

/// The translations of a catalog's plain message ids. Entries with a context or plural forms, the
/// header entry and empty translations are left out; of the header only the character set is kept.
class Catalog {
public:
    /// Catalogs larger than this are not read: the program's own are a few kilobytes.
    static constexpr std::size_t max_file_size = std::size_t{16} << 20;

    /// Reads a catalog from the bytes of an MO file in either byte order; none unless every
    /// offset and length in it lies within the bytes and the header is one this reader knows.
    [[nodiscard]] static std::optional<Catalog> parse(std::string_view bytes);

    /// Reads the catalog file at `path` whole; none when it is missing, not a regular file,
    /// unreadable, larger than max_file_size or malformed.
    [[nodiscard]] static std::optional<Catalog> load(const std::filesystem::path& path);

    /// The translation of `id`, or none when the catalog has none. Valid while the catalog lives.
    [[nodiscard]] std::optional<std::string_view> find(std::string_view id) const;

    /// The character set the header names ("charset=" in its Content-Type field); empty when it
    /// names none, or only the template's placeholder "CHARSET".
    [[nodiscard]] const std::string& charset() const { return charset_; }

    /// Brings the translations from charset() into `encoding` (a codeset name). A translation
    /// that is not valid in charset() or has no form in `encoding` is left out. A catalog that
    /// names no character set, or is UTF-8 bound for UTF-8, stays as it is. False, changing
    /// nothing, when the system cannot convert from charset() into `encoding`.
    [[nodiscard]] bool convert_to(const std::string& encoding);

    /// Shows the control characters of every translation visibly (text::append_visible) for a
    /// terminal that takes `controls` as controls: a translation can then no more act on the
    /// terminal (set its title, colour the text, move the cursor) than any other text from
    /// outside the program. No message id holds a control, so no translation needs one.
    void show_controls_visibly(text::Controls controls);

    /// How many translations the catalog holds.
    [[nodiscard]] std::size_t size() const { return translations_.size(); }

private:
    std::map<std::string, std::string, std::less<>> translations_;
    std::string charset_;
};

}  // namespace kavuno::i18n
