// New files on POSIX systems: mkstemp, fsync, then a rename that replaces nothing (renameat2 with
// RENAME_NOREPLACE on Linux, else a hard link).

#include "stations/new_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/directory.h"

namespace kavuno::stations {

namespace {

std::optional<platform::SystemError> write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return platform::system_error(errno);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0)
        return platform::system_error(errno);
    return std::nullopt;
}

// Gives the temporary file its name, unless that name is taken.
std::optional<platform::SystemError> name_without_replacing(const std::string& temporary, const std::string& target)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    // File systems without the flag refuse it; a hard link does the same there.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return platform::system_error(errno);
#endif
    if (::link(temporary.c_str(), target.c_str()) != 0)
        return platform::system_error(errno);
    ::unlink(temporary.c_str());
    return std::nullopt;
}

// Flushes the directory's entries, so that the new name survives a crash. A directory that
// cannot be opened or flushed (some file systems refuse) leaves the file as it is.
void flush_directory(const std::string& directory)
{
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    static_cast<void>(::fsync(fd));
    ::close(fd);
}

}  // namespace

std::optional<platform::SystemError> create_new_file(const std::string& directory, const std::string& name,
                                                     std::string_view content)
{
    const std::string target = platform::join_path(directory, name);
    // Hidden, and without the playlist ending: the launcher never lists it.
    std::string temporary = platform::join_path(directory, ".kavuno-stations-XXXXXX");
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return platform::system_error(errno);
    auto failure = write_all(fd, content);
    if (::close(fd) != 0 && !failure)
        failure = platform::system_error(errno);
    if (!failure)
        failure = name_without_replacing(temporary, target);
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    flush_directory(directory);
    return std::nullopt;
}

}  // namespace kavuno::stations
