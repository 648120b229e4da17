#pragma once
// Which catalogs a run uses: the languages the environment asks for, and the names under which
// each language's catalogs are filed, from the most specific to the bare language.

#include <string>
#include <string_view>
#include <vector>

namespace kavuno::i18n {

/// The environment variables that choose the languages, in their order of precedence. An unset
/// variable is empty.
struct LanguageVariables {
    std::string language;  ///< LANGUAGE
    std::string lc_all;  ///< LC_ALL
    std::string lc_messages;  ///< LC_MESSAGES
    std::string lang;  ///< LANG
};

/// The languages asked for, in order: the first non-empty variable split at ":", without empty
/// pieces, and "C" at the end unless it is already in the list.
[[nodiscard]] std::vector<std::string> requested_languages(const LanguageVariables& variables);

/// A locale name in its parts, language_TERRITORY.CODESET@modifier; absent parts are empty.
struct LocaleName {
    std::string language;
    std::string territory;
    std::string codeset;
    std::string modifier;
};

/// The locale a short name stands for ("de" gives "de_DE.ISO8859-1", "POSIX" gives "C"), letter
/// case ignored; `name` itself when the alias table does not have it.
[[nodiscard]] std::string_view expand_alias(std::string_view name);

/// A codeset name in its usual spelling ("utf8" and "utf-8" give "UTF-8", "iso88591" gives
/// "ISO8859-1"); a codeset that is not in the table stays as written.
[[nodiscard]] std::string normalize_codeset(std::string_view codeset);

/// `name` widened through the alias table and taken apart, its codeset normalized.
[[nodiscard]] LocaleName parse_locale_name(std::string_view name);

/// The catalog names of one language, most specific first: the forms with the modifier, then
/// those without; within each, territory and codeset, territory, codeset, language alone. Each
/// name occurs once and the bare language comes last. Empty for a name without a language part,
/// for one holding a "/", which would leave the catalog directory, and for one longer than a file
/// name (255 bytes).
[[nodiscard]] std::vector<std::string> locale_candidates(std::string_view language);

/// The catalog names for `languages` in the order they are tried: the candidates of each language
/// in turn, each name once, up to (not including) the first name "C".
[[nodiscard]] std::vector<std::string> catalog_candidates(const std::vector<std::string>& languages);

}  // namespace kavuno::i18n
