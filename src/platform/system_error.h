#pragma once
// A failure met at the operating system's level: the call that failed, its error number, the
// system's own description of it, and whether the system failed, a limit of the program's own was
// met, or an exit signal ended a wait.

#include <string>
#include <string_view>

namespace kavuno::platform {

/// What a failure is: the system's, one of this program's own limits, or an exit signal that
/// ended a wait. Callers tell them apart by this, never by the call or the number.
enum class Failure {
    system,  ///< a call of the system failed
    limit,  ///< a limit of this program's own was met (`code` is the nearest errno value)
    interrupted,  ///< an exit signal ended a wait (`code` is EINTR)
};

struct SystemError {
    int code = 0;  ///< errno on POSIX systems; the nearest errno value for a Windows error
    std::string description;  ///< the system's text for `code`, e.g. "Permission denied"
    /// The call that failed, e.g. "kill", "open", "TerminateJobObject"; for a limit of this
    /// program's own, the function of the program that met it. Names a string literal.
    std::string_view call;
    Failure kind = Failure::system;
};

/// The failure `code` (an errno value) of `call` (a string literal), with the system's
/// description of it.
[[nodiscard]] SystemError system_error(std::string_view call, int code);

/// A limit of this program's own that `call` (a string literal) met, described as the errno value
/// `code` is.
[[nodiscard]] SystemError limit_reached(std::string_view call, int code);

/// The wait of `call` (a string literal) that an exit signal ended.
[[nodiscard]] SystemError interrupted(std::string_view call);

/// "call: description", the way debugging output names a failure.
[[nodiscard]] std::string with_call(const SystemError& error);

}  // namespace kavuno::platform
