#pragma once
// The companion's use of the network, present only in builds with libcurl
// (KAVUNO_STATIONS_NETWORK): fetching a playlist, and the search and check commands.

#include <cstddef>
#include <expected>
#include <string>

#include "stations/network.h"

namespace kavuno::stations {

enum class NetworkSupport {
    absent,  ///< this build has no network access
    present,
};

/// How this build reaches the network. Unless it is present, fetch_playlist must not be called.
[[nodiscard]] NetworkSupport network_support();

/// The options of every request: the program's user agent and the default time limits.
[[nodiscard]] HttpOptions request_options();

/// GETs the playlist at `url` (http or https), at most `limit` bytes of it.
[[nodiscard]] std::expected<Response, NetError> fetch_playlist(const std::string& url, std::size_t limit);

}  // namespace kavuno::stations
