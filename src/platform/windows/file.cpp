#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

#include "platform/directory.h"
#include "platform/ending.h"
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

std::expected<void, SystemError> write_new_file(const std::string& directory, const std::string& name,
                                                std::string_view content)
{
    // New files go through the system's own calls: only they create a file that no other may
    // have, and move it to a name without replacing what has that name.
    if (directory.find('\0') != std::string::npos || name.find('\0') != std::string::npos)
        return std::unexpected(system_error("write_new_file", EINVAL));
    const std::wstring target = windows::to_wide(join_path(directory, name));
    std::wstring temporary;
    WindowsHandle file;
    // A name of its own for this process and attempt; another one is tried while it is taken.
    for (unsigned attempt = 0; !file; ++attempt) {
        const std::string temporary_text = join_path(directory,
                                                     ".kavuno-new-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                                         std::to_string(attempt) + ".tmp");
        temporary = windows::to_wide(temporary_text);
        // An ending event (ending.h) deletes the file while it is being written, through the
        // sharing of deletion; the hold keeps the event from coming between creation and mark.
        EndingHold hold;
        file.reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!file) {
            DWORD code = ::GetLastError();
            if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt >= 100)
                return std::unexpected(windows::windows_error("CreateFileW", code));
            continue;
        }
        mark_temporary_file(temporary_text);
    }
    std::expected<void, SystemError> written;
    while (!content.empty() && written) {
        DWORD piece = content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
        DWORD done = 0;
        if (!::WriteFile(file.get(), content.data(), piece, &done, nullptr))
            written = std::unexpected(windows::last_windows_error("WriteFile"));
        content.remove_prefix(done);
    }
    if (written && !::FlushFileBuffers(file.get()))
        written = std::unexpected(windows::last_windows_error("FlushFileBuffers"));
    file.reset();
    EndingHold hold;
    if (written) {
        // The hidden mark belongs to the temporary file only.
        ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
        if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
            written = std::unexpected(windows::last_windows_error("MoveFileExW"));
    }
    if (!written)
        ::DeleteFileW(temporary.c_str());
    clear_temporary_file();
    return written;
}

}  // namespace kavuno::platform
