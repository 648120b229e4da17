#include "platform/handle.h"

#include <unistd.h>

namespace kavuno::platform {

void DescriptorTraits::close(int fd) noexcept
{
    // Once only: after any outcome, EINTR included, the number is no longer this descriptor.
    static_cast<void>(::close(fd));
}

}  // namespace kavuno::platform
