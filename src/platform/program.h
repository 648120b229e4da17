#pragma once
// The running program: where its executable lies, its arguments, its end, and paths to and from
// the texts it keeps them in.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace kavuno::platform {

/// The absolute directory holding the running executable (symbolic links resolved). Where the
/// system cannot tell (Linux without /proc), the name the program was started by is followed, as
/// the command interpreter found it: a path against the working directory, a bare name along
/// PATH. Fails when neither leads to it; the working directory is never taken instead.
[[nodiscard]] std::expected<std::filesystem::path, SystemError> executable_directory();

/// The program's arguments after its own name; the name is kept for executable_directory(). On Windows they come from
/// the wide command line and are converted to UTF-8, the program's encoding for every text.
[[nodiscard]] std::vector<std::string> command_line_arguments(int argc, char** argv);

/// A path from a path text in the program's encoding (UTF-8 on Windows; the bytes as they are on
/// POSIX systems).
[[nodiscard]] std::filesystem::path path_from_text(std::string_view text);

/// The path text of `path` in the program's encoding, as path_from_text takes it: the bytes as
/// they are on POSIX systems; on Windows UTF-8 from the wide path, never the ANSI code page, which
/// lacks most characters (a lone half of a surrogate pair becomes U+FFFD).
[[nodiscard]] std::string path_to_text(const std::filesystem::path& path);

/// Flushes standard output and ends the process with `status`.
[[noreturn]] void exit_process(int status);

}  // namespace kavuno::platform
