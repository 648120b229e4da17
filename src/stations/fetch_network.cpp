// The network in a build with libcurl: requests go through the network side (network.h).

#include "stations/fetch.h"

namespace kavuno::stations {

NetworkSupport network_support()
{
    return NetworkSupport::present;
}

std::expected<Response, NetError> fetch_playlist(const std::string& url, std::size_t limit)
{
    return http_get(url, request_options(), limit);
}

std::expected<std::vector<FoundStation>, NetError> search_stations(const SearchQuery& query, const std::string& server)
{
    return search(query, server.empty() ? api_servers() : std::vector<std::string>{server}, request_options());
}

std::vector<ProbeResult> probe_streams(const std::vector<std::string>& urls, std::size_t parallel,
                                       const std::function<void(std::size_t done)>& progress)
{
    return probe_all(urls, request_options(), parallel, progress);
}

}  // namespace kavuno::stations
