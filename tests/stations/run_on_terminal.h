#pragma once
// Runs a built program on a pseudo-terminal (POSIX only), answering its prompts as a user would.

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace kavuno::stations_test {

/// Runs `program` as run_program does, but with a pseudo-terminal of `columns` columns as its
/// standard input, output and error. Each time the output holds `prompt` once more, the next of
/// `answers` is typed; after the last, the end of input (Ctrl-D). Waits for its end, at most
/// run_deadline. `out` is all the terminal showed, carriage returns left out (typed answers
/// echoed); `err` stays empty.
RunResult run_on_terminal(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, const std::vector<std::string>& env, unsigned short columns,
                          const std::string& prompt, const std::vector<std::string>& answers);

}  // namespace kavuno::stations_test
