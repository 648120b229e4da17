#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/retry.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace kavuno::platform {

ReadResult LineReader::read_pieces(const LinePieces& take, const ExitSignals* interrupt)
{
    constexpr std::size_t chunk = 64 * 1024;
    for (;;) {
        // What has been read goes on at once, up to the line feed or all of it: nothing of a line
        // is kept beyond the chunk it came in.
        if (start_ < buffer_.size()) {
            const std::string_view rest = std::string_view(buffer_).substr(start_);
            const auto newline = rest.find('\n');
            if (newline != 0)
                take(rest.substr(0, newline));
            if (newline != std::string_view::npos) {
                start_ += newline + 1;
                if (start_ == buffer_.size()) {
                    buffer_.clear();
                    start_ = 0;
                }
                line_begun_ = false;
                return ReadResult::line;
            }
            line_begun_ = true;
            buffer_.clear();
            start_ = 0;
        }
        if (at_end_) {
            // A last line without a line feed is still a line.
            return std::exchange(line_begun_, false) ? ReadResult::line : ReadResult::end;
        }

        // Sleep until input or an exit signal arrives, or the output breaks; nothing runs in
        // between. (Asked for no event, standard output reports only its errors: a pipe whose
        // reader has gone; never a file, and a terminal only when it has hung up.)
        pollfd watched[4] = {{STDIN_FILENO, POLLIN, 0},
                             {interrupt ? interrupt->native_handle() : -1, POLLIN, 0},
                             {output_watched_ ? STDOUT_FILENO : -1, 0, 0},
                             {interrupt ? interrupt->child_events() : -1, POLLIN, 0}};
        if (::poll(watched, 4, -1) < 0) {
            if (errno == EINTR)
                continue;
            at_end_ = true;
            continue;
        }
        if (watched[1].revents != 0)
            return ReadResult::interrupted;
        if (watched[3].revents != 0) {
            // A child ended: what a player left behind is collected while the menu waits.
            interrupt->drain_child_events();
            collect_left_behind();
        }
        if ((watched[2].revents & POLLERR) != 0)
            return ReadResult::output_closed;
        if (watched[2].revents != 0)
            output_watched_ = false;  // a hang-up or no descriptor: input tells the rest
        if (watched[0].revents == 0)
            continue;

        // Everything read before has been handed on: the buffer is empty here.
        buffer_.resize(chunk);
        ssize_t got = retry_on_eintr([&] { return ::read(STDIN_FILENO, buffer_.data(), chunk); });
        buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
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

// How long a flush waits for output that takes nothing (see set_output_waits).
const ExitSignals* g_output_interrupt = nullptr;
std::optional<Deadline> g_output_until;

// Writes what it can of `text` from `done` on, moving `done`: false on a failure. It waits for
// output that takes nothing until it does, the flush's time is up, or an exit signal is pending.
bool write_pieces(int fd, std::string_view text, std::size_t& done)
{
    // A regular file takes everything at once; anything else is written in pieces small enough to
    // go in whole whenever the output says it takes more, so that no write waits where an exit
    // signal is not seen.
    static const bool regular_file = [fd] {
        struct stat info { };
        return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    }();
    const std::size_t piece = regular_file ? text.size() : PIPE_BUF;
    while (done < text.size()) {
        if (!regular_file) {
            int timeout = -1;
            if (g_output_until) {
                auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*g_output_until - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000));
            }
            pollfd watched[2] = {{fd, POLLOUT, 0},
                                 {g_output_interrupt != nullptr ? g_output_interrupt->native_handle() : -1, POLLIN, 0}};
            int ready = ::poll(watched, 2, timeout);
            if (ready < 0 && errno != EINTR)
                return false;
            if (watched[1].revents != 0 || ready == 0)
                return true;  // left for later: an exit signal, or the time is up
            if (ready < 0)
                continue;
        }
        ssize_t written = ::write(fd, text.data() + done, std::min(piece, text.size() - done));
        if (written >= 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
    }
    return true;
}

}  // namespace

void set_output_waits(const ExitSignals* interrupt, std::optional<Deadline> until)
{
    g_output_interrupt = interrupt;
    g_output_until = until;
}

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
    std::size_t done = 0;
    if (!g_output_failed && !write_pieces(STDOUT_FILENO, g_output, done))
        g_output_failed = true;
    if (g_output_failed)
        g_output.clear();
    else
        g_output.erase(0, done);
    return !g_output_failed;
}

void clear_screen(const ExitSignals* interrupt)
{
    run_shell_command("clear", interrupt);
}

void set_console_title(std::string_view /*title*/) { }

void run_shell_command(const std::string& command, const ExitSignals* interrupt)
{
    auto shell = ChildProcess::spawn({"/bin/sh", "-c", command}, Output::inherit);
    if (!shell)
        return;
    // A command that hangs (writing to a terminal whose output is stopped, say) must not keep an
    // exit signal from ending the program: it is ended then.
    auto waited = shell->wait_until(Deadline::max(), interrupt);
    if (waited && *waited == WaitResult::exited)
        return;
    static_cast<void>(shell->kill());
    static_cast<void>(shell->wait());
}

bool is_terminal(StandardStream stream)
{
    return ::isatty(stream == StandardStream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

std::optional<int> terminal_columns()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return static_cast<int>(size.ws_col);
}

}  // namespace kavuno::platform
