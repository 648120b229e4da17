#include "platform/file.h"

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstdlib>  // mkostemp
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory.h"
#include "platform/ending.h"
#include "platform/posix/retry.h"
#include "platform/signals.h"

namespace kavuno::platform {

namespace {

// Waits until the FIFO open at `fd` has a writer that wrote or went away, or an exit signal is
// pending; fails as interrupted for the signal.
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
            return std::unexpected(interrupted("poll"));
        if (watched[0].revents != 0)
            return {};
    }
}

// Writes all of `content` to `fd` and flushes it to the disk.
std::expected<void, SystemError> write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t written = retry_on_eintr([&] { return ::write(fd, content.data(), content.size()); });
        if (written < 0)
            return std::unexpected(system_error("write", errno));
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0)
        return std::unexpected(system_error("fsync", errno));
    return {};
}

// Gives the temporary file its name, unless that name is taken.
std::expected<void, SystemError> name_without_replacing(const std::string& temporary, const std::string& target)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // File systems without the flag refuse it; a hard link does the same there.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return std::unexpected(system_error("renameat2", errno));
#endif
    if (::link(temporary.c_str(), target.c_str()) != 0)
        return std::unexpected(system_error("link", errno));
    ::unlink(temporary.c_str());
    return {};
}

// Flushes the directory's entries, so that a new name survives a crash. A directory that cannot
// be opened or flushed (some file systems refuse) leaves the file as it is.
void flush_directory(const std::string& directory)
{
    Descriptor fd(retry_on_eintr(
        [&] { return ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (fd)
        static_cast<void>(::fsync(fd.get()));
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
                return std::unexpected(interrupted("poll"));
        }
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)  // the poll above tells an exit signal
            return std::unexpected(system_error("read", errno));
    }
}

std::expected<void, SystemError> write_new_file(const std::string& directory, const std::string& name,
                                                std::string_view content)
{
    if (directory.find('\0') != std::string::npos || name.find('\0') != std::string::npos)
        return std::unexpected(system_error("write_new_file", EINVAL));
    const std::string target = join_path(directory, name);
    // Hidden, and without any playlist's ending: the launcher never lists it.
    std::string temporary = join_path(directory, ".kavuno-new-XXXXXX");
    // An ending signal (ending.h) removes the temporary file while it is being written; the holds
    // keep one from coming between the file's creation and its mark, and between its naming and
    // the end of the mark: the new file is whole or not there, and no temporary file is left.
    Descriptor fd;
    int error = 0;
    {
        EndingHold hold;
        fd.reset(::mkostemp(temporary.data(), O_CLOEXEC));
        if (fd)
            mark_temporary_file(temporary);
        else
            error = errno;
    }
    if (!fd)
        return std::unexpected(system_error("mkostemp", error));
    // mkostemp makes the file readable by its owner alone; a new file gets what the umask leaves
    // of read and write for everyone, as any other the user makes. (Reading the umask sets it,
    // so it is set back at once; nothing else runs meanwhile.)
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::expected<void, SystemError> written;
    if (::fchmod(fd.get(), 0666 & ~mask) != 0)
        written = std::unexpected(system_error("fchmod", errno));
    if (written)
        written = write_all(fd.get(), content);
    // Closed here, once, to learn of a failure that only the close reports.
    if (::close(fd.release()) != 0 && written)
        written = std::unexpected(system_error("close", errno));
    {
        EndingHold hold;
        if (written)
            written = name_without_replacing(temporary, target);
        if (!written)
            ::unlink(temporary.c_str());
        clear_temporary_file();
    }
    if (!written)
        return written;
    flush_directory(directory);
    return {};
}

}  // namespace kavuno::platform
