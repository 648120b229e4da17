// What every build's network code shares, whether or not it has a network side.

#include "stations/fetch.h"

namespace kavuno::stations {

HttpOptions request_options()
{
    HttpOptions options;
    options.user_agent = "KaVuNo/" KAVUNO_VERSION;
    return options;
}

}  // namespace kavuno::stations
