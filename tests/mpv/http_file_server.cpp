/*
 * Serves a fixed map of paths to bodies over HTTP on the loopback interface and builds a WAV tone
 * that can be one of those bodies. The constructor opens a wake pipe and a listening socket, then
 * starts a thread that polls both together with the open connections. Each connection goes from
 * collecting a request to sending one response, and is then closed. The request list is shared
 * with the caller's threads under a mutex, and a condition variable announces additions. The
 * destructor writes to the pipe and joins the thread before it closes the descriptors.
 */
#include "http_file_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <numbers>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace kavuno::test_support {
namespace {

// The server stops accepting after this many connections, so a looping client cannot keep it busy.
constexpr std::size_t max_connections = 32;
constexpr std::size_t max_request_size = 16 * 1024;

struct Connection {
    int fd = -1;
    std::string request;
    std::string head;
    // Views a body inside the server's file map, which stays unchanged after construction, so the
    // view remains valid when the connection moves within its vector.
    std::string_view body;
    // Counts bytes across head and body together, so one number tells where to resume after a
    // partial send.
    std::size_t sent = 0;
    bool responding = false;
};

// Reads errno, so the checked call must be the last one made before it.
void check(int result, const char* what)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), what);
}

// Writes the lowest byte first: 8000 (0x1f40) in 4 bytes becomes 40 1f 00 00. At most 4 bytes make
// sense, since a shift by 32 is undefined for this type.
void append_le(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xffU));
}

std::string response_head(int status, std::string_view reason, std::string_view content_type, std::size_t length)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!content_type.empty())
        head += "Content-Type: " + std::string(content_type) + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    return head;
}

}  // namespace

