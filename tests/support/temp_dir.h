#pragma once
// A directory for one test, removed with everything in it when the test ends, and the conversions
// between the program's text (UTF-8) and paths; the same on every system.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kavuno::test_support {

/// A path from UTF-8 text, the program's encoding for names: on Windows converted to the system's
/// wide names, elsewhere the bytes as they are (which need not be valid UTF-8).
inline std::filesystem::path utf8_path(std::string_view text)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

/// The UTF-8 text of a path (on systems other than Windows, its bytes).
inline std::string utf8_text(const std::filesystem::path& path)
{
#ifdef _WIN32
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

class TempDir {
public:
    /// Makes a new directory, "<prefix>-" and six letters or digits, in the system's temporary
    /// directory, open to its owner only.
    explicit TempDir(std::string_view prefix = "kavuno-test")
    {
        namespace fs = std::filesystem;
        constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        const fs::path base = fs::temp_directory_path();
        std::random_device random;
        for (;;) {
            std::string name(prefix);
            name += '-';
            for (int i = 0; i < 6; ++i)
                name += letters[random() % letters.size()];
            path_ = base / name;
            std::error_code error;
            if (fs::create_directory(path_, error))
                break;
            // A name that is taken already is tried again with other letters; any other failure
            // would come again.
            if (error && error != std::errc::file_exists)
                throw std::system_error(error, "cannot make the directory " + path_.string());
        }
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, ignored);
    }
    ~TempDir()
    {
        // A test may have taken the owner's rights away, which would keep its content.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    /// The path as UTF-8 text.
    [[nodiscard]] std::string text() const { return utf8_text(path_); }

    /// Writes `content` to the file `name` (UTF-8) below the directory and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view content) const
    {
        auto file = path_ / utf8_path(name);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    /// The content of the file `name` (UTF-8) below the directory.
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

}  // namespace kavuno::test_support
