// New files on Windows: a hidden temporary file written and flushed, then moved to its name
// without MOVEFILE_REPLACE_EXISTING, which fails when the name is taken.

#include "stations/new_file.h"

#include <windows.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/directory.h"
#include "platform/system.h"

namespace kavuno::stations {

namespace {

// Translates a Windows error code into an errno value. The message is still the system's text for
// the Windows code, so a code that falls to EIO keeps its own explanation.
platform::SystemError windows_failure(DWORD code)
{
    int error = EIO;
    switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: error = EEXIST; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: error = ENOENT; break;
    case ERROR_ACCESS_DENIED: error = EACCES; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: error = ENOSPC; break;
    case ERROR_FILENAME_EXCED_RANGE: error = ENAMETOOLONG; break;
    default: break;
    }
    return platform::SystemError{error, std::system_category().message(static_cast<int>(code))};
}

std::wstring wide_path(const std::string& path)
{
    return platform::path_from_text(path).wstring();
}

}  // namespace

// Returns nothing on success. The content is complete and flushed before the target name appears,
// and a failure after the temporary file exists ends with its deletion.
std::optional<platform::SystemError> create_new_file(const std::string& directory, const std::string& name,
                                                     std::string_view content)
{
    const std::wstring target = wide_path(platform::join_path(directory, name));
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // A name of its own for this process and attempt; another one is tried while it is taken.
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        // The temporary file lies in the target's directory, so the final move is a rename within
        // one volume; MoveFileExW without MOVEFILE_COPY_ALLOWED does not cross volumes.
        temporary = wide_path(platform::join_path(directory,
                                                  ".kavuno-stations-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                                      std::to_string(attempt) + ".tmp"));
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD code = ::GetLastError();
            // Only a taken name leads to another attempt. Numbers 0 to 100 are tried, then the
            // error is returned.
            if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt >= 100)
                return windows_failure(code);
        }
    }
    std::optional<platform::SystemError> failure;
    while (!content.empty() && !failure) {
        // WriteFile counts in a DWORD, so content goes out in pieces of at most 256 MiB: 600 MiB
        // becomes 256, 256 and 88.
        DWORD piece = content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), piece, &written, nullptr))
            failure = windows_failure(::GetLastError());
        // Drops what was really written, so a short write continues from the right byte.
        content.remove_prefix(written);
    }
    // The flush needs the open handle, and the handle must be closed before the move, because the
    // file was opened without sharing.
    if (!failure && !::FlushFileBuffers(file))
        failure = windows_failure(::GetLastError());
    ::CloseHandle(file);
    if (!failure) {
        // The hidden mark belongs to the temporary file only.
        ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
            failure = windows_failure(::GetLastError());
    }
    if (failure)
        ::DeleteFileW(temporary.c_str());
    return failure;
}

}  // namespace kavuno::stations
