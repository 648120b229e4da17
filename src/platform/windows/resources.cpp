#include "platform/resources.h"

namespace kavuno::platform {

std::expected<std::uint64_t, SystemError> raise_descriptor_limit()
{
    // Handles and sockets have no per-process limit of this kind.
    return no_limit;
}

}  // namespace kavuno::platform
