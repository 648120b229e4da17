#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/retry.h"
#include "platform/signals.h"

namespace kavuno::platform {

namespace {

// Waits until the FIFO open at `fd` has a writer that wrote or went away, or an exit signal is
// pending; false for the signal (or a failure, with errno set).
bool wait_for_writer(int fd, const ExitSignals* interrupt)
{
    // Until a writer has come, the read end reports nothing at all; after one has come and gone,
    // it reports the hang-up.
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {interrupt ? interrupt->native_handle() : -1, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (watched[1].revents != 0) {
            errno = EINTR;
            return false;
        }
        if (watched[0].revents != 0)
            return true;
    }
}

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode, const ExitSignals* interrupt)
{
    if (std::string_view(mode) != "rb")
        return std::fopen(path.c_str(), mode);
    // A blocking open of a FIFO would wait for its writer where no exit signal can end the wait
    // for sure (one that comes just before the open is not seen until it returns): the open does
    // not wait, the wait for the writer is the program's own.
    int fd = retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0)
        return nullptr;
    struct stat info { };
    bool ready = ::fstat(fd, &info) == 0 && (!S_ISFIFO(info.st_mode) || wait_for_writer(fd, interrupt));
    if (ready) {
        int flags = ::fcntl(fd, F_GETFL);
        ready = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    std::FILE* file = ready ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::ptrdiff_t read_some(std::FILE* file, char* buffer, std::size_t size, const ExitSignals* interrupt)
{
    const int fd = ::fileno(file);
    for (;;) {
        if (interrupt != nullptr) {
            // Wait for data together with the exit signals: a signal that came just before the read
            // is still in the signal pipe, so no signal goes unseen while the read waits.
            pollfd watched[2] = {{fd, POLLIN, 0}, {interrupt->native_handle(), POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (watched[1].revents != 0) {
                errno = EINTR;
                return -1;
            }
        }
        ssize_t got = ::read(fd, buffer, size);
        if (got < 0 && errno == EINTR)
            continue;  // the poll above tells an exit signal
        return got;
    }
}

}  // namespace kavuno::platform
