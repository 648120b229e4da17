#include "platform/posix/process_table.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/handle.h"
#include "platform/posix/retry.h"

namespace kavuno::platform {

namespace {

// Reads the state and the parent from /proc/<pid>/stat: "pid (name) S ppid ...". The name may
// hold anything, ")" too, but it is at most 15 bytes, and nothing after it holds a ")". False
// when the process is gone (or could not be read: then `failure`, when given, holds errno).
bool read_stat(pid_t pid, ProcessEntry& entry, int* failure = nullptr)
{
    char path[32];
    char* end = std::to_chars(std::begin(path) + 6, std::end(path) - 6, pid).ptr;
    std::memcpy(path, "/proc/", 6);
    std::memcpy(end, "/stat", 6);
    Descriptor fd(retry_on_eintr([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }));
    if (!fd) {
        if (failure != nullptr && errno != ENOENT && errno != ESRCH)
            *failure = errno;  // out of descriptors, say: the process may well be there
        return false;
    }
    char buffer[512];  // up to the start time, the 22nd field, whatever the numbers before it
    ssize_t got = retry_on_eintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    fd.reset();
    if (got <= 0)
        return false;  // ended between the open and the read
    std::string_view stat(buffer, static_cast<std::size_t>(got));
    auto paren = stat.rfind(')');
    if (paren == std::string_view::npos || paren + 4 >= stat.size())
        return false;
    const char state = stat[paren + 2];
    const char* at = stat.data() + paren + 4;  // the 4th field, the parent
    const char* const last = stat.data() + stat.size();
    pid_t parent = 0;
    auto parsed = std::from_chars(at, last, parent);
    if (parsed.ec != std::errc())
        return false;
    // The start time is the 22nd field: `at` is at the space before the 5th.
    at = parsed.ptr;
    for (int field = 5; field < 22 && at != last; ++field)
        at = std::find(at + 1, last, ' ');
    unsigned long long start = 0;
    if (at == last || std::from_chars(at + 1, last, start).ec != std::errc())
        return false;
    entry = {pid, parent, state == 'Z' || state == 'X', start};
    return true;
}

}  // namespace

std::expected<void, SystemError> for_each_process(void (*visit)(const ProcessEntry&, void*), void* context)
{
    // Directory entries read straight from the kernel into a buffer on the stack (the C
    // library's dirent64 has the kernel's layout): nothing here allocates, so that a signal
    // handler may call it too. (Nor does a failure without its description.)
    Descriptor proc(retry_on_eintr([] { return ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!proc)
        return std::unexpected(SystemError{errno, {}, "open"});
    int failure = 0;
    const char* failed_call = nullptr;
    alignas(8) char entries[8192];
    for (;;) {
        long got = ::syscall(SYS_getdents64, proc.get(), entries, sizeof entries);
        if (got < 0 && failure == 0) {
            failure = errno;
            failed_call = "getdents64";
        }
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            std::string_view name(entry->d_name);
            auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
                continue;
            ProcessEntry process;
            int unreadable = 0;
            if (read_stat(pid, process, &unreadable))
                visit(process, context);
            if (unreadable != 0 && failure == 0) {
                failure = unreadable;
                failed_call = "open";
            }
        }
    }
    if (failure != 0)
        return std::unexpected(SystemError{failure, {}, failed_call});
    return {};
}

std::expected<std::vector<ProcessEntry>, SystemError> read_process_table()
{
    std::vector<ProcessEntry> table;
    auto read = for_each_process([](const ProcessEntry& process,
                                    void* into) { static_cast<std::vector<ProcessEntry>*>(into)->push_back(process); },
                                 &table);
    if (!read)
        return std::unexpected(system_error(read.error().call, read.error().code));
    return table;
}

void signal_descendants_now(int signum)
{
    // Breadth first without a table: each pass over /proc takes in the children of the processes
    // found so far, until a pass finds none. A tree larger than this is not a player's.
    struct Tree {
        pid_t pids[1024];
        int size = 0;
        int signum = 0;
        bool grew = false;
    } tree;
    tree.pids[tree.size++] = ::getpid();
    tree.signum = signum;
    do {
        tree.grew = false;
        static_cast<void>(for_each_process(
            [](const ProcessEntry& process, void* context) {
                auto& found = *static_cast<Tree*>(context);
                bool known = false;
                bool child = false;
                for (int i = 0; i < found.size; ++i) {
                    known = known || found.pids[i] == process.pid;
                    child = child || found.pids[i] == process.parent;
                }
                if (known || !child || found.size == static_cast<int>(std::size(found.pids)))
                    return;
                found.pids[found.size++] = process.pid;
                found.grew = true;
                ::kill(process.pid, found.signum);
                if (found.signum == SIGTERM)
                    ::kill(process.pid, SIGCONT);
            },
            &tree));
    } while (tree.grew);
}

std::optional<unsigned long long> start_of(pid_t pid)
{
    ProcessEntry entry;
    if (!read_stat(pid, entry))
        return std::nullopt;
    return entry.start;
}

std::expected<pid_t, SystemError> parent_of(pid_t pid)
{
    ProcessEntry entry;
    int failure = 0;
    if (read_stat(pid, entry, &failure))
        return entry.parent;
    if (failure != 0)
        return std::unexpected(system_error("open", failure));
    return 0;
}

std::vector<ProcessEntry> descendants(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& roots)
{
    std::vector<ProcessEntry> found;
    std::vector<pid_t> parents = roots;
    // Breadth first: each round takes the children of the last round's processes.
    while (!parents.empty()) {
        std::vector<pid_t> next;
        for (const auto& process : table) {
            bool child = std::find(parents.begin(), parents.end(), process.parent) != parents.end();
            if (child && std::none_of(found.begin(), found.end(), [&](auto& f) { return f.pid == process.pid; })) {
                found.push_back(process);
                next.push_back(process.pid);
            }
        }
        parents = std::move(next);
    }
    return found;
}

}  // namespace kavuno::platform
