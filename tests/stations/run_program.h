#pragma once
// Runs a built program to its end with no input, in a given working directory and environment,
// and collects what it prints.

#include <filesystem>
#include <string>
#include <vector>

namespace kavuno::stations_test {

struct RunResult {
    int status = -1;  ///< the exit status; -1 when it did not exit normally
    std::string out;  ///< standard output (on Windows with standard error, line breaks as LF)
    std::string err;  ///< standard error (empty on Windows)
};

/// Runs `program` with `args` in `cwd`, standard input empty, the environment this process has
/// with `env` ("NAME=value", or "NAME" to remove) laid over it; waits for its end.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env = {});

}  // namespace kavuno::stations_test
