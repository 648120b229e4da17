#include "platform/directory.h"

// What every platform builds on its own directory walk.

namespace kavuno::platform {

std::expected<std::vector<std::string>, SystemError> directory_entries(const std::string& directory)
{
    std::vector<std::string> names;
    auto listed = for_each_directory_entry(directory, [&](std::string_view name) { names.emplace_back(name); });
    if (!listed)
        return std::unexpected(listed.error());
    return names;
}

}  // namespace kavuno::platform
