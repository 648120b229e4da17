#pragma once
// Reads the log of the fake player (support/fake_player.cpp, which describes its lines), the same
// on every system.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace kavuno::test_support {

#ifdef _WIN32
using ProcessId = unsigned long;  // DWORD
#else
using ProcessId = pid_t;
#endif

/// One start of the fake player, as it logged it.
struct PlayerStart {
    ProcessId pid = 0;
    std::int64_t ns = 0;  ///< the steady clock as it began
    std::string lang;  ///< the value of LANG, or "(unset)"
    std::vector<std::string> args;  ///< argv, program name first
    std::string blocked;  ///< POSIX: SigBlk from /proc, hex
    std::string ignored;  ///< POSIX: SigIgn from /proc, hex
    std::size_t line = 0;  ///< its place among the log's lines
};

/// One process of a player's tree, as it logged itself (a "proc" line).
struct TreeProcess {
    ProcessId pid = 0;
    ProcessId parent = 0;  ///< the process that started it; on POSIX systems its parent as it logged
    std::string role;  ///< player, child, grandchild, session, daemon, or what a wrapper calls itself
    std::size_t line = 0;  ///< its place among the log's lines
};

/// A start or a term line.
struct PlayerEvent {
    enum class Kind { start, term };
    Kind kind = Kind::start;
    ProcessId pid = 0;
    std::int64_t ns = 0;  ///< the steady clock as it was written
};

/// What the log holds, as far as its lines are complete: a write may be read half done, and the
/// piece after the last line break is left for later.
struct PlayerLog {
    std::vector<PlayerStart> starts;  ///< the complete ones (their proc line is in), oldest first
    std::vector<TreeProcess> processes;  ///< in the order written
    std::vector<PlayerEvent> events;  ///< start and term lines, in the order written

    /// Whether a term line holds the pid (SIGTERM ended that process).
    [[nodiscard]] bool terminated(ProcessId pid) const
    {
        for (const auto& event : events)
            if (event.kind == PlayerEvent::Kind::term && event.pid == pid)
                return true;
        return false;
    }

    /// The processes that `start`'s player started, itself or through another of them, by the
    /// parents they logged, in the order written.
    [[nodiscard]] std::vector<TreeProcess> tree_of(const PlayerStart& start) const
    {
        std::vector<ProcessId> members{start.pid};
        std::vector<bool> taken(processes.size(), false);
        auto is_member = [&](ProcessId pid) {
            for (ProcessId member : members)
                if (member == pid)
                    return true;
            return false;
        };
        // A process may log before the one that started it: look again until nothing more joins.
        for (bool grown = true; grown;) {
            grown = false;
            for (std::size_t i = 0; i < processes.size(); ++i) {
                const auto& process = processes[i];
                if (taken[i] || process.line < start.line || process.pid == start.pid || !is_member(process.parent))
                    continue;
                taken[i] = true;
                members.push_back(process.pid);
                grown = true;
            }
        }
        std::vector<TreeProcess> tree;
        for (std::size_t i = 0; i < processes.size(); ++i)
            if (taken[i])
                tree.push_back(processes[i]);
        return tree;
    }
};

namespace player_log_detail {

inline std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        auto end = text.find(separator);
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return pieces;
        text.remove_prefix(end + 1);
    }
}

template <typename Number>
std::optional<Number> number(std::string_view text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace player_log_detail

/// Reads the log's text.
inline PlayerLog parse_player_log(std::string_view text)
{
    using player_log_detail::number;
    PlayerLog log;
    std::vector<PlayerStart> starts;
    auto lines = player_log_detail::split(text, '\n');
    lines.pop_back();
    for (std::size_t at = 0; at < lines.size(); ++at) {
        auto fields = player_log_detail::split(lines[at], '\t');
        const std::string_view kind = fields[0];
        if (kind == "start" && fields.size() >= 5) {
            auto pid = number<ProcessId>(fields[1]);
            auto ns = number<std::int64_t>(fields[2]);
            if (!pid || !ns)
                continue;
            PlayerStart start;
            start.pid = *pid;
            start.ns = *ns;
            start.lang = fields[3];
            start.args.assign(fields.begin() + 5, fields.end());
            start.line = at;
            starts.push_back(std::move(start));
            log.events.push_back({PlayerEvent::Kind::start, *pid, *ns});
        } else if (kind == "signals" && fields.size() >= 4) {
            // Those of the latest start of that pid.
            auto pid = number<ProcessId>(fields[1]);
            for (auto start = starts.rbegin(); pid && start != starts.rend(); ++start) {
                if (start->pid == *pid) {
                    start->blocked = fields[2];
                    start->ignored = fields[3];
                    break;
                }
            }
        } else if (kind == "proc" && fields.size() >= 4) {
            auto pid = number<ProcessId>(fields[1]);
            auto parent = number<ProcessId>(fields[2]);
            if (pid && parent)
                log.processes.push_back({*pid, *parent, std::string(fields[3]), at});
        } else if (kind == "term" && fields.size() >= 3) {
            auto pid = number<ProcessId>(fields[1]);
            auto ns = number<std::int64_t>(fields[2]);
            if (pid && ns)
                log.events.push_back({PlayerEvent::Kind::term, *pid, *ns});
        }
    }
    // The player writes its start with its proc line; the start counts once that is in.
    for (auto& start : starts) {
        for (const auto& process : log.processes) {
            if (process.line > start.line && process.pid == start.pid && process.role == "player") {
                log.starts.push_back(std::move(start));
                break;
            }
        }
    }
    return log;
}

/// Reads the log in `file`; a missing file is an empty log.
inline PlayerLog read_player_log(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return parse_player_log(text.str());
}

}  // namespace kavuno::test_support
