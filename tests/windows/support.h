#pragma once
// Helpers for the Windows tests: the fake player's log and its start signal, and whether processes
// have ended. The temporary directory is the one of support/.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <windows.h>

#include "support/temp_dir.h"

namespace kavuno::windows_testing {

/// The whole content of a file, or empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

/// One start of the fake player, as it logged it.
struct PlayerStart {
    DWORD pid = 0;
    std::string lang;
    std::vector<std::string> args;  ///< after the program's own name
};

/// The starts in the fake player's log, oldest first.
inline std::vector<PlayerStart> player_starts(const std::filesystem::path& log)
{
    std::vector<PlayerStart> starts;
    std::istringstream lines(read_file(log));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields.size() < 3 || fields[0] != "start")
            continue;
        starts.push_back(PlayerStart{static_cast<DWORD>(std::stoul(fields[1])), fields[2],
                                     std::vector<std::string>(fields.begin() + 3, fields.end())});
    }
    return starts;
}

/// The ids of the helper processes in the fake player's log, oldest first.
inline std::vector<DWORD> player_helpers(const std::filesystem::path& log)
{
    std::vector<DWORD> helpers;
    std::istringstream lines(read_file(log));
    std::string line;
    while (std::getline(lines, line))
        if (line.starts_with("helper\t"))
            helpers.push_back(static_cast<DWORD>(std::stoul(line.substr(7))));
    return helpers;
}

/// An event that every fake player started while this exists sets once it has logged its start
/// (the player learns its name from KAVUNO_FAKE_PLAYER_STARTED).
class PlayerStartSignal {
public:
    PlayerStartSignal()
    {
        std::random_device random;
        std::wstring name =
            L"kavuno-test-started-" + std::to_wstring(random()) + L"-" + std::to_wstring(::GetCurrentProcessId());
        event_ = ::CreateEventW(nullptr, FALSE, FALSE, name.c_str());
        ::SetEnvironmentVariableW(L"KAVUNO_FAKE_PLAYER_STARTED", name.c_str());
    }
    ~PlayerStartSignal()
    {
        ::SetEnvironmentVariableW(L"KAVUNO_FAKE_PLAYER_STARTED", nullptr);
        if (event_ != nullptr)
            ::CloseHandle(event_);
    }
    PlayerStartSignal(const PlayerStartSignal&) = delete;
    PlayerStartSignal& operator=(const PlayerStartSignal&) = delete;

    /// Waits up to `milliseconds` for the next start; true when one came.
    [[nodiscard]] bool wait(DWORD milliseconds) const
    {
        return event_ != nullptr && ::WaitForSingleObject(event_, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE event_ = nullptr;
};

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
