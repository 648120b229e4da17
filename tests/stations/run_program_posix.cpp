/*
 * Starts the program as a ChildProgram and returns what its finish gives, with run_deadline as the
 * longest wait.
 */
#include "run_program.h"

#include "child_program.h"

namespace kavuno::stations_test {

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env)
{
    return ChildProgram(program, args, cwd, env).finish(run_deadline);
}

}  // namespace kavuno::stations_test
