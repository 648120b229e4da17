#include "platform/file.h"

#include <cerrno>

// What every platform builds on its own open and read.

namespace kavuno::platform {

std::expected<std::string, SystemError> read_file(File& file, std::size_t limit)
{
    std::string text;
    if (auto size = file.size()) {
        if (*size > limit)
            return std::unexpected(limit_reached("read_file", EFBIG));
        text.reserve(static_cast<std::size_t>(*size));
    }
    char chunk[65536];
    for (;;) {
        auto got = read_some(file, chunk, sizeof chunk);
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            return text;
        text.append(chunk, *got);
        if (text.size() > limit)  // it grew while being read, or has no size to tell
            return std::unexpected(limit_reached("read_file", EFBIG));
    }
}

std::expected<std::string, SystemError> read_file(const std::string& path, std::size_t limit)
{
    auto file = open_file(path);
    if (!file)
        return std::unexpected(file.error());
    return read_file(*file, limit);
}

}  // namespace kavuno::platform
