/*
 * Lifts the soft limit on open descriptors to the hard one, which needs no privilege, and reports
 * the limit then in force.
 */
#include "platform/resources.h"

#include <cerrno>
#include <sys/resource.h>

namespace kavuno::platform {

std::expected<std::uint64_t, SystemError> raise_descriptor_limit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::unexpected(system_error("getrlimit", errno));
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // A refused raise is no error: `limit` keeps the old values, so the result is still what
        // applies.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // Tested before the cast, so that callers see `no_limit` and not the platform's own marker.
    if (limit.rlim_cur == RLIM_INFINITY)
        return no_limit;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace kavuno::platform
