#include "platform/directory.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <windows.h>

#include "platform/handle.h"
#include "platform/windows/wide.h"
#include "text/text.h"

namespace kavuno::platform {

namespace {

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// A search of FindFirstFileEx, closed with FindClose(); none is INVALID_HANDLE_VALUE.
struct FindTraits {
    using native_type = HANDLE;
    static HANDLE none() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE search) noexcept { return search != INVALID_HANDLE_VALUE; }
    static void close(HANDLE search) noexcept { ::FindClose(search); }
};

// `units` in small letters by the invariant locale's rules, in place; unchanged where the system
// cannot map them.
void lower_in_place(std::wstring& units)
{
    std::wstring lowered(units.size(), L'\0');
    int done = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units.data(), static_cast<int>(units.size()),
                               lowered.data(), static_cast<int>(lowered.size()), nullptr, nullptr, 0);
    if (done == static_cast<int>(units.size()))
        units = std::move(lowered);
}

}  // namespace

std::expected<void, SystemError> for_each_directory_entry(const std::string& directory,
                                                          const std::function<void(std::string_view)>& visit)
{
    std::wstring wide = windows::to_wide(directory);
    // FindFirstFile reports a missing directory and a file in the way alike; tell them apart
    // first, as opendir does.
    DWORD attributes = ::GetFileAttributesW(wide.empty() ? L"." : wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(windows::last_windows_error("GetFileAttributesW"));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::unexpected(system_error("GetFileAttributesW", ENOTDIR));

    std::wstring pattern = windows::to_wide(join_path(directory, "*"));
    WIN32_FIND_DATAW entry;
    UniqueHandle<FindTraits> search(
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
    if (!search) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)  // an empty drive root has not even "." and ".."
            return {};
        return std::unexpected(windows::windows_error("FindFirstFileExW", error));
    }
    do {
        std::wstring_view name(entry.cFileName);
        if (name != L"." && name != L"..")
            visit(windows::to_utf8(name));
    } while (::FindNextFileW(search.get(), &entry));
    if (DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES)
        return std::unexpected(windows::windows_error("FindNextFileW", error));
    return {};
}

char32_t to_small_letter(char32_t c)
{
    if (c < 0x80)
        return text::lower_ascii(c);
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;  // half of a pair, not a character
    if (c <= 0xFFFF) {
        // The small letters of the whole basic plane, worked out once; a sort asks for many.
        static const std::wstring plane = [] {
            std::wstring units(0x10000, L'\0');
            for (std::size_t i = 0; i < units.size(); ++i)
                units[i] = i >= 0xD800 && i <= 0xDFFF ? L' ' : static_cast<wchar_t>(i);
            lower_in_place(units);
            for (std::size_t i = 0xD800; i <= 0xDFFF; ++i)
                units[i] = static_cast<wchar_t>(i);
            return units;
        }();
        auto lowered = static_cast<char32_t>(plane[c]);
        // Only a character that stays one unit counts: the few that become a pair's half keep
        // their own code.
        return lowered >= 0xD800 && lowered <= 0xDFFF ? c : lowered;
    }
    if (c > 0x10FFFF)
        return c;
    std::wstring pair{static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
                      static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    lower_in_place(pair);
    if (pair.size() != 2 || pair[0] < 0xD800 || pair[0] > 0xDBFF || pair[1] < 0xDC00 || pair[1] > 0xDFFF)
        return c;
    return 0x10000 + ((static_cast<char32_t>(pair[0]) - 0xD800) << 10) + (static_cast<char32_t>(pair[1]) - 0xDC00);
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

bool file_name_before(std::string_view left, std::string_view right)
{
    // Character by character, each in small letters, by its code.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        auto a = static_cast<unsigned char>(left[i]);
        auto b = static_cast<unsigned char>(right[j]);
        if (a < 0x80 && b < 0x80) {  // the common case, without decoding
            a = static_cast<unsigned char>(text::lower_ascii(static_cast<char>(a)));
            b = static_cast<unsigned char>(text::lower_ascii(static_cast<char>(b)));
            if (a != b)
                return a < b;
            ++i;
            ++j;
            continue;
        }
        std::size_t left_length = 0;
        std::size_t right_length = 0;
        char32_t c = to_small_letter(text::decode_utf8(left.substr(i), left_length));
        char32_t d = to_small_letter(text::decode_utf8(right.substr(j), right_length));
        if (c != d)
            return c < d;
        i += left_length;
        j += right_length;
    }
    return i == left.size() && j < right.size();
}

}  // namespace kavuno::platform
