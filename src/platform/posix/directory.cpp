/*
 * Hands the names in a directory to a callback one at a time, and joins and splits paths purely as
 * text, without asking the file system about them.
 */
#include "platform/directory.h"

#include <cerrno>
#include <dirent.h>
#include <string.h>  // memrchr

#include "platform/handle.h"
#include "text/text.h"

namespace kavuno::platform {

namespace {

// A directory stream of the C library, closed with closedir().
struct DirectoryTraits {
    using native_type = DIR*;
    static constexpr DIR* none() noexcept { return nullptr; }
    static constexpr bool valid(DIR* directory) noexcept { return directory != nullptr; }
    static void close(DIR* directory) noexcept { ::closedir(directory); }
};

}  // namespace

std::expected<void, SystemError> for_each_directory_entry(const std::string& directory,
                                                          const std::function<void(std::string_view)>& visit)
{
    UniqueHandle<DirectoryTraits> stream(::opendir(directory.c_str()));
    if (!stream)
        return std::unexpected(system_error("opendir", errno));
    for (;;) {
        // A null from readdir means either the end or a failure, and only errno tells which; visit
        // may have changed it since the last round.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr)
            break;
        // The view points into the stream's own entry, which the next readdir may overwrite: visit
        // must copy a name it keeps.
        std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            visit(name);
    }
    // By now visit may already have had some of the names.
    if (errno != 0)
        return std::unexpected(system_error("readdir", errno));
    return {};
}

std::string join_path(std::string_view directory, std::string_view name)
{
    std::string joined;
    joined.reserve(directory.size() + 1 + name.size());
    joined.append(directory);
    // An empty directory gives the bare name; "a/" and "b" give "a/b".
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined.append(name);
    return joined;
}

std::string_view file_name(std::string_view path)
{
    // memrchr searches a word at a time; the menu asks this of every playlist on every pass.
    const void* separator = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
    if (separator == nullptr)
        return path;
    // For "a/b.m3u" the separator is at 1, so the view starts at 2; "a/" gives an empty name.
    return path.substr(static_cast<std::size_t>(static_cast<const char*>(separator) - path.data()) + 1);
}

char32_t to_small_letter(char32_t c)
{
    return text::lower_ascii(c);
}

}  // namespace kavuno::platform
