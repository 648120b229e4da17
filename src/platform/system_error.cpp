#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

// The same on every platform: errno values keep the C library's text; Win32 errors go through
// windows::windows_error().

namespace kavuno::platform {

SystemError system_error(std::string_view call, int code)
{
    return SystemError{code, std::strerror(code), call};
}

SystemError limit_reached(std::string_view call, int code)
{
    return SystemError{code, std::strerror(code), call, Failure::limit};
}

SystemError interrupted(std::string_view call)
{
    return SystemError{EINTR, std::strerror(EINTR), call, Failure::interrupted};
}

std::string with_call(const SystemError& error)
{
    return std::string(error.call) + ": " + error.description;
}

}  // namespace kavuno::platform
