// The network in a build that is to have it, before the network side has become part of it.

#include "stations/fetch.h"

namespace kavuno::stations {

NetworkSupport network_support()
{
    return NetworkSupport::pending;
}

HttpOptions request_options()
{
    HttpOptions options;
    options.user_agent = "KaVuNo/" KAVUNO_VERSION;
    return options;
}

std::expected<Response, NetError> fetch_playlist(const std::string& /*url*/, std::size_t /*limit*/)
{
    return std::unexpected(NetError{NetFailure::other, 0, "the network side is not part of this build yet"});
}

}  // namespace kavuno::stations
