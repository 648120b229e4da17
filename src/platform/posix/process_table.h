#pragma once
// The processes of the system as /proc lists them: who is whose parent, and who has ended.

#include <expected>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "platform/system_error.h"

namespace kavuno::platform {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    bool ended = false;  // a zombie, waiting to be collected by its parent
    unsigned long long start = 0;  // when it started, in clock ticks since the system booted
};

/// When `pid` started (as ProcessEntry::start); none when it is gone or cannot be looked at.
[[nodiscard]] std::optional<unsigned long long> start_of(pid_t pid);

/// Calls `visit` for every process /proc shows at this moment, with `context`. Processes that end
/// while it is read are left out. Allocates nothing, so a signal handler may call it: a failure
/// to read (the first; the processes it hides are not visited) comes without its description.
[[nodiscard]] std::expected<void, SystemError> for_each_process(void (*visit)(const ProcessEntry&, void*),
                                                                void* context);

/// Sends `signum` (and, after SIGTERM, SIGCONT) to every descendant of this program. Allocates
/// nothing, so a signal handler may call it.
void signal_descendants_now(int signum);

/// Every process /proc shows at this moment; fails when some could not be read (out of
/// descriptors, say), since a missing one could be the one looked for. Processes that end while it is read are left
/// out.
[[nodiscard]] std::expected<std::vector<ProcessEntry>, SystemError> read_process_table();

/// The parent of `pid` now; 0 when the process is gone. Fails when it could not be looked at
/// (out of descriptors, say): the process may well be there.
[[nodiscard]] std::expected<pid_t, SystemError> parent_of(pid_t pid);

/// The processes of `table` that descend from one of `roots` (the roots not included), parents
/// before their children.
[[nodiscard]] std::vector<ProcessEntry> descendants(const std::vector<ProcessEntry>& table,
                                                    const std::vector<pid_t>& roots);

}  // namespace kavuno::platform
