#pragma once
// The program's settings: their built-in defaults and the settings file that changes them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavuno::settings {

/// The settings file's name; it lies in the program directory.
inline constexpr std::string_view file_name = "kavuno.ini";
/// The one section of the settings file that is read (the name is case-sensitive).
inline constexpr std::string_view section_name = "Settings";

struct Settings {
    std::string player = "mpv";
    std::string player_options = "--no-terminal";
    std::string autoplay;  ///< a menu number, checked only when used
    std::filesystem::path directory;  ///< the stream directory
    std::string language;  ///< a locale name; empty for the environment's
    bool debug = false;
};

/// The built-in defaults; the stream directory is "streams" in `program_directory`.
[[nodiscard]] Settings defaults(const std::filesystem::path& program_directory);

/// Settings taken from a settings file, and what went wrong on the way, if anything.
struct Loaded {
    Settings settings;
    std::optional<std::string> error;  ///< a short description naming the line or key at fault
};

/// The defaults with the "Settings" section of INI text laid over them, key by key in the order
/// player, player_options, autoplay, directory, language, debug (an empty directory is the
/// current one). The first unreadable key and all after it keep their defaults; a fault in the
/// text's structure leaves every default.
[[nodiscard]] Loaded read_settings(std::string text, const std::filesystem::path& program_directory,
                                   const std::string& encoding);

/// Reads the settings file `file` like read_settings. A file that is missing or cannot be opened
/// (no permission, a directory, not a regular file) gives the defaults and no error.
[[nodiscard]] Loaded load_settings_file(const std::filesystem::path& file,
                                        const std::filesystem::path& program_directory, const std::string& encoding);

}  // namespace kavuno::settings
