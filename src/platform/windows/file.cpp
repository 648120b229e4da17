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

}  // namespace kavuno::platform
