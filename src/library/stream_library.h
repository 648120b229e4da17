#pragma once
// The stream directory as a list of stations: which files are playlists, their order, their
// display names, and the stream address each one holds.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace kavuno::library {

/// Whether `file_name` ends in ".m3u" in any letter case. The suffix starts at the last "."; a
/// name whose only "." is its first character has none.
[[nodiscard]] bool has_playlist_suffix(std::string_view file_name);

/// The menu order of two file names: character codes one by one (case-sensitive on POSIX
/// systems, in small letters on Windows).
[[nodiscard]] bool sorts_before(std::string_view left, std::string_view right);

/// The name a station shows in the menu: the playlist's file name without a leading "NNN-" (zero
/// to three digits) and without a trailing ".m3u" in small letters. May be empty.
[[nodiscard]] std::string display_name(std::string_view playlist);

enum class ListingFailure { directory_missing, unreadable };

struct ListingError {
    ListingFailure kind = ListingFailure::unreadable;
    platform::SystemError error;
};

/// The playlists of `directory` (not recursive, hidden entries included) as path texts, the
/// directory joined with each file name, in menu order. Fails when the directory is missing or
/// cannot be read.
[[nodiscard]] std::expected<std::vector<std::string>, ListingError> list_playlists(const std::string& directory);

enum class AddressFailure { no_address, not_found, unreadable };

struct AddressError {
    AddressFailure kind = AddressFailure::no_address;
    std::string description;  ///< the system's description, for `unreadable`
};

/// The stream address of a playlist: its first line that, trimmed, is neither empty nor begins
/// with "#" (a comment) or "-" (it would reach the player as an option). Lines end at LF, CRLF
/// or a lone CR. Reading stops at the address. Text that does not decode in `encoding` up to the
/// address makes the file unreadable.
[[nodiscard]] std::expected<std::string, AddressError> read_stream_address(const std::string& playlist,
                                                                           const std::string& encoding);

}  // namespace kavuno::library
