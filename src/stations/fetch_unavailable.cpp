// The network in a build without libcurl (the Windows build): there is none, and the program
// says so before it would call any of these.

#include "stations/fetch.h"

namespace kavuno::stations {

namespace {

NetError no_network()
{
    return NetError{NetFailure::other, 0, "this build has no network access"};
}

}  // namespace

NetworkSupport network_support()
{
    return NetworkSupport::absent;
}

std::expected<Response, NetError> fetch_playlist(const std::string& /*url*/, std::size_t /*limit*/)
{
    return std::unexpected(no_network());
}

std::expected<std::vector<FoundStation>, NetError> search_stations(const SearchQuery& /*query*/,
                                                                   const std::string& /*server*/)
{
    return std::unexpected(no_network());
}

std::vector<ProbeResult> probe_streams(const std::vector<std::string>& urls, std::size_t /*parallel*/,
                                       const std::function<void(std::size_t done)>& /*progress*/)
{
    std::vector<ProbeResult> results(urls.size());
    for (auto& result : results)
        result.error = no_network();
    return results;
}

}  // namespace kavuno::stations
