#pragma once
// Reads other processes' files under /proc. Any process may end while it is looked at: before
// the open (ENOENT), between the open and a read (ESRCH), or leaving an empty file behind. Every
// reader here takes that as "the process has gone" and never throws.

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace kavuno::e2e {

/// A /proc file read whole, or none when it cannot be read to its end (its process has gone).
inline std::optional<std::string> read_proc_file(const std::filesystem::path& path)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    return text;
}

/// A file of /proc/<pid>, or none when the process has gone.
inline std::optional<std::string> read_proc_file(pid_t pid, const char* name)
{
    return read_proc_file(std::filesystem::path("/proc") / std::to_string(pid) / name);
}

/// The fields of /proc/<pid>/stat that the tests look at.
struct ProcStat {
    char state = '?';  ///< R, S, D, T, Z, X, ...
    pid_t parent = 0;
};

/// The process's state and parent, or none when it has gone.
inline std::optional<ProcStat> proc_stat(pid_t pid)
{
    auto text = read_proc_file(pid, "stat");
    if (!text)
        return std::nullopt;
    // The command name in parentheses may hold spaces and parentheses; the fields after it do not.
    auto name_end = text->rfind(')');
    if (name_end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text->substr(name_end + 1));
    ProcStat stat;
    fields >> stat.state >> stat.parent;
    if (!fields)
        return std::nullopt;
    return stat;
}

/// The processes listed in /proc at this moment; any of them may be gone by the time it is read.
inline std::vector<pid_t> all_pids()
{
    std::vector<pid_t> pids;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

}  // namespace kavuno::e2e
