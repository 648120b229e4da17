/*
 * Gives each station a number and a free name, then creates its playlist file. The directory is
 * listed once, in open(); the numbering and the set of shown names start from that listing, and
 * write() updates both, so stations of one run also avoid each other. A file that appears later is
 * noticed only when creating one fails with EEXIST.
 */
#include "stations/station_writer.h"

#include <cassert>
#include <cerrno>

#include "library/stream_library.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "stations/address.h"
#include "stations/text_rules.h"

namespace kavuno::stations {

namespace {

// How many copies of one name are tried before giving up.
constexpr unsigned most_copies = 1000;

std::string small_letters(std::string_view name)
{
    std::string small;
    for (char c : name)
        small.push_back(text::lower_ascii(c));
    return small;
}

}  // namespace

std::expected<StationWriter, platform::SystemError> StationWriter::open(std::string directory, bool dry_run)
{
    auto entries = platform::directory_entries(directory);
    if (!entries)
        return std::unexpected(entries.error());
    return StationWriter(std::move(directory), *entries, dry_run);
}

StationWriter::StationWriter(std::string directory, const std::vector<std::string>& entries, bool dry_run)
    : directory_(std::move(directory))
    , numbering_(entries)
    , dry_run_(dry_run)
{
    // Other entries add no shown name, though their number prefixes still count in numbering_.
    for (const auto& entry : entries)
        if (library::has_playlist_suffix(entry))
            shown_names_.insert(small_letters(library::display_name(entry)));
}

std::expected<Written, WriteError> StationWriter::write(const Station& station)
{
    assert(!address_problem(station.address));
    const std::string name = station_file_name_part(station.name, station.address);
    // Taken once for all copies tried, and not given back when writing fails.
    auto prefix = numbering_.take();
    if (!prefix)
        return std::unexpected(WriteError{WriteError::Kind::numbers_used_up, {}, {}});
    std::string file_name;
    // What the last try met, when a name was tried at all: every name it tried was taken.
    platform::SystemError taken = platform::system_error("StationWriter::write", EEXIST);
    for (unsigned copy = 1; copy <= most_copies; ++copy) {
        std::string shown = numbered_name(name, copy);
        // Looks up and claims the name in one step: with "jazz fm" shown, "Jazz FM" moves on to
        // "Jazz FM (2)".
        if (!shown_names_.insert(small_letters(shown)).second)
            continue;
        file_name = playlist_file_name(*prefix, name, copy);
        // Returns after number and name are claimed, so the next station of a dry run is named as
        // in a real one.
        if (dry_run_)
            return Written{std::move(file_name), std::move(shown), numbering_.widened()};
        auto created = platform::write_new_file(directory_, file_name, playlist_text(shown, station.address));
        if (created)
            return Written{std::move(file_name), std::move(shown), numbering_.widened()};
        // Only a taken name is worth another copy number; other failures end the attempt at once.
        if (created.error().code != EEXIST)
            return std::unexpected(
                WriteError{WriteError::Kind::system, std::move(created.error()), std::move(file_name)});
        taken = std::move(created.error());
    }
    return std::unexpected(WriteError{WriteError::Kind::system, std::move(taken), std::move(file_name)});
}

}  // namespace kavuno::stations
