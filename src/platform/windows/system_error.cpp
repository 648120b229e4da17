#include "platform/system_error.h"

#include <cstring>

namespace kavuno::platform {

// errno values keep the C library's text; Win32 errors go through windows_error().
SystemError system_error(int code)
{
    return SystemError{code, std::strerror(code)};
}

}  // namespace kavuno::platform
