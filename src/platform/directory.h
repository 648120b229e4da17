#pragma once
// Reading a directory's entries, joining path texts and ordering file names, by the platform's own
// rules.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace kavuno::platform {

/// The names of the entries of `directory` ("." and ".." left out), in no particular order.
/// Fails with the system's error (ENOENT or ENOTDIR when there is no such directory).
[[nodiscard]] std::expected<std::vector<std::string>, SystemError> directory_entries(const std::string& directory);

/// Calls `visit` with the name of each entry of `directory` ("." and ".." left out), in no
/// particular order, keeping none of them. Fails like directory_entries; entries visited before
/// a failure stay visited.
[[nodiscard]] std::expected<void, SystemError>
for_each_directory_entry(const std::string& directory, const std::function<void(std::string_view)>& visit);

/// `directory` joined with `name`: "name" alone when `directory` is empty, no second separator
/// when it ends in one.
[[nodiscard]] std::string join_path(std::string_view directory, std::string_view name);

/// The last component of a path text: everything after its last separator.
[[nodiscard]] std::string_view file_name(std::string_view path);

/// The small letter of the character `c` by the system's rules for file names: on Windows, the
/// lower case of the invariant locale; elsewhere, where names are not compared in small letters,
/// that of the ASCII letters. Any other character is itself.
[[nodiscard]] char32_t to_small_letter(char32_t c);

/// Whether file name `left` comes before `right` in this system's order of names: character
/// codes one by one; on POSIX systems byte by byte, case-sensitive (UTF-8 names thus sort by
/// their character codes); on Windows each character in small letters, as the system folds
/// file names.
#ifdef _WIN32
[[nodiscard]] bool file_name_before(std::string_view left, std::string_view right);
#else
[[nodiscard]] inline bool file_name_before(std::string_view left, std::string_view right)
{
    return left < right;  // std::string_view compares bytes as unsigned values
}
#endif

}  // namespace kavuno::platform
