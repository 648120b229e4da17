#include "platform/console.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/posix/retry.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace kavuno::platform {

ReadResult LineReader::read_line(std::string& line, const ExitSignals* interrupt)
{
    constexpr std::size_t chunk = 64 * 1024;
    std::size_t scanned = start_;
    for (;;) {
        if (auto newline = buffer_.find('\n', scanned); newline != std::string::npos) {
            line.assign(buffer_, start_, newline - start_);
            start_ = newline + 1;
            if (start_ == buffer_.size()) {
                buffer_.clear();
                start_ = 0;
            }
            return ReadResult::line;
        }
        scanned = buffer_.size();
        if (at_end_) {
            if (start_ == buffer_.size())
                return ReadResult::end;
            line.assign(buffer_, start_);
            buffer_.clear();
            start_ = 0;
            return ReadResult::line;
        }

        // Sleep until input or an exit signal arrives, or the output breaks; nothing runs in
        // between. (Asked for no event, standard output reports only its errors: a pipe whose
        // reader has gone; never a file, and a terminal only when it has hung up.)
        pollfd watched[3] = {{STDIN_FILENO, POLLIN, 0},
                             {interrupt ? interrupt->native_handle() : -1, POLLIN, 0},
                             {output_watched_ ? STDOUT_FILENO : -1, 0, 0}};
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            at_end_ = true;
            continue;
        }
        if (watched[1].revents != 0)
            return ReadResult::interrupted;
        if ((watched[2].revents & POLLERR) != 0)
            return ReadResult::output_closed;
        if (watched[2].revents != 0)
            output_watched_ = false;  // a hang-up or no descriptor: input tells the rest
        if (watched[0].revents == 0)
            continue;

        if (start_ > 0) {  // Keep only the unread part before growing the buffer.
            buffer_.erase(0, start_);
            scanned -= start_;
            start_ = 0;
        }
        std::size_t old_size = buffer_.size();
        buffer_.resize(old_size + chunk);
        ssize_t got = retry_on_eintr([&] { return ::read(STDIN_FILENO, buffer_.data() + old_size, chunk); });
        buffer_.resize(old_size + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            at_end_ = true;  // Closed input, or a terminal that went away.
    }
}

void open_missing_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free number, which is this one.
            if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
                return;
        }
    }
}

namespace {

// Standard output's buffer. Once a write has failed, output is over for good.
std::string g_output;
bool g_output_failed = false;
constexpr std::size_t output_flush_size = 64 * 1024;

// Writes all of `text`, whatever interrupts or splits the writes; false on a failure.
bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written >= 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // Output that a parent left non-blocking: wait until it takes more.
        pollfd watched{fd, POLLOUT, 0};
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace

void write_out(std::string_view text)
{
    if (g_output_failed)
        return;
    g_output.append(text);
    if (g_output.size() >= output_flush_size)
        static_cast<void>(flush_out());
}

bool flush_out()
{
    if (!g_output_failed && !write_all(STDOUT_FILENO, g_output))
        g_output_failed = true;
    g_output.clear();
    return !g_output_failed;
}

void run_shell_command(const std::string& command)
{
    auto shell = ChildProcess::spawn({"/bin/sh", "-c", command}, Output::inherit);
    if (shell)
        static_cast<void>(shell->wait());
}

}  // namespace kavuno::platform
