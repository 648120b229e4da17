#include "i18n/languages.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "text/text.h"

namespace kavuno::i18n {

namespace {

// The longest file name most file systems allow, and so the longest catalog directory name.
constexpr std::size_t max_name_size = 255;

struct Alias {
    std::string_view name;
    std::string_view locale;
};

// Short names people type for a language, and the locale each stands for: the main country and
// its traditional codeset. Every bare code keeps its own language, so a catalog filed under it is
// still found.
constexpr std::array aliases{
    Alias{"POSIX", "C"},
    Alias{"ca", "ca_ES.ISO8859-1"},
    Alias{"cs", "cs_CZ.ISO8859-2"},
    Alias{"da", "da_DK.ISO8859-1"},
    Alias{"de", "de_DE.ISO8859-1"},
    Alias{"el", "el_GR.ISO8859-7"},
    Alias{"en", "en_US.ISO8859-1"},
    Alias{"es", "es_ES.ISO8859-1"},
    Alias{"fi", "fi_FI.ISO8859-1"},
    Alias{"fr", "fr_FR.ISO8859-1"},
    Alias{"hu", "hu_HU.ISO8859-2"},
    Alias{"it", "it_IT.ISO8859-1"},
    Alias{"ja", "ja_JP.eucJP"},
    Alias{"ko", "ko_KR.eucKR"},
    Alias{"nb", "nb_NO.ISO8859-1"},
    Alias{"nl", "nl_NL.ISO8859-1"},
    Alias{"pl", "pl_PL.ISO8859-2"},
    Alias{"pt", "pt_PT.ISO8859-1"},
    Alias{"ru", "ru_RU.ISO8859-5"},
    Alias{"sv", "sv_SE.ISO8859-1"},
    Alias{"tr", "tr_TR.ISO8859-9"},
    Alias{"uk", "uk_UA.KOI8-U"},
    Alias{"zh", "zh_CN.GB2312"},
    Alias{"deutsch", "de_DE.ISO8859-1"},
    Alias{"english", "en_US.ISO8859-1"},
    Alias{"french", "fr_FR.ISO8859-1"},
    Alias{"german", "de_DE.ISO8859-1"},
    Alias{"spanish", "es_ES.ISO8859-1"},
};

struct Codeset {
    std::string_view key;  // the name in small letters and digits only
    std::string_view name;
};

constexpr std::array codesets{
    Codeset{"utf8", "UTF-8"},      Codeset{"eucjp", "eucJP"},   Codeset{"euckr", "eucKR"},
    Codeset{"euctw", "eucTW"},     Codeset{"gb2312", "GB2312"}, Codeset{"gbk", "GBK"},
    Codeset{"gb18030", "GB18030"}, Codeset{"big5", "BIG5"},     Codeset{"big5hkscs", "BIG5-HKSCS"},
    Codeset{"koi8r", "KOI8-R"},    Codeset{"koi8u", "KOI8-U"},  Codeset{"tis620", "TIS-620"},
    Codeset{"cp1251", "CP1251"},
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool equal_ignoring_case(std::string_view left, std::string_view right)
{
    return std::ranges::equal(left, right, [](char a, char b) { return text::lower_ascii(a) == text::lower_ascii(b); });
}

// The part of `text` from `start` up to the first of `stops`, and the position after it.
std::string_view part(std::string_view text, std::size_t& start, std::string_view stops)
{
    auto end = text.find_first_of(stops, start);
    if (end == std::string_view::npos)
        end = text.size();
    auto result = text.substr(start, end - start);
    start = end;
    return result;
}

}  // namespace

std::vector<std::string> requested_languages(const LanguageVariables& variables)
{
    std::string_view chosen;
    for (const std::string* value : {&variables.language, &variables.lc_all, &variables.lc_messages, &variables.lang})
        if (!value->empty()) {
            chosen = *value;
            break;
        }
    std::vector<std::string> languages;
    std::size_t start = 0;
    while (start <= chosen.size()) {
        auto colon = chosen.find(':', start);
        if (colon == std::string_view::npos)
            colon = chosen.size();
        if (colon > start)
            languages.emplace_back(chosen.substr(start, colon - start));
        start = colon + 1;
    }
    if (std::ranges::find(languages, "C") == languages.end())
        languages.emplace_back("C");
    return languages;
}

std::string_view expand_alias(std::string_view name)
{
    for (const auto& alias : aliases)
        if (equal_ignoring_case(alias.name, name))
            return alias.locale;
    return name;
}

std::string normalize_codeset(std::string_view codeset)
{
    std::string key;
    for (char c : codeset)
        if (is_digit(c) || (text::lower_ascii(c) >= 'a' && text::lower_ascii(c) <= 'z'))
            key += text::lower_ascii(c);
    for (const auto& known : codesets)
        if (key == known.key)
            return std::string(known.name);
    // ISO 8859 has sixteen parts: iso88591 to iso885916.
    if (key.starts_with("iso8859") && key.size() > 7 && key.size() <= 9 && std::ranges::all_of(key.substr(7), is_digit))
        return "ISO8859-" + key.substr(7);
    return std::string(codeset);
}

LocaleName parse_locale_name(std::string_view name)
{
    const std::string_view full = expand_alias(name);
    LocaleName result;
    std::size_t at = 0;
    result.language = part(full, at, "_.@");
    if (at < full.size() && full[at] == '_')
        result.territory = part(full, ++at, ".@");
    if (at < full.size() && full[at] == '.') {
        auto codeset = part(full, ++at, "@");
        if (!codeset.empty())
            result.codeset = normalize_codeset(codeset);
    }
    if (at < full.size() && full[at] == '@')
        result.modifier = full.substr(at + 1);
    return result;
}

std::vector<std::string> locale_candidates(std::string_view language)
{
    // A name is one directory below the catalog directory; "." and ".." cannot arise, since the
    // language part stops at the first ".".
    if (language.find('/') != std::string_view::npos)
        return {};
    // Nor can a name longer than a file name be a directory; such a name could also be huge.
    if (language.size() > max_name_size)
        return {};
    const LocaleName name = parse_locale_name(language);
    if (name.language.empty())
        return {};

    std::vector<std::string> candidates;
    auto add = [&](bool territory, bool codeset, bool modifier) {
        std::string candidate = name.language;
        if (territory)
            candidate += "_" + name.territory;
        if (codeset)
            candidate += "." + name.codeset;
        if (modifier)
            candidate += "@" + name.modifier;
        if (std::ranges::find(candidates, candidate) == candidates.end())
            candidates.push_back(std::move(candidate));
    };
    const bool has_territory = !name.territory.empty();
    const bool has_codeset = !name.codeset.empty();
    for (bool modifier : {true, false}) {
        if (modifier && name.modifier.empty())
            continue;
        if (has_territory && has_codeset)
            add(true, true, modifier);
        if (has_territory)
            add(true, false, modifier);
        if (has_codeset)
            add(false, true, modifier);
        add(false, false, modifier);
    }
    return candidates;
}

std::vector<std::string> catalog_candidates(const std::vector<std::string>& languages)
{
    std::vector<std::string> names;
    for (const auto& language : languages)
        for (auto& candidate : locale_candidates(language)) {
            if (candidate == "C")
                return names;
            if (std::ranges::find(names, candidate) == names.end())
                names.push_back(std::move(candidate));
        }
    return names;
}

}  // namespace kavuno::i18n
