#pragma once
// An operating-system failure: the call that failed, its error number and the system's own
// description of it.

#include <string>
#include <string_view>

namespace kavuno::platform {

struct SystemError {
    int code = 0;  ///< errno on POSIX systems; the nearest errno value for a Windows error
    std::string description;  ///< the system's text for `code`, e.g. "Permission denied"
    /// The call that failed, e.g. "kill", "open", "TerminateJobObject"; for a limit of this
    /// program's own, the function of the program that met it. Names a string literal.
    std::string_view call;
};

/// The failure `code` (an errno value) of `call` (a string literal), with the system's
/// description of it.
[[nodiscard]] SystemError system_error(std::string_view call, int code);

/// "call: description", the way debugging output names a failure.
[[nodiscard]] std::string with_call(const SystemError& error);

}  // namespace kavuno::platform
