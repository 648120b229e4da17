// The playlist names: the display-name rule and the suffix rule against plain restatements of
// them (a pattern for the ordering prefix, the last four characters for the suffix), and the menu
// order of two names.

#include <regex>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "library/stream_library.h"

namespace {

using kavuno::fuzz::check;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "Remove a leading run of zero to three digits followed by '-', then a trailing '.m3u'."
std::string reference_display_name(std::string_view path)
{
    static const std::regex prefix("^[0-9]{0,3}-");
    std::string name(path.substr(path.rfind('/') + 1));
    name = std::regex_replace(name, prefix, "", std::regex_constants::format_first_only);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".m3u") == 0)
        name.resize(name.size() - 4);
    return name;
}

// The suffix is ".m3u" in any case exactly when the last four characters are, and something
// comes before them (a name that is only ".m3u" has its sole dot first).
bool reference_suffix(std::string_view name)
{
    if (name.size() <= 4)
        return false;
    auto last = name.substr(name.size() - 4);
    return lower(last[0]) == '.' && lower(last[1]) == 'm' && last[2] == '3' && lower(last[3]) == 'u';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = kavuno::fuzz::as_text(data, size);
    // The pattern engine recurses per character; names are far shorter than this anyway.
    if (text.size() <= 512)
        check(kavuno::library::display_name(text) == reference_display_name(text), "display name rule");
    auto name = text.substr(text.rfind('/') + 1);
    check(kavuno::library::has_playlist_suffix(name) == reference_suffix(name), "suffix rule");

    auto pieces = kavuno::fuzz::split_at_nul(text);
    if (pieces.size() >= 2) {
        auto a = pieces[0];
        auto b = pieces[1];
        check(!kavuno::library::sorts_before(a, a), "the order is irreflexive");
        check(!(kavuno::library::sorts_before(a, b) && kavuno::library::sorts_before(b, a)), "the order is asymmetric");
    }
    return 0;
}
