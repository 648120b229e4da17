#pragma once
// Writing stations into the stream directory, one playlist each, numbered after those there.

#include <expected>
#include <set>
#include <string>

#include "platform/system_error.h"
#include "stations/station.h"
#include "stations/station_name.h"

namespace kavuno::stations {

/// A station as it was written (or, in a dry run, would be).
struct Written {
    std::string file_name;  ///< "07-Jazz FM.m3u"
    std::string name;  ///< what the launcher's menu shows: "Jazz FM", or "Jazz FM (2)"
    bool widened = false;  ///< its number is wider than those before it (see Numbering::widened)
};

struct WriteError {
    enum class Kind {
        numbers_used_up,  ///< the directory has station number 999 already
        system,  ///< writing failed for `error`
    };
    Kind kind = Kind::system;
    platform::SystemError error;
    std::string file_name;  ///< the file that was to be written, for `system`
};

/// Writes stations into one directory. Each gets the next number (see Numbering) and its name
/// made safe (see station_file_name_part); a name that the menu shows already, letter case of
/// A to Z aside, or whose file exists, gets " (2)", " (3)", ... An existing file is never
/// replaced.
class StationWriter {
public:
    /// The writer for `directory` (a path text), from a listing of its entries; fails with the
    /// system's reason when the directory cannot be listed. A dry run writes nothing, but names
    /// and numbers the stations as if it did.
    [[nodiscard]] static std::expected<StationWriter, platform::SystemError> open(std::string directory, bool dry_run);

    /// Writes `station`, whose address address_problem accepts.
    [[nodiscard]] std::expected<Written, WriteError> write(const Station& station);

private:
    StationWriter(std::string directory, const std::vector<std::string>& entries, bool dry_run);

    std::string directory_;
    Numbering numbering_;
    std::set<std::string> shown_names_;  // in small letters
    bool dry_run_ = false;
};

}  // namespace kavuno::stations
