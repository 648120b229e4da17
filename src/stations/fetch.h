#pragma once
// The companion's use of the network, present only in builds with libcurl
// (KAVUNO_STATIONS_NETWORK): fetching a playlist, searching the station directory and probing
// streams. Builds without it have the same functions, which the program never calls there.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "stations/network.h"

namespace kavuno::stations {

enum class NetworkSupport {
    absent,  ///< this build has no network access
    present,
};

/// How this build reaches the network. Unless it is present, the functions below must not be
/// called.
[[nodiscard]] NetworkSupport network_support();

/// The options of every request: the program's user agent and the default time limits.
[[nodiscard]] HttpOptions request_options();

/// GETs the playlist at `url` (http or https), at most `limit` bytes of it.
[[nodiscard]] std::expected<Response, NetError> fetch_playlist(const std::string& url, std::size_t limit);

/// Searches the station directory: on `server` when one is given, else on the servers its DNS
/// names.
[[nodiscard]] std::expected<std::vector<FoundStation>, NetError> search_stations(const SearchQuery& query,
                                                                                 const std::string& server);

/// How many streams are probed at once at most.
inline constexpr std::size_t parallel_probes = 16;

/// The descriptors a probe may take (its connections, the resolver's), and those the program
/// keeps for the rest (standard streams, the transfers' own, files).
inline constexpr std::uint64_t descriptors_per_probe = 4;
inline constexpr std::uint64_t descriptors_kept = 16;

/// How many streams are probed at once by a process that may have `descriptors` open: as many as
/// those allow beside the ones kept, up to parallel_probes, and never less than one.
[[nodiscard]] constexpr std::size_t probes_at_once(std::uint64_t descriptors)
{
    if (descriptors <= descriptors_kept + descriptors_per_probe)
        return 1;
    const std::uint64_t room = (descriptors - descriptors_kept) / descriptors_per_probe;
    return room < parallel_probes ? static_cast<std::size_t>(room) : parallel_probes;
}

/// Probes the streams at `urls`, at most `parallel` at once, the results in their order;
/// `progress` (if set) hears the count done after each one ends.
[[nodiscard]] std::vector<ProbeResult> probe_streams(const std::vector<std::string>& urls, std::size_t parallel,
                                                     const std::function<void(std::size_t done)>& progress);

}  // namespace kavuno::stations
