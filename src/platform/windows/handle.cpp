/*
 * Closes C runtime descriptors and Windows handles, dropping any failure.
 */
#include "platform/handle.h"

#include <io.h>
#include <windows.h>

namespace kavuno::platform {

void DescriptorTraits::close(int fd) noexcept
{
    // This also closes the system handle beneath the descriptor, which must not reach CloseHandle
    // too.
    static_cast<void>(::_close(fd));
}

void WindowsHandleTraits::close(void* handle) noexcept
{
    static_cast<void>(::CloseHandle(handle));
}

}  // namespace kavuno::platform
