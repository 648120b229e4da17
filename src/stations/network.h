#pragma once
// The companion's network side: one HTTP fetch, the community station directory's search, and
// the probe that tells a live stream from a dead one. Built on libcurl; absent from builds
// without it (see KAVUNO_STATIONS_NETWORK).

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::stations {

/// What every request of the companion shares.
struct HttpOptions {
    std::string user_agent;  ///< "KaVuNo/<version>"
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds total_timeout{15000};
};

/// Why a request brought no usable answer. The program turns it into a translated message.
enum class NetFailure {
    no_such_host,  ///< the name does not resolve
    refused,  ///< nothing listens there
    timeout,  ///< no answer within the time limits
    http_status,  ///< the server answered with an error status (see `status`)
    not_audio,  ///< (probes) the answer is no audio stream
    too_large,  ///< the answer is longer than the caller allows (see `limit`)
    bad_reply,  ///< (search) the reply is no list of stations
    too_deep,  ///< (search) the reply nests arrays and objects deeper than `limit` levels
    local,  ///< this computer failed, not the other side: no descriptor or memory left (see `detail`)
    other,  ///< anything else: TLS, a broken connection, ... (see `detail`)
};

struct NetError {
    NetFailure kind = NetFailure::other;
    long status = 0;  ///< the HTTP status, for http_status
    std::string detail;  ///< the library's own text, for other; the system's, for local
    std::size_t limit = 0;  ///< the most bytes taken, for too_large; the most levels, for too_deep
};

struct Response {
    long status = 0;
    std::string content_type;
    std::string body;
    std::string effective_url;  ///< after the redirects that were followed
};

/// GETs `url` (http or https only), following redirects, with the system's certificates and
/// the proxies the environment names. Fails with too_large (and `limit`) when the body passes
/// `limit` bytes, and with http_status for statuses from 400 up.
[[nodiscard]] std::expected<Response, NetError> http_get(const std::string& url, const HttpOptions& options,
                                                         std::size_t limit);

/// One station as the directory describes it (its own field names in comments).
struct FoundStation {
    std::string uuid;  ///< stationuuid
    std::string name;
    std::string url;
    std::string url_resolved;
    std::string countrycode;
    std::string codec;
    std::string tags;
    long bitrate = 0;
    long votes = 0;
    bool lastcheckok = false;
};

struct SearchQuery {
    std::string name;
    std::string tag;
    std::string countrycode;
    std::string language;
    std::string codec;
    int limit = 20;
};

/// The most bytes of a search reply: one of many thousand stations runs to some MiB.
inline constexpr std::size_t longest_search_reply = 32 * 1024 * 1024;

/// The deepest nesting of arrays and objects in a search reply: the list is one level, each
/// station a second, and the directory's fields add no more than one or two.
inline constexpr std::size_t deepest_search_reply = 64;

/// The first `most` stations of a reply of /json/stations/search (those past it are read and
/// passed over); fails with bad_reply on anything but an array of station objects. Fields of the
/// wrong type or missing are taken as empty or 0. A reply nested deeper than deepest_search_reply
/// fails with too_deep. No tree of the reply is built, so that no reply within the size limit
/// takes more than a small multiple of it in memory.
[[nodiscard]] std::expected<std::vector<FoundStation>, NetError>
parse_search_reply(std::string_view json, std::size_t most = std::numeric_limits<std::size_t>::max());

/// The directory's API servers as base URLs ("https://host"), in random order: from the DNS
/// SRV record _api._tcp.radio-browser.info, else from the addresses of all.api.radio-browser.info.
/// Empty when neither resolves.
[[nodiscard]] std::vector<std::string> api_servers();

/// Searches on the first of `servers` that answers, moving on when one fails (no connection,
/// no answer in time, an error status, a reply that is no list of stations); the last failure
/// when none does, no_such_host when there are no servers. A `limit` below 1 asks for one.
[[nodiscard]] std::expected<std::vector<FoundStation>, NetError>
search(const SearchQuery& query, const std::vector<std::string>& servers, const HttpOptions& options);

/// What a probe found at a stream address.
struct ProbeResult {
    bool alive = false;
    std::string content_type;  ///< alive: as the server sent it, if it did
    std::string bitrate;  ///< alive: icy-br, if sent
    std::string icy_name;  ///< alive: icy-name, if sent
    NetError error;  ///< dead: why
};

/// Probes every address the way a player connects (redirects followed, "ICY 200 OK" answers
/// taken, the first bytes read), at most `parallel` at once (0 counts as 1); the results in the
/// order of `urls`. An answer without body, or of a type no player plays (text/html, JSON, ...:
/// anything but none, audio/ and video/ types and the streams' and playlists' application/
/// types) is not_audio. `progress` (if set) is called after each one ends with the count done
/// so far, on the calling thread.
[[nodiscard]] std::vector<ProbeResult> probe_all(const std::vector<std::string>& urls, const HttpOptions& options,
                                                 std::size_t parallel,
                                                 const std::function<void(std::size_t done)>& progress);

}  // namespace kavuno::stations