// The destructor does not run when a constructor throws, so the catch block releases the
// descriptors itself. The thread starts last, once the port and descriptors it depends on are set.
HttpFileServer::HttpFileServer(std::map<std::string, std::string> files, std::string content_type)
    : files_(std::move(files))
    , content_type_(std::move(content_type))
{
    int wake[2];
    check(pipe2(wake, O_CLOEXEC | O_NONBLOCK), "pipe2");
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    try {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        check(listener_, "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        check(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), "bind");
        check(listen(listener_, 16), "listen");
        socklen_t length = sizeof address;
        // Binding to port 0 leaves the choice to the kernel, so the real port has to be read back
        // for the URLs.
        check(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    } catch (...) {
        if (listener_ >= 0)
            close(listener_);
        close(wake_read_);
        close(wake_write_);
        throw;
    }
}

HttpFileServer::~HttpFileServer()
{
    char stop = 's';
    [[maybe_unused]] auto written = write(wake_write_, &stop, 1);
    // The thread still polls these descriptors until it has ended, so joining comes before
    // closing.
    thread_.join();
    close(listener_);
    close(wake_read_);
    close(wake_write_);
}

std::string HttpFileServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool HttpFileServer::wait_for_request(const std::string& path, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // Searches the whole history, so a request that came before this call counts too, and an
    // earlier request satisfies a later wait for the same path.
    return requested_.wait_until(
        lock, deadline, [&] { return std::find(requests_.begin(), requests_.end(), path) != requests_.end(); });
}

std::vector<std::string> HttpFileServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// One thread multiplexes every connection with poll(); the wake pipe ends it.
void HttpFileServer::serve()
{
    std::vector<Connection> connections;
    std::size_t accepted = 0;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wake_read_, POLLIN, 0});
        // At the limit the listener is polled for no events. Otherwise a waiting connection that
        // is never accepted would make poll() return at once, over and over.
        fds.push_back({listener_, static_cast<short>(accepted < max_connections ? POLLIN : 0), 0});
        for (const auto& connection : connections)
            fds.push_back({connection.fd, static_cast<short>(connection.responding ? POLLOUT : POLLIN), 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;

        for (std::size_t i = 0; i < connections.size(); ++i) {
            auto& connection = connections[i];
            // Entries 0 and 1 are the wake pipe and the listener, so connection i sits at i + 2.
            // The vector must not change size inside this loop.
            short events = fds[i + 2].revents;
            if (events == 0)
                continue;
            bool done = false;
            if (!connection.responding && (events & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    connection.request.append(buffer, static_cast<std::size_t>(got));
                    auto end = connection.request.find("\r\n\r\n");
                    if (end == std::string::npos) {
                        // The request may arrive in pieces, so an incomplete head just waits for
                        // the next round until it exceeds the limit.
                        done = connection.request.size() > max_request_size;
                    } else {
                        // "GET /one.wav HTTP/1.1" gives the method "GET" and the target
                        // "/one.wav". A line without a space leaves the target empty.
                        std::string_view line(connection.request.data(), connection.request.find("\r\n"));
                        auto space = line.find(' ');
                        std::string method(line.substr(0, space));
                        std::string target;
                        if (space != std::string_view::npos) {
                            auto rest = line.substr(space + 1);
                            target = std::string(rest.substr(0, rest.find(' ')));
                        }
                        {
                            std::lock_guard lock(mutex_);
                            // Recorded before the method and path are checked, so requests
                            // answered with 404 or 405 are listed too.
                            requests_.push_back(target);
                        }
                        requested_.notify_all();
                        auto file = files_.find(target);
                        if (method != "GET" && method != "HEAD") {
                            connection.head = response_head(405, "Method Not Allowed", "", 0);
                        } else if (file == files_.end()) {
                            connection.head = response_head(404, "Not Found", "", 0);
                        } else {
                            // HEAD gets the same head as GET, including the file's length, but its
                            // body stays empty.
                            connection.head = response_head(200, "OK", content_type_, file->second.size());
                            if (method == "GET")
                                connection.body = file->second;
                        }
                        connection.responding = true;
                    }
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    done = true;
                }
            } else if (connection.responding && (events & (POLLOUT | POLLHUP | POLLERR)) != 0) {
                // With a 100-byte head and 150 bytes sent, the rest starts at offset 50 of the
                // body.
                std::string_view rest = connection.sent < connection.head.size()
                    ? std::string_view(connection.head).substr(connection.sent)
                    : connection.body.substr(connection.sent - connection.head.size());
                // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of a
                // SIGPIPE, which by default would end the whole test process.
                ssize_t put = send(connection.fd, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (put >= 0) {
                    connection.sent += static_cast<std::size_t>(put);
                    done = connection.sent == connection.head.size() + connection.body.size();
                    if (done)
                        shutdown(connection.fd, SHUT_WR);
                } else if (errno != EAGAIN && errno != EINTR) {
                    done = true;
                }
            } else {
                done = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            }
            if (done) {
                close(connection.fd);
                // Only marks the entry. Erasing waits until the loop is over, so the indexes keep
                // matching the poll results.
                connection.fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });

        // New connections join after the loop because they have no poll entry in this round. One
        // is accepted per round, and poll() reports any others again.
        if ((fds[1].revents & POLLIN) != 0) {
            int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                ++accepted;
                Connection connection;
                connection.fd = fd;
                connections.push_back(std::move(connection));
            }
        }
    }
    for (const auto& connection : connections)
        close(connection.fd);
}

std::string make_wav(int seconds)
{
    constexpr std::uint32_t rate = 8000;
    const auto samples = rate * static_cast<std::uint32_t>(seconds);
    std::string wav = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data header, plus the samples. For 180 seconds that is 1440036.
    append_le(wav, 36 + samples, 4);
    wav += "WAVEfmt ";
    append_le(wav, 16, 4);  // size of the format chunk
    append_le(wav, 1, 2);  // PCM
    append_le(wav, 1, 2);  // mono
    append_le(wav, rate, 4);  // samples per second
    append_le(wav, rate, 4);  // bytes per second
    append_le(wav, 1, 2);  // bytes per frame
    append_le(wav, 8, 2);  // bits per sample
    wav += "data";
    append_le(wav, samples, 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        double phase = 2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate;
        // 8-bit WAV samples are unsigned with silence at 128, so the tone swings between 88 and
        // 168.
        wav.push_back(static_cast<char>(static_cast<unsigned char>(128.0 + 40.0 * std::sin(phase))));
    }
    return wav;
}

}  // namespace kavuno::test_support
