// The catalog choice from the environment: the input split at NUL bytes gives LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG. Every catalog name chosen must stay one directory below the catalog
// directory, and the list must end before "C".

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "i18n/languages.h"

namespace {

using kavuno::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto pieces = kavuno::fuzz::split_at_nul(kavuno::fuzz::as_text(data, size));
    pieces.resize(4);
    const kavuno::i18n::LanguageVariables variables{std::string(pieces[0]), std::string(pieces[1]),
                                                    std::string(pieces[2]), std::string(pieces[3])};
    auto languages = kavuno::i18n::requested_languages(variables);
    check(std::ranges::find(languages, "C") != languages.end(), "the languages include C");
    for (const auto& language : languages) {
        check(!language.empty() && language.find(':') == std::string::npos, "languages are non-empty, without ':'");
        auto candidates = kavuno::i18n::locale_candidates(language);
        if (!candidates.empty())
            check(candidates.back() == kavuno::i18n::parse_locale_name(language).language,
                  "the bare language comes last");
    }

    auto names = kavuno::i18n::catalog_candidates(languages);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& name = names[i];
        check(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos,
              "a catalog name is one directory below the catalog directory");
        check(name != "C", "the names end before C");
        check(std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), name) ==
                  names.begin() + static_cast<std::ptrdiff_t>(i),
              "each name once");
    }
    return 0;
}
