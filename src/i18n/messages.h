#pragma once
// Translation of the program's English message ids, and the filling of their named placeholders.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavuno::i18n {

/// Maps an English message id to the text to show. Until catalogs are loaded it returns the id.
class Translator {
public:
    [[nodiscard]] std::string translate(std::string_view id) const { return std::string(id); }
};

/// A placeholder's name and the text that replaces it.
using Placeholder = std::pair<std::string_view, std::string_view>;

/// Replaces each "%(name)s" in `text` with the value named `name` and each "%%" with "%".
/// A marker naming no given value, and any other "%", stay as they are.
[[nodiscard]] std::string fill_placeholders(std::string_view text, const std::vector<Placeholder>& values);

}  // namespace kavuno::i18n
