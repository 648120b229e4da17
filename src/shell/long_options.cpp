/*
 * Resolves a typed option name in one pass over the list: prefixes are gathered, and their count
 * decides between none, an index and an error.
 */
#include "shell/long_options.h"

#include <vector>

namespace kavuno::shell {

std::expected<std::optional<std::size_t>, std::string> match_long_option(std::span<const std::string_view> long_names,
                                                                         std::string_view name)
{
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < long_names.size(); ++i) {
        // A full name wins at once, even when it also begins other names or earlier ones were
        // gathered.
        if (long_names[i] == name)
            return i;
        if (!name.empty() && long_names[i].starts_with(name))
            candidates.push_back(i);
    }
    if (candidates.empty())
        return std::nullopt;
    if (candidates.size() == 1)
        return candidates.front();
    std::string names;
    for (std::size_t i : candidates)
        names += (names.empty() ? "--" : ", --") + std::string(long_names[i]);
    return std::unexpected("ambiguous option: --" + std::string(name) + " could match " + names);
}

}  // namespace kavuno::shell
