// The network in a build without libcurl (the Windows build): there is none.

#include "stations/fetch.h"

namespace kavuno::stations {

NetworkSupport network_support()
{
    return NetworkSupport::absent;
}

HttpOptions request_options()
{
    HttpOptions options;
    options.user_agent = "KaVuNo/" KAVUNO_VERSION;
    return options;
}

std::expected<Response, NetError> fetch_playlist(const std::string& /*url*/, std::size_t /*limit*/)
{
    return std::unexpected(NetError{NetFailure::other, 0, "this build has no network access"});
}

}  // namespace kavuno::stations
