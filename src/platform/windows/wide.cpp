#include "platform/windows/wide.h"

#include <cerrno>
#include <climits>
#include <windows.h>

namespace kavuno::platform::windows {

namespace {

// The conversion calls count in int: longer texts go through them in pieces small enough that
// both what goes in and what comes out fit. UTF-8 never takes fewer units than UTF-16, and one
// UTF-16 unit takes at most three bytes of UTF-8.
constexpr std::size_t max_utf8_piece = INT_MAX;
constexpr std::size_t max_utf16_piece = INT_MAX / 3;

constexpr wchar_t replacement_character = 0xFFFD;

int to_errno(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH: return ENOEXEC;
    default: return EIO;
    }
}

}  // namespace

std::wstring to_wide(std::string_view text)
{
    return to_wide(text, max_utf8_piece);
}

std::wstring to_wide(std::string_view text, std::size_t piece)
{
    std::wstring wide;
    while (!text.empty()) {
        // A piece ends before a character's continuation bytes, so that no character is split.
        std::size_t size = text.size();
        if (size > piece) {
            size = piece;
            for (std::size_t back = 0; back < 3 && size > 1 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80;
                 ++back)
                --size;
        }
        auto count = static_cast<int>(size);
        int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), count, nullptr, 0);
        std::size_t at = wide.size();
        if (length > 0) {
            wide.resize(at + static_cast<std::size_t>(length));
            length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), count, wide.data() + at, length);
        }
        if (length <= 0) {
            // The system could not convert the piece (never seen in practice). It stands as
            // U+FFFD: left out, it could turn a name into another valid one.
            wide.resize(at);
            wide += replacement_character;
        } else {
            wide.resize(at + static_cast<std::size_t>(length));
        }
        text.remove_prefix(size);
    }
    return wide;
}

std::string to_utf8(std::wstring_view text)
{
    return to_utf8(text, max_utf16_piece);
}

std::string to_utf8(std::wstring_view text, std::size_t piece)
{
    std::string narrow;
    while (!text.empty()) {
        // A piece never ends between the two halves of a surrogate pair.
        std::size_t size = text.size();
        if (size > piece) {
            size = piece;
            if (size > 1 && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF)
                --size;
        }
        auto count = static_cast<int>(size);
        int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), count, nullptr, 0, nullptr, nullptr);
        std::size_t at = narrow.size();
        if (length > 0) {
            narrow.resize(at + static_cast<std::size_t>(length));
            length =
                ::WideCharToMultiByte(CP_UTF8, 0, text.data(), count, narrow.data() + at, length, nullptr, nullptr);
        }
        if (length <= 0) {
            // As above: a piece the system could not convert.
            narrow.resize(at);
            narrow += "\xEF\xBF\xBD";  // U+FFFD
        } else {
            narrow.resize(at + static_cast<std::size_t>(length));
        }
        text.remove_prefix(size);
    }
    return narrow;
}

SystemError windows_error(std::string_view call, unsigned long code)
{
    wchar_t* buffer = nullptr;
    DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string description;
    if (length > 0 && buffer != nullptr) {
        description = to_utf8(std::wstring_view(buffer, length));
        ::LocalFree(buffer);
        // The system's texts end in a line break, sometimes after a full stop.
        while (!description.empty() &&
               (description.back() == '\n' || description.back() == '\r' || description.back() == ' ' ||
                description.back() == '.'))
            description.pop_back();
    } else {
        description = "Windows error " + std::to_string(code);
    }
    return SystemError{to_errno(code), std::move(description), call};
}

SystemError last_windows_error(std::string_view call)
{
    return windows_error(call, ::GetLastError());
}

}  // namespace kavuno::platform::windows
