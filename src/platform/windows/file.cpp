#include "platform/file.h"

#include <cerrno>

#include "platform/windows/wide.h"

namespace kavuno::platform {

std::FILE* open_file(const std::string& path, const char* mode, const ExitSignals* /*interrupt*/)
{
    // A FIFO of the POSIX kind does not exist here; nothing waits for a writer.
    // The narrow fopen would read the path in the ANSI code page; the wide one takes any name.
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    return ::_wfopen(windows::to_wide(path).c_str(), windows::to_wide(mode).c_str());
}

std::ptrdiff_t read_some(std::FILE* file, char* buffer, std::size_t size, const ExitSignals* /*interrupt*/)
{
    // Files here do not keep a read waiting the way a FIFO does.
    std::size_t got = std::fread(buffer, 1, size, file);
    if (got == 0 && std::ferror(file) != 0)
        return -1;
    return static_cast<std::ptrdiff_t>(got);
}

}  // namespace kavuno::platform
