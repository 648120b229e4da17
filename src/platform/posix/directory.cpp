#include "platform/directory.h"

#include <cerrno>
#include <dirent.h>
#include <memory>

namespace kavuno::platform {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

std::expected<std::vector<std::string>, SystemError> directory_entries(const std::string& directory)
{
    std::unique_ptr<DIR, DirectoryCloser> stream(::opendir(directory.c_str()));
    if (!stream)
        return std::unexpected(system_error(errno));
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr)
            break;
        std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    if (errno != 0)
        return std::unexpected(system_error(errno));
    return names;
}

std::string join_path(std::string_view directory, std::string_view name)
{
    std::string joined;
    joined.reserve(directory.size() + 1 + name.size());
    joined.append(directory);
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined.append(name);
    return joined;
}

std::string_view file_name(std::string_view path)
{
    auto separator = path.rfind('/');
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace kavuno::platform
