#pragma once
// Translation of the program's English message ids, and the filling of their named placeholders.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/catalog.h"

namespace kavuno::i18n {

/// Maps an English message id to the text to show: the translation of the first catalog that has
/// one, or the id itself. Without catalogs it returns every id unchanged.
class Translator {
public:
    Translator() = default;
    /// Looks ids up in `catalogs`, in this order.
    explicit Translator(std::vector<Catalog> catalogs)
        : catalogs_(std::move(catalogs))
    {
    }

    /// Reads the catalogs of `domain` for `languages` (see requested_languages): for each name of
    /// catalog_candidates, the file <directory>/<name>/LC_MESSAGES/<domain>.mo, its translations
    /// brought into `encoding` (see Catalog::convert_to) and their control characters shown
    /// visibly for a terminal that takes `controls` as controls (see
    /// Catalog::show_controls_visibly). Missing and malformed catalogs, and those in a character
    /// set the system cannot convert, are passed over; a missing directory leaves none.
    [[nodiscard]] static Translator load(const std::filesystem::path& directory, std::string_view domain,
                                         const std::vector<std::string>& languages, const std::string& encoding,
                                         text::Controls controls);

    [[nodiscard]] std::string translate(std::string_view id) const;

    /// How many catalogs are in use.
    [[nodiscard]] std::size_t catalog_count() const { return catalogs_.size(); }

private:
    std::vector<Catalog> catalogs_;
};

/// A placeholder's name and the text that replaces it.
using Placeholder = std::pair<std::string_view, std::string_view>;

/// Replaces each "%(name)s" in `text` with the value named `name` and each "%%" with "%".
/// A marker naming no given value, and any other "%", stay as they are.
[[nodiscard]] std::string fill_placeholders(std::string_view text, const std::vector<Placeholder>& values);

}  // namespace kavuno::i18n
