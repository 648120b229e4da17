/*
 * Pairs an error code with the text strerror gives it.
 */
#include "platform/system_error.h"

#include <cstring>

namespace kavuno::platform {

SystemError system_error(int code)
{
    return SystemError{code, std::strerror(code)};
}

}  // namespace kavuno::platform
