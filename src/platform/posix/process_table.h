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

/// The children of `pid` now, ended ones included; none when it is gone. Read from the kernel's
/// lists of each thread's children, in time that grows with them, not with the system; where those
/// lists do not exist, from a scan of every process. Fails when they could not be read (out of
/// descriptors, say).
[[nodiscard]] std::expected<std::vector<pid_t>, SystemError> children_of(pid_t pid);

/// What read_descendants() found, and the first failure that may have hidden some.
struct Descendants {
    std::vector<ProcessEntry> found;  ///< parents before their children; only pid and parent are set
    std::optional<SystemError> failure;
};

/// The processes that descend from one of `roots` now (the roots not included), found as
/// children_of() finds them.
[[nodiscard]] Descendants read_descendants(const std::vector<pid_t>& roots);

/// Keeps one descriptor in reserve, if one is to be had and none is kept yet, for the reading of
/// processes when all others are taken: an open that fails for lack of descriptors gives it up
/// and tries once more.
void keep_a_spare_descriptor();

/// The processes of `table` that descend from one of `roots` (the roots not included), parents
/// before their children.
[[nodiscard]] std::vector<ProcessEntry> descendants(const std::vector<ProcessEntry>& table,
                                                    const std::vector<pid_t>& roots);

}  // namespace kavuno::platform
