#pragma once
// Making sure the stream directory exists at start-up.

#include <filesystem>
#include <functional>
#include <string>

namespace kavuno::settings {

/// Creates `directory` with its parents when it is not an existing directory, after printing a
/// warning through `print`. When creation is refused for lack of permission, prints an error,
/// replaces `directory` with "streams" in `program_directory` and creates that one (not its
/// parent). Other failures are left for the caller to find.
void ensure_stream_directory(std::filesystem::path& directory, const std::filesystem::path& program_directory,
                             const std::function<void(const std::string&)>& print);

}  // namespace kavuno::settings
