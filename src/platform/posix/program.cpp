#include "platform/program.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "platform/console.h"

namespace kavuno::platform {

namespace {

// The name the program was started by (argv[0]).
std::string g_program_name;

// Whether `candidate` is a file this user may run; then the directory it lies in, links resolved.
std::optional<std::filesystem::path> directory_of_program(const std::filesystem::path& candidate)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error) || ::access(candidate.c_str(), X_OK) != 0)
        return std::nullopt;
    auto resolved = std::filesystem::canonical(candidate, error);
    if (error)
        return std::nullopt;
    return resolved.parent_path();
}

}  // namespace

std::expected<std::filesystem::path, SystemError> executable_directory()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return executable.parent_path();
    // Without /proc: the name given by whoever started the program, found the way a command
    // interpreter finds a command.
    const std::string& name = g_program_name;
    if (name.empty())
        return std::unexpected(system_error("executable_directory", ENOENT));
    if (name.find('/') != std::string::npos) {
        if (auto found = directory_of_program(std::filesystem::absolute(name, error)); found && !error)
            return *found;
        return std::unexpected(system_error("executable_directory", ENOENT));
    }
    std::string search_path;
    if (const char* value = std::getenv("PATH"))
        search_path = value;
    else
        search_path = "/bin:/usr/bin";
    for (std::size_t start = 0; start <= search_path.size();) {
        auto end = std::min(search_path.find(':', start), search_path.size());
        std::string entry = search_path.substr(start, end - start);
        // An empty entry stands for the working directory.
        std::filesystem::path candidate = std::filesystem::path(entry.empty() ? "." : entry) / name;
        if (auto found = directory_of_program(std::filesystem::absolute(candidate, error)); found && !error)
            return *found;
        start = end + 1;
    }
    return std::unexpected(system_error("executable_directory", ENOENT));
}

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    if (argc > 0 && argv[0] != nullptr)
        g_program_name = argv[0];
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path path_from_text(std::string_view text)
{
    return std::filesystem::path(text);
}

std::string path_to_text(const std::filesystem::path& path)
{
    return path.native();
}

void exit_process(int status)
{
    static_cast<void>(flush_out());
    std::exit(status);
}

}  // namespace kavuno::platform
