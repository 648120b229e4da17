#pragma once
// Helpers for the Windows tests: waits for the fake player's log, and whether processes have
// ended. The temporary directory and the log's reader are those of support/.

#include <filesystem>
#include <type_traits>
#include <utility>
#include <vector>
#include <windows.h>

#include "support/player_log.h"
#include "support/temp_dir.h"

namespace kavuno::windows_testing {

static_assert(std::is_same_v<DWORD, test_support::ProcessId>);

/// Reads the fake player's log in `file` until `enough(log)` holds or `milliseconds` have passed,
/// looking again every few milliseconds; returns the log as last read.
template <typename Check>
test_support::PlayerLog wait_for_log(const std::filesystem::path& file, Check enough, DWORD milliseconds)
{
    const ULONGLONG until = ::GetTickCount64() + milliseconds;
    for (;;) {
        auto log = test_support::read_player_log(file);
        if (enough(log) || ::GetTickCount64() >= until)
            return log;
        ::Sleep(5);
    }
}

/// Processes opened by their ids while they are known to run (or to be held by someone), so that
/// their ends can be told apart from whatever later takes their ids.
class OpenedProcesses {
public:
    OpenedProcesses() = default;
    ~OpenedProcesses()
    {
        for (HANDLE process : processes_)
            ::CloseHandle(process);
    }
    OpenedProcesses(const OpenedProcesses&) = delete;
    OpenedProcesses& operator=(const OpenedProcesses&) = delete;

    /// Opens the process `pid`; false when it cannot be opened.
    bool open(DWORD pid)
    {
        HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (process == nullptr)
            return false;
        processes_.push_back(process);
        return true;
    }

    [[nodiscard]] HANDLE operator[](std::size_t index) const { return processes_.at(index); }
    [[nodiscard]] std::size_t size() const { return processes_.size(); }

    /// How many of them still run. Never waits.
    [[nodiscard]] std::size_t running() const
    {
        std::size_t count = 0;
        for (HANDLE process : processes_)
            if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                ++count;
        return count;
    }

    /// Waits up to `milliseconds` for all of them to end; true when they have.
    [[nodiscard]] bool wait_for_all(DWORD milliseconds) const
    {
        return processes_.empty() ||
            ::WaitForMultipleObjects(static_cast<DWORD>(processes_.size()), processes_.data(), TRUE, milliseconds) ==
            WAIT_OBJECT_0;
    }

    /// When the process at `index` started, in the system's time (100 ns units).
    [[nodiscard]] ULONGLONG start_time(std::size_t index) const { return times(index).first; }

    /// When the process at `index` ended, in the system's time; 0 while it runs.
    [[nodiscard]] ULONGLONG end_time(std::size_t index) const { return times(index).second; }

private:
    [[nodiscard]] std::pair<ULONGLONG, ULONGLONG> times(std::size_t index) const
    {
        FILETIME creation{}, exit{}, kernel{}, user{};
        if (!::GetProcessTimes(processes_.at(index), &creation, &exit, &kernel, &user))
            return {0, 0};
        auto value = [](const FILETIME& time) {
            return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        };
        return {value(creation), ::WaitForSingleObject(processes_.at(index), 0) == WAIT_OBJECT_0 ? value(exit) : 0};
    }

    std::vector<HANDLE> processes_;
};

/// Whether the process `pid` has ended (or is gone altogether).
inline bool process_ended(DWORD pid)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return true;
    bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

/// Waits up to `milliseconds` for the process `pid` to end; true when it has.
inline bool wait_for_end(DWORD pid, DWORD milliseconds)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return true;
    bool ended = ::WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

}  // namespace kavuno::windows_testing
