#pragma once
// The companion program kavuno-stations: start-up as the launcher's (its settings file, its
// catalogs and languages, its stream directory) and the commands.

#include <span>
#include <string>

namespace kavuno::stations {

/// The most bytes of a playlist read from a file, and fetched from an address.
inline constexpr std::size_t longest_playlist_file = 16 * 1024 * 1024;
inline constexpr std::size_t longest_playlist_download = 1024 * 1024;

/// Runs the program with the arguments after its name and returns its exit status: 0 when all
/// went well, 1 when anything failed or was refused, 2 for a usage error.
[[nodiscard]] int run_program(std::span<const std::string> args);

}  // namespace kavuno::stations
