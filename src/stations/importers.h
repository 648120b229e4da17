#pragma once
// The playlists the companion splits into one station each: extended M3U (and M3U8), PLS and
// XSPF. Each importer reads bytes (a UTF-8 byte-order mark and CRLF or CR line ends are taken)
// and gives the stations in the playlist's order, each named by its title or, without one, by
// its address; entries whose address address_problem refuses, and repeats of an address, are
// skipped with the reason.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "stations/station.h"

namespace kavuno::stations {

enum class Format { m3u, pls, xspf };

/// Why a playlist could not be read at all.
struct ImportError {
    enum class Kind {
        unsupported,  ///< this build cannot read the format
        malformed,  ///< the text is not what the format requires (`detail`, at `line`)
        entities,  ///< the XML declares entities, which are not expanded here
    };
    Kind kind = Kind::malformed;
    std::string detail;
    std::size_t line = 0;
};

/// The format of a playlist: by its content type (as a server sends it, parameters and letter
/// case aside), else by the ending of `source` (a file name or an address: .m3u, .m3u8, .pls,
/// .xspf), else by its first bytes ("#EXTM3U", "[playlist]", "<?xml" or "<playlist"); a text
/// without any of these is taken as a list of addresses, M3U. None for a web page (HTML), which
/// servers give in place of playlists they do not have.
[[nodiscard]] std::optional<Format> playlist_format(std::string_view content_type, std::string_view source,
                                                    std::string_view bytes);

/// An M3U playlist: every line that is neither blank nor a comment is an entry; "#EXTINF:" before
/// it gives its title, everything after the first comma that follows the duration and the
/// attributes (whose quoted values may hold commas). Text that is not UTF-8 is read as Latin-1.
[[nodiscard]] Imported import_m3u(std::string_view bytes);

/// The title of an "#EXTINF:" line (the whole line); empty when it has none.
[[nodiscard]] std::string_view extinf_title(std::string_view line);

/// A PLS playlist: the FileN and TitleN keys of its [playlist] section (or of the lines before any
/// section), letter case ignored, in the order of N. A TitleN without FileN is skipped as an entry
/// without address, a second FileN for the same N as a repeat. Text that is not UTF-8 is read as
/// Latin-1.
[[nodiscard]] Imported import_pls(std::string_view bytes);

/// An XSPF playlist (XML, in any encoding the XML declaration names that the parser knows): each
/// track's first location that is an acceptable address, titled by its title. A track without
/// location is skipped as an entry without address. Documents that declare entities are refused.
[[nodiscard]] std::expected<Imported, ImportError> import_xspf(std::string_view bytes);

/// Whether this build reads XSPF playlists (it needs the expat XML parser).
[[nodiscard]] bool xspf_available();

/// Runs the importer of `format`.
[[nodiscard]] std::expected<Imported, ImportError> import_playlist(Format format, std::string_view bytes);

}  // namespace kavuno::stations
