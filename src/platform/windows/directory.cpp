#include "platform/directory.h"

#include <cerrno>
#include <cstring>
#include <windows.h>

#include "platform/windows/wide.h"

namespace kavuno::platform {

namespace {

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

struct FindCloser {
    HANDLE handle;
    ~FindCloser() { ::FindClose(handle); }
};

}  // namespace

std::optional<SystemError> for_each_directory_entry(const std::string& directory,
                                                    const std::function<void(std::string_view)>& visit)
{
    std::wstring wide = windows::to_wide(directory);
    // FindFirstFile reports a missing directory and a file in the way alike; tell them apart
    // first, as opendir does.
    DWORD attributes = ::GetFileAttributesW(wide.empty() ? L"." : wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return windows::last_windows_error();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return SystemError{ENOTDIR, std::strerror(ENOTDIR)};

    std::wstring pattern = windows::to_wide(join_path(directory, "*"));
    WIN32_FIND_DATAW entry;
    HANDLE found = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (found == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)  // an empty drive root has not even "." and ".."
            return std::nullopt;
        return windows::windows_error(error);
    }
    FindCloser closer{found};
    do {
        std::wstring_view name(entry.cFileName);
        if (name != L"." && name != L"..")
            visit(windows::to_utf8(name));
    } while (::FindNextFileW(found, &entry));
    if (DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES)
        return windows::windows_error(error);
    return std::nullopt;
}

std::string join_path(std::string_view directory, std::string_view name)
{
    std::string joined;
    joined.reserve(directory.size() + 1 + name.size());
    joined.append(directory);
    // "C:" names the current directory of drive C, so "C:name" stays relative to it.
    bool drive_only = joined.size() == 2 && joined[1] == ':';
    if (!joined.empty() && !is_separator(joined.back()) && !drive_only)
        joined += '\\';
    joined.append(name);
    return joined;
}

std::string_view file_name(std::string_view path)
{
    auto separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return path.substr(separator + 1);
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(2);
    return path;
}

}  // namespace kavuno::platform
