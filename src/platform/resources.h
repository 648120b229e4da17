#pragma once
// The limits the system sets on what the process may hold at once.

#include <cstdint>
#include <expected>
#include <limits>

#include "platform/system_error.h"

namespace kavuno::platform {

/// No limit at all.
inline constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

/// Raises the soft limit of the descriptors the process may have open to its hard limit, as
/// network tools do, and gives the soft limit then in force (no_limit for none). Where the
/// system refuses to raise it, the soft limit stays and is given. Fails with the system's reason
/// when the limit cannot even be read. (On Windows no such limit applies: no_limit.)
[[nodiscard]] std::expected<std::uint64_t, SystemError> raise_descriptor_limit();

}  // namespace kavuno::platform
