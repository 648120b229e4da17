#pragma once
// The program's settings and their built-in defaults.

#include <filesystem>
#include <string>

namespace kavuno::settings {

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

}  // namespace kavuno::settings
