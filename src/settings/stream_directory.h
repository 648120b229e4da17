#pragma once
// Making sure the stream directory exists at start-up.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kavuno::settings {

/// Creates `directory` with its parents when it is not an existing directory, after printing a
/// warning through `print`. When creation is refused for lack of permission, prints an error,
/// replaces `directory` with "streams" in `program_directory` and creates that one (not its
/// parent). Any other failure, of either creation, is printed with the system's reason; the
/// directory is then left missing.
void ensure_stream_directory(std::filesystem::path& directory, const std::filesystem::path& program_directory,
                             const std::function<void(const std::string&)>& print);

/// Why `directory` is not an existing directory: none when it is one; an empty text when nothing
/// is there; otherwise the system's reason ("Not a directory" when something else is in its
/// place, "File name too long", "Permission denied", ...).
[[nodiscard]] std::optional<std::string> directory_problem(const std::filesystem::path& directory);

}  // namespace kavuno::settings
