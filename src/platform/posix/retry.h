#pragma once
// Retries a system call that failed with EINTR. close() must never go through this.

#include <cerrno>

namespace kavuno::platform {

template <typename Call>
auto retry_on_eintr(Call call)
{
    for (;;) {
        auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

}  // namespace kavuno::platform
