#include "platform/posix/process_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "platform/posix/retry.h"

namespace kavuno::platform {

namespace {

// Reads the state and the parent from /proc/<pid>/stat: "pid (name) S ppid ...". The name may
// hold anything, ")" too, but it is at most 15 bytes, and nothing after it holds a ")".
bool read_stat(pid_t pid, ProcessEntry& entry)
{
    char path[32];
    char* end = std::to_chars(std::begin(path) + 6, std::end(path) - 6, pid).ptr;
    std::memcpy(path, "/proc/", 6);
    std::memcpy(end, "/stat", 6);
    int fd = retry_on_eintr([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    char buffer[256];
    ssize_t got = retry_on_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
    ::close(fd);
    if (got <= 0)
        return false;  // ended between the open and the read
    std::string_view stat(buffer, static_cast<std::size_t>(got));
    auto paren = stat.rfind(')');
    if (paren == std::string_view::npos || paren + 4 >= stat.size())
        return false;
    const char state = stat[paren + 2];
    auto fields = stat.substr(paren + 4);
    pid_t parent = 0;
    if (std::from_chars(fields.data(), fields.data() + fields.size(), parent).ec != std::errc())
        return false;
    entry = {pid, parent, state == 'Z' || state == 'X'};
    return true;
}

}  // namespace

std::vector<ProcessEntry> read_process_table()
{
    std::vector<ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return table;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        std::string_view name(entry->d_name);
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
            continue;
        ProcessEntry process;
        if (read_stat(pid, process))
            table.push_back(process);
    }
    ::closedir(proc);
    return table;
}

pid_t parent_of(pid_t pid)
{
    ProcessEntry entry;
    return read_stat(pid, entry) ? entry.parent : 0;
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
