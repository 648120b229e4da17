#pragma once
// Station names made safe as file names, and the playlist files that carry them: their number
// prefix, their name and their text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::stations {

/// The longest station name, in bytes, before a " (N)" that tells two stations of one name apart.
/// With the number prefix, that and ".m3u", a file name stays far below the 255 bytes (Linux) or
/// UTF-16 units (Windows) that a name may have.
inline constexpr std::size_t longest_name = 120;

/// The name used when neither a station's title nor its address gives one.
inline constexpr std::string_view fallback_name = "Station";

/// `name` made safe as (a part of) a file name on Linux and Windows, the menu showing it as it is:
/// tabs, line breaks and runs of spaces become one space; other controls (C0, DEL, C1) and the
/// controls of bidirectional text are dropped; a byte that is not UTF-8, a slash, a backslash and
/// each of < > : " | ? * becomes "_"; white space and dots at the end and white space at the
/// start are removed; the name is cut to longest_name bytes at a character boundary; a Windows
/// device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, in any letter case, also
/// with an extension, as "nul.txt") gets a "_" after it. May be empty.
[[nodiscard]] std::string safe_station_name(std::string_view name);

/// The name a station is written under: `title` made safe, or when that is empty the name its
/// address gives (name_from_address) made safe, or else fallback_name.
[[nodiscard]] std::string station_file_name_part(std::string_view title, std::string_view address);

/// The number prefix the launcher strips from a file name (one to three digits and a "-"): the
/// digits, or none.
[[nodiscard]] std::optional<std::string_view> number_prefix(std::string_view file_name);

/// The numbers of new stations: they continue after the highest number prefix of the directory,
/// as wide as that one (at least two digits, wider only when the number needs it), so that the
/// launcher's menu, sorted by file name, lists new stations last. The launcher strips at most
/// three digits, so 999 is the last number there is.
class Numbering {
public:
    /// The numbering for a directory whose entries have the names `existing`.
    explicit Numbering(const std::vector<std::string>& existing);

    /// The prefix of the next station ("07", "100"), counted as taken; none after 999.
    [[nodiscard]] std::optional<std::string> take();

    /// The highest number the launcher can show as a prefix.
    static constexpr unsigned last = 999;

    /// Whether the last prefix taken is wider than the highest prefix that was there before
    /// ("08" after "7", "100" after "99"). The menu, sorted character by character, then lists
    /// it before the older stations ("100-" before "99-") until those are renamed as wide.
    [[nodiscard]] bool widened() const { return widened_; }

private:
    unsigned next_ = 1;
    std::size_t width_ = 2;
    std::size_t existing_width_ = 0;  // of the highest prefix there was; 0 for none
    bool widened_ = false;
};

/// The file name of a station: "<prefix>-<name>.m3u", or "<prefix>-<name> (<copy>).m3u" for a
/// copy number from 2 up. The launcher's menu shows it as "<name>" or "<name> (<copy>)".
[[nodiscard]] std::string playlist_file_name(std::string_view prefix, std::string_view name, unsigned copy = 1);

/// The name a copy number gives: `name`, or "<name> (<copy>)" from 2 up.
[[nodiscard]] std::string numbered_name(std::string_view name, unsigned copy);

/// The text of a station's playlist: "#EXTM3U", "#EXTINF:-1,<name>" and the address, each on a
/// line of its own ended by "\n".
[[nodiscard]] std::string playlist_text(std::string_view name, std::string_view address);

}  // namespace kavuno::stations
