#pragma once
// An operating-system failure: the error number and the system's own description of it.

#include <string>

namespace kavuno::platform {

struct SystemError {
    int code = 0;  ///< errno on POSIX systems
    std::string description;  ///< the system's text for `code`, e.g. "Permission denied"
};

/// Returns the failure `code` with the system's description of it.
[[nodiscard]] SystemError system_error(int code);

}  // namespace kavuno::platform
