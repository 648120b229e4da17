#pragma once
// A Latin-1 locale for the tests, which most systems no longer have: compiled from the system's
// locale sources into a directory of the test's own, so that nothing of the system changes. A
// program finds it when LOCPATH names that directory.

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace kavuno::test_support {

/// The name of the compiled locale, German in ISO-8859-1.
inline constexpr std::string_view latin1_locale = "de_DE.ISO-8859-1";

/// Compiles the Latin-1 locale into `directory`, for use as LOCPATH. False when the system lacks
/// localedef or the locale's sources.
inline bool compile_latin1_locale(const std::filesystem::path& directory)
{
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    std::string output = (directory / latin1_locale).string();
    std::string program = "localedef";
    std::string input = "-i";
    std::string source = "de_DE";
    std::string charmap = "-f";
    std::string charset = "ISO-8859-1";
    char* argv[] = {program.data(), input.data(),  source.data(), charmap.data(),
                    charset.data(), output.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawn_error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) { }
    // localedef may report warnings in its status and still write the locale.
    return std::filesystem::is_regular_file(std::filesystem::path(output) / "LC_CTYPE", error);
}

}  // namespace kavuno::test_support
