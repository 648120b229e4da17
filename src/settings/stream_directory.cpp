#include "settings/stream_directory.h"

#include <system_error>

#include "platform/program.h"

namespace kavuno::settings {

namespace {

// Whether creating a directory failed for lack of permission.
bool refused(const std::error_code& error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// The message for a creation that failed for another reason than permission.
std::string cannot_create(const std::filesystem::path& directory, const std::error_code& error)
{
    return "Error: Cannot create directory " + platform::path_to_text(directory) + ": " + error.message();
}

}  // namespace

void ensure_stream_directory(std::filesystem::path& directory, const std::filesystem::path& program_directory,
                             const std::function<void(const std::string&)>& print)
{
    std::error_code error;
    if (std::filesystem::is_directory(directory, error))
        return;
    print("Warning: Directory " + platform::path_to_text(directory) + " does not exist. Creating it...");
    std::filesystem::create_directories(directory, error);
    if (!error)
        return;
    if (!refused(error)) {
        // Start-up goes on; the menu loop then finds no directory and ends the program. Only this
        // message can tell why: a full disk or a read-only file system leaves no trace there.
        print(cannot_create(directory, error));
        return;
    }
    print("Error: Cannot create directory " + platform::path_to_text(directory) + ". Using script directory instead.");
    directory = program_directory / "streams";
    // Its parent is not created; an existing one is fine.
    std::filesystem::create_directory(directory, error);
    if (error)
        print(cannot_create(directory, error));
}

std::optional<std::string> directory_problem(const std::filesystem::path& directory)
{
    std::error_code error;
    auto status = std::filesystem::status(directory, error);
    if (status.type() == std::filesystem::file_type::directory)
        return std::nullopt;
    if (error == std::errc::no_such_file_or_directory ||
        (!error && status.type() == std::filesystem::file_type::not_found))
        return std::string();
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return error.message();
}

}  // namespace kavuno::settings
