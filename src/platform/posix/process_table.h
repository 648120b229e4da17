#pragma once
// The processes of the system as /proc lists them: who is whose parent, and who has ended.

#include <sys/types.h>
#include <vector>

namespace kavuno::platform {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    bool ended = false;  // a zombie, waiting to be collected by its parent
};

/// Every process /proc shows at this moment. Processes that end while it is read are left out.
[[nodiscard]] std::vector<ProcessEntry> read_process_table();

/// The parent of `pid` now; 0 when the process is gone.
[[nodiscard]] pid_t parent_of(pid_t pid);

/// The processes of `table` that descend from one of `roots` (the roots not included), parents
/// before their children.
[[nodiscard]] std::vector<ProcessEntry> descendants(const std::vector<ProcessEntry>& table,
                                                    const std::vector<pid_t>& roots);

}  // namespace kavuno::platform
