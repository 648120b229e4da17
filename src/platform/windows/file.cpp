#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/windows/wide.h"

namespace kavuno::platform {

// Files go through the C runtime's descriptors, which report their failures as errno values with
// the C library's text, as on POSIX systems.

std::optional<std::uint64_t> File::size() const
{
    struct _stat64 info { };
    if (::_fstat64(descriptor_.get(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::expected<File, SystemError> open_file(const std::string& path, const ExitSignals* /*interrupt*/)
{
    // A FIFO of the POSIX kind does not exist here; nothing waits for a writer.
    // The narrow open would read the path in the ANSI code page; the wide one takes any name.
    if (path.find('\0') != std::string::npos)
        return std::unexpected(system_error("_wopen", EINVAL));
    Descriptor fd(::_wopen(windows::to_wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    if (!fd)
        return std::unexpected(system_error("_wopen", errno));
    return File(std::move(fd));
}

std::expected<std::size_t, SystemError> read_some(File& file, char* buffer, std::size_t size,
                                                  const ExitSignals* /*interrupt*/)
{
    // Files here do not keep a read waiting the way a FIFO does.
    int got = ::_read(file.descriptor(), buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    if (got < 0)
        return std::unexpected(system_error("_read", errno));
    return static_cast<std::size_t>(got);
}

}  // namespace kavuno::platform
