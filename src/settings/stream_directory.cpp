#include "settings/stream_directory.h"

#include <system_error>

namespace kavuno::settings {

namespace {

// Whether creating a directory failed for lack of permission.
bool refused(const std::error_code& error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace

void ensure_stream_directory(std::filesystem::path& directory, const std::filesystem::path& program_directory,
                             const std::function<void(const std::string&)>& print)
{
    std::error_code error;
    if (std::filesystem::is_directory(directory, error))
        return;
    print("Warning: Directory " + directory.string() + " does not exist. Creating it...");
    std::filesystem::create_directories(directory, error);
    if (!error || !refused(error))
        return;  // Any other failure shows when the menu loop finds no directory.
    print("Error: Cannot create directory " + directory.string() + ". Using script directory instead.");
    directory = program_directory / "streams";
    // Its parent is not created; an existing one is fine, and a failure shows in the menu loop.
    std::filesystem::create_directory(directory, error);
}

}  // namespace kavuno::settings
