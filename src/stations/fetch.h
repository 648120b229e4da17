#pragma once
// The companion's use of the network, present only in builds with libcurl
// (KAVUNO_STATIONS_NETWORK): fetching a playlist, searching the station directory and probing
// streams. Builds without it have the same functions, which the program never calls there.

#include <cstddef>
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

/// How many streams are probed at once.
inline constexpr std::size_t parallel_probes = 16;

/// Probes the streams at `urls`, the results in their order; `progress` (if set) hears the count
/// done after each one ends.
[[nodiscard]] std::vector<ProbeResult> probe_streams(const std::vector<std::string>& urls,
                                                     const std::function<void(std::size_t done)>& progress);

}  // namespace kavuno::stations
