#pragma once
// Runs a built program to its end with no input, in a given working directory and environment,
// and collects what it prints.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kavuno::stations_test {

/// How long a run may take before it is ended as hung.
inline constexpr std::chrono::seconds run_deadline{60};

struct RunResult {
    int status = -1;  ///< the exit status; -1 when it did not exit normally (or was ended as hung)
    int signal = 0;  ///< the signal that ended it, if one did (POSIX systems)
    std::string out;  ///< standard output (on Windows with standard error, line breaks as LF)
    std::string err;  ///< standard error (empty on Windows)
};

/// Runs `program` with `args` in `cwd`, standard input empty, the environment this process has
/// with `env` ("NAME=value", or "NAME" to remove) laid over it; waits for its end, at most
/// run_deadline, after which it is killed.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env = {});

}  // namespace kavuno::stations_test
