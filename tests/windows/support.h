#pragma once
// Helpers for the Windows tests: a throw-away directory, files named in any script, the fake
// player's log, and whether a process has ended.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace kavuno::windows_testing {

/// A path from UTF-8 text (the program's encoding for names).
inline std::filesystem::path utf8_path(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// The UTF-8 text of a path.
inline std::string utf8_text(const std::filesystem::path& path)
{
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

/// A directory for one test, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("kavuno-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(path_, error))
                break;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string text() const { return utf8_text(path_); }

    /// Writes `content` to the file `name` (UTF-8) below the directory and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view content) const
    {
        auto file = path_ / utf8_path(name);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path path_;
};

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
