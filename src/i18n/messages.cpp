/*
 * Turns English message ids into the text to show. Loading keeps usable catalogs in candidate
 * order, and that order is the precedence translation follows: the first catalog with the id
 * answers. Filling placeholders is a separate single pass over a text, sharing no state with the
 * catalogs.
 */
#include "i18n/messages.h"

#include "i18n/languages.h"
#include "platform/program.h"

namespace kavuno::i18n {

Translator Translator::load(const std::filesystem::path& directory, std::string_view domain,
                            const std::vector<std::string>& languages, const std::string& encoding,
                            text::Controls controls)
{
    const std::string file_name = std::string(domain) + ".mo";
    std::vector<Catalog> catalogs;
    for (const auto& name : catalog_candidates(languages)) {
        // A translation that did not convert is missing from its catalog, so that a later
        // catalog, or else the English id, serves for it.
        auto catalog = Catalog::load(directory / platform::path_from_text(name) / "LC_MESSAGES" / file_name);
        if (catalog && catalog->convert_to(encoding)) {
            catalog->show_controls_visibly(controls);
            catalogs.push_back(std::move(*catalog));
        }
    }
    return Translator(std::move(catalogs));
}

std::string Translator::translate(std::string_view id) const
{
    // A hit is copied out, so the caller's string does not depend on the catalog's lifetime.
    for (const auto& catalog : catalogs_)
        if (auto text = catalog.find(id))
            return std::string(*text);
    return std::string(id);
}

std::string fill_placeholders(std::string_view text, const std::vector<Placeholder>& values)
{
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto percent = text.find('%', i);
        if (percent == std::string_view::npos) {
            result.append(text.substr(i));
            break;
        }
        // Inserted values go only to the result and are never scanned again, so a "%" inside a
        // value stays literal.
        result.append(text.substr(i, percent - i));
        auto rest = text.substr(percent);
        if (rest.starts_with("%%")) {
            result += '%';
            i = percent + 2;
            continue;
        }
        if (rest.starts_with("%(")) {
            auto close = rest.find(")s");
            if (close != std::string_view::npos) {
                // The search cannot match before index 2, so the length never underflows; "%()s"
                // gives an empty name.
                auto name = rest.substr(2, close - 2);
                bool filled = false;
                for (const auto& [key, value] : values) {
                    if (key == name) {
                        result.append(value);
                        filled = true;
                        break;
                    }
                }
                if (filled) {
                    // For "Hi %(a)s", percent is 3 and close is 3, so scanning resumes at 8, just
                    // past the "s".
                    i = percent + close + 2;
                    continue;
                }
            }
        }
        // Not a marker we can fill: keep the percent sign as written.
        result += '%';
        // Stepping over the sign alone lets a marker later in the same stretch still be filled, as
        // in "%(x %(a)s".
        i = percent + 1;
    }
    return result;
}

}  // namespace kavuno::i18n
