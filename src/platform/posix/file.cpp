#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/retry.h"
#include "platform/signals.h"

namespace kavuno::platform {

namespace {

// Waits until the FIFO open at `fd` has a writer that wrote or went away, or an exit signal is
// pending; fails with EINTR for the signal.
std::expected<void, SystemError> wait_for_writer(int fd, const ExitSignals* interrupt)
{
    // Until a writer has come, the read end reports nothing at all; after one has come and gone,
    // it reports the hang-up.
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {interrupt ? interrupt->native_handle() : -1, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_error("poll", errno));
        }
        if (watched[1].revents != 0)
            return std::unexpected(system_error("poll", EINTR));
        if (watched[0].revents != 0)
            return {};
    }
}

}  // namespace

std::optional<std::uint64_t> File::size() const
{
    struct stat info { };
    if (::fstat(descriptor_.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::expected<File, SystemError> open_file(const std::string& path, const ExitSignals* interrupt)
{
    // A blocking open of a FIFO would wait for its writer where no exit signal can end the wait
    // for sure (one that comes just before the open is not seen until it returns): the open does
    // not wait, the wait for the writer is the program's own.
    Descriptor fd(retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (!fd)
        return std::unexpected(system_error("open", errno));
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(system_error("fstat", errno));
    if (S_ISFIFO(info.st_mode)) {
        if (auto waited = wait_for_writer(fd.get(), interrupt); !waited)
            return std::unexpected(waited.error());
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(system_error("fcntl", errno));
    return File(std::move(fd));
}

std::expected<std::size_t, SystemError> read_some(File& file, char* buffer, std::size_t size,
                                                  const ExitSignals* interrupt)
{
    const int fd = file.descriptor();
    for (;;) {
        if (interrupt != nullptr) {
            // Wait for data together with the exit signals: a signal that came just before the read
            // is still in the signal pipe, so no signal goes unseen while the read waits.
            pollfd watched[2] = {{fd, POLLIN, 0}, {interrupt->native_handle(), POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(system_error("poll", errno));
            }
            if (watched[1].revents != 0)
                return std::unexpected(system_error("poll", EINTR));
        }
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)  // the poll above tells an exit signal
            return std::unexpected(system_error("read", errno));
    }
}

}  // namespace kavuno::platform
