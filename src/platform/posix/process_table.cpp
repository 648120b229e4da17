#include "platform/posix/process_table.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/handle.h"
#include "platform/posix/retry.h"

namespace kavuno::platform {

namespace {

// The descriptor kept in reserve, -1 when none is (a plain number: a handler of a fatal signal may
// read processes too, and it must find nothing to destroy).
int g_spare = -1;

// open(), with the spare descriptor given up for it when no other is left.
int open_reserved(const char* path, int flags)
{
    int fd = retry_on_eintr([&] { return ::open(path, flags | O_CLOEXEC); });
    if (fd < 0 && errno == EMFILE && g_spare >= 0) {
        ::close(g_spare);
        g_spare = -1;
        fd = retry_on_eintr([&] { return ::open(path, flags | O_CLOEXEC); });
    }
    return fd;
}

// Whether the kernel keeps lists of each thread's children (it may be built without them).
bool children_lists_exist()
{
    static const bool exist = [] {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/children", static_cast<long>(::syscall(SYS_gettid)));
        return ::access(path, R_OK) == 0;
    }();
    return exist;
}

// Appends the numbers of the entries of the directory `path` that are numbers to `into`. False
// when the directory is gone; fails when it could not be read.
std::expected<bool, SystemError> read_numbered_entries(const char* path, std::vector<pid_t>& into)
{
    Descriptor dir(open_reserved(path, O_RDONLY | O_DIRECTORY));
    if (!dir) {
        if (errno == ENOENT || errno == ESRCH)
            return false;
        return std::unexpected(system_error("open", errno));
    }
    alignas(8) char entries[4096];
    for (;;) {
        long got = ::syscall(SYS_getdents64, dir.get(), entries, sizeof entries);
        if (got < 0)
            return std::unexpected(system_error("getdents64", errno));
        if (got == 0)
            return true;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            std::string_view name(entry->d_name);
            pid_t number = 0;
            auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
            if (error == std::errc() && end == name.data() + name.size() && number > 0)
                into.push_back(number);
        }
    }
}

// Appends the process numbers that the file `path` lists, separated by spaces, to `into`. A file
// that is gone (its thread has ended) lists none.
std::expected<void, SystemError> read_listed_numbers(const char* path, std::vector<pid_t>& into)
{
    Descriptor file(open_reserved(path, O_RDONLY));
    if (!file) {
        if (errno == ENOENT || errno == ESRCH)
            return {};
        return std::unexpected(system_error("open", errno));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = retry_on_eintr([&] { return ::read(file.get(), buffer, sizeof buffer); });
        if (got < 0) {
            if (errno == ESRCH)
                return {};
            return std::unexpected(system_error("read", errno));
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const char* at = text.data();
    const char* const last = text.data() + text.size();
    while (at != last) {
        pid_t number = 0;
        auto parsed = std::from_chars(at, last, number);
        if (parsed.ec == std::errc() && number > 0)
            into.push_back(number);
        at = parsed.ptr == at ? at + 1 : parsed.ptr;
    }
    return {};
}

// Reads the state and the parent from /proc/<pid>/stat: "pid (name) S ppid ...". The name may
// hold anything, ")" too, but it is at most 15 bytes, and nothing after it holds a ")". False
// when the process is gone (or could not be read: then `failure`, when given, holds errno).
bool read_stat(pid_t pid, ProcessEntry& entry, int* failure = nullptr)
{
    char path[32];
    char* end = std::to_chars(std::begin(path) + 6, std::end(path) - 6, pid).ptr;
    std::memcpy(path, "/proc/", 6);
    std::memcpy(end, "/stat", 6);
    Descriptor fd(open_reserved(path, O_RDONLY));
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

void keep_a_spare_descriptor()
{
    if (g_spare < 0)
        g_spare = retry_on_eintr([] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); });
}

std::expected<std::vector<pid_t>, SystemError> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    if (!children_lists_exist()) {
        auto table = read_process_table();
        if (!table)
            return std::unexpected(table.error());
        for (const auto& process : *table)
            if (process.parent == pid)
                children.push_back(process.pid);
        return children;
    }
    // The threads first, and their lists after the directory is closed: one descriptor at a time.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/task", static_cast<long>(pid));
    std::vector<pid_t> threads;
    auto listed = read_numbered_entries(path, threads);
    if (!listed)
        return std::unexpected(listed.error());
    for (pid_t thread : threads) {
        std::snprintf(path, sizeof path, "/proc/%ld/task/%ld/children", static_cast<long>(pid),
                      static_cast<long>(thread));
        if (auto read = read_listed_numbers(path, children); !read)
            return std::unexpected(read.error());
    }
    return children;
}

Descendants read_descendants(const std::vector<pid_t>& roots)
{
    Descendants result;
    if (!children_lists_exist()) {
        auto table = read_process_table();
        if (!table)
            result.failure = table.error();
        else
            result.found = descendants(*table, roots);
        return result;
    }
    // Breadth first: each round takes the children of the last round's processes.
    std::vector<pid_t> parents = roots;
    while (!parents.empty()) {
        std::vector<pid_t> next;
        for (pid_t parent : parents) {
            auto children = children_of(parent);
            if (!children) {
                if (!result.failure)
                    result.failure = children.error();
                continue;
            }
            for (pid_t child : *children) {
                auto known = [&](pid_t pid) {
                    return std::ranges::find(roots, pid) != roots.end() ||
                        std::ranges::find(result.found, pid, &ProcessEntry::pid) != result.found.end();
                };
                if (known(child))
                    continue;
                result.found.push_back({child, parent, false, 0});
                next.push_back(child);
            }
        }
        parents = std::move(next);
    }
    return result;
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
