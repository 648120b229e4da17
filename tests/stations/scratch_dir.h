#pragma once
// A directory for one test, on Linux and Windows alike, removed with everything in it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::stations_test {

/// A path from UTF-8 text, and back.
inline std::filesystem::path utf8_path(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path)
{
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

class ScratchDir {
public:
    ScratchDir()
    {
        std::random_device random;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("kavuno-stations-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(path_, error))
                break;
        }
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string text() const { return utf8_text(path_); }

    /// Writes `content` to the file `name` (UTF-8) below the directory and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view content) const
    {
        auto file = path_ / utf8_path(name);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    /// The content of the file `name` below the directory.
    [[nodiscard]] std::string read(std::string_view name) const
    {
        std::ifstream file(path_ / utf8_path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    /// The names of the directory's entries (UTF-8), sorted.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(utf8_text(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace kavuno::stations_test
