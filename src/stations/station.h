#pragma once
// A station as the companion writes it, and why an entry of a playlist or the command line is
// not written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::stations {

/// One station: the name the menu is to show and its stream address.
struct Station {
    std::string name;
    std::string address;

    bool operator==(const Station&) const = default;
};

/// Why an entry is not written. The first group is about the address itself (see
/// address_problem); the others about the entry of an imported playlist.
enum class Problem {
    empty_address,  ///< nothing where the address should be
    not_http,  ///< not an http:// or https:// address (a relative path, a file, another scheme)
    no_host,  ///< http:// or https:// without a host
    white_space,  ///< white space inside the address
    control_character,  ///< a control character (C0, DEL or C1) in the address
    not_utf8,  ///< bytes that are not UTF-8
    too_long,  ///< longer than longest_address bytes
    no_address,  ///< the entry has a title but no address (a PLS TitleN without FileN, ...)
    duplicate,  ///< the same address, or the same entry, as an earlier one of the playlist
};

/// Whether an entry skipped for `problem` was refused (the program then ends with status 1),
/// rather than left out as a repeat of one that is written.
[[nodiscard]] constexpr bool is_refusal(Problem problem)
{
    return problem != Problem::duplicate;
}

/// Where in its playlist a skipped entry is.
enum class Place {
    line,  ///< M3U: the line number
    entry,  ///< PLS: the number N of FileN / TitleN
    track,  ///< XSPF: the track, counted from 1
};

struct SkippedEntry {
    Place place = Place::line;
    std::size_t number = 0;
    std::string text;  ///< the address as written, or the title when there is none
    Problem problem = Problem::not_http;

    bool operator==(const SkippedEntry&) const = default;
};

/// What an importer found in a playlist: the stations to write, in the playlist's order, and the
/// entries it left out.
struct Imported {
    std::vector<Station> stations;
    std::vector<SkippedEntry> skipped;
};

}  // namespace kavuno::stations
