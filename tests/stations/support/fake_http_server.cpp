/*
 * A small HTTP server on the loopback for tests. One thread accepts connections and starts a
 * thread for each, which reads one request head, records it, passes the optional gate, lets the
 * handler answer and closes the socket. The sockets do not block; waits on them also poll a wake
 * pipe, so one byte written at destruction ends them. One mutex guards the recorded requests, the
 * gate and the counters, and changed_ wakes those who wait for a change.
 */
#include "fake_http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace kavuno::test_support {
namespace {

// A connection that has sent this much without the blank line that ends a head is closed without
// an answer.
constexpr std::size_t max_request_size = 64 * 1024;

// Reads errno, so it has to wrap the system call directly, with nothing in between that could
// change it.
void check(int result, const char* what)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), what);
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter because tolower is undefined for a negative char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Waits until `fd` is ready for `events` or the wake pipe says stop; false on stop.
bool wait_ready(int fd, short events, int wake)
{
    for (;;) {
        pollfd fds[] = {{fd, events, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Stop is looked at first, so it wins even when the socket is ready as well.
        if (fds[1].revents != 0)
            return false;
        // An error or a hang-up counts as ready too; the caller's next recv or send then reports
        // it.
        if (fds[0].revents != 0)
            return true;
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: "a+b%41" becomes "a bA", as 4 * 16 + 1 is 65. A percent sign without two
// hex digits after it is kept as it stands.
std::string decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string FakeRequest::path() const
{
    // Without a question mark find gives npos, and substr then returns the whole target.
    return target.substr(0, target.find('?'));
}

std::string FakeRequest::query() const
{
    auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

// Returns the first header of that name, in any letter case, without its leading blanks. A header
// that is absent and one that is empty both give an empty string.
std::string FakeRequest::header(std::string_view name) const
{
    std::string_view rest(head);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos || !equal_ignoring_case(line.substr(0, colon), name))
            continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        return std::string(value);
    }
    return {};
}

// Sends everything or returns false, which means that the client has gone or the server is
// stopping. A full socket buffer is waited out, not treated as a failure.
bool FakeExchange::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the client into an error; otherwise SIGPIPE
        // would end the test process.
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd_, POLLOUT, wake_))
            continue;
        return false;
    }
    return true;
}

// Repeats the chunk until send fails, then asks the wake pipe why. Only a client that left is
// counted and gives true; a stopping server gives false. The chunk must not be empty, since
// sending nothing succeeds at once and the loop would not end.
bool FakeExchange::stream(std::string_view chunk)
{
    while (send(chunk)) { }
    pollfd stop{wake_, POLLIN, 0};
    if (poll(&stop, 1, 0) > 0)
        return false;
    std::lock_guard lock(server_.mutex_);
    ++server_.left_by_client_;
    server_.changed_.notify_all();
    return true;
}

// Keeps the connection open without answering and discards what arrives, until the client closes
// it or the server stops.
void FakeExchange::hold()
{
    char buffer[4096];
    while (wait_ready(fd_, POLLIN, wake_)) {
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

FakeHttpServer::FakeHttpServer(Handler handler)
    : handler_(std::move(handler))
{
    int wake[2];
    // Non-blocking and closed on exec, so programs started by a test do not inherit the pipe.
    check(pipe2(wake, O_CLOEXEC | O_NONBLOCK), "pipe2");
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    try {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        check(listener_, "socket");
        // The port stays 0, which lets the system choose a free one; getsockname then tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        check(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), "bind");
        check(listen(listener_, 128), "listen");
        socklen_t length = sizeof address;
        check(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
        port_ = ntohs(address.sin_port);
        // Started last, because accept_loop uses the listener and the pipe at once.
        accept_thread_ = std::thread([this] { accept_loop(); });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the descriptors are closed
        // here.
        if (listener_ >= 0)
            close(listener_);
        close(wake_read_);
        close(wake_write_);
        throw;
    }
}

FakeHttpServer::~FakeHttpServer()
{
    // The byte stays in the pipe, so every thread's poll sees it.
    char stop = 's';
    [[maybe_unused]] auto written = write(wake_write_, &stop, 1);
    {
        // Set under the lock, so a thread in pass_gate either sees it before it waits or is woken
        // by the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // The accepting thread is the one that adds to connections_, so it must have ended before the
    // list is walked. The descriptors are closed only after that, when no thread polls them any
    // more.
    accept_thread_.join();
    for (auto& connection : connections_)
        connection.join();
    close(listener_);
    close(wake_read_);
    close(wake_write_);
}

std::string FakeHttpServer::url(std::string_view target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

std::vector<FakeRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Closes the gate for the requests that follow: they are held until count of them wait together or
// the bound has passed. peak_waiting_ is not reset.
void FakeHttpServer::hold_until_concurrent(std::size_t count, std::chrono::milliseconds bound)
{
    std::lock_guard lock(mutex_);
    gate_closed_ = true;
    opened_by_overlap_ = false;
    gate_count_ = count;
    gate_deadline_ = std::chrono::steady_clock::now() + bound;
}

bool FakeHttpServer::opened_by_overlap() const
{
    std::lock_guard lock(mutex_);
    return opened_by_overlap_;
}

std::size_t FakeHttpServer::peak_waiting() const
{
    std::lock_guard lock(mutex_);
    return peak_waiting_;
}

std::size_t FakeHttpServer::streams_left_by_client() const
{
    std::lock_guard lock(mutex_);
    return left_by_client_;
}

bool FakeHttpServer::wait_for_streams_left(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return left_by_client_ >= count; });
}

// With a gate of 2, the first request waits; the second raises waiting_ to 2, opens the gate and
// wakes the first. If no second comes by the deadline, the gate opens without opened_by_overlap_
// being set, so a test can tell the two apart.
void FakeHttpServer::pass_gate()
{
    std::unique_lock lock(mutex_);
    if (!gate_closed_)
        return;
    ++waiting_;
    peak_waiting_ = std::max(peak_waiting_, waiting_);
    if (waiting_ >= gate_count_) {
        gate_closed_ = false;
        opened_by_overlap_ = true;
        changed_.notify_all();
    }
    // The loop guards against wake-ups meant for others, as changed_ also announces new requests
    // and streams left.
    while (gate_closed_ && !stopping_) {
        if (changed_.wait_until(lock, gate_deadline_) == std::cv_status::timeout)
            gate_closed_ = false;
    }
    --waiting_;
}

void FakeHttpServer::accept_loop()
{
    while (wait_ready(listener_, POLLIN, wake_read_)) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The client may be gone again before it is accepted; that must not end the loop.
        if (fd < 0)
            continue;
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeHttpServer::serve(int fd)
{
    std::string head;
    char buffer[4096];
    // A head can arrive in several pieces, so reading goes on until the blank line is there.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < max_request_size &&
           wait_ready(fd, POLLIN, wake_read_)) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    auto end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
        // Keeps the line break of the last header and drops the blank line, so head consists of
        // complete lines.
        head.resize(end + 2);
        FakeRequest request;
        // "GET /a?b=1 HTTP/1.1" gives the method GET and the target "/a?b=1".
        std::string_view line(head.data(), head.find("\r\n"));
        auto space = line.find(' ');
        request.method = std::string(line.substr(0, space));
        if (space != std::string_view::npos) {
            auto rest = line.substr(space + 1);
            request.target = std::string(rest.substr(0, rest.find(' ')));
        }
        request.head = head;
        {
            // Recorded before the gate, so wait_for_requests also sees requests that are still
            // being held.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            changed_.notify_all();
        }
        pass_gate();
        FakeExchange exchange(*this, fd, wake_read_);
        handler_(request, exchange);
    }
    close(fd);
}

// Adds the length of the body and "Connection: close" itself, the latter because serve handles one
// request for each connection.
std::string http_reply(int status, std::string_view reason,
                       const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body)
{
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : headers)
        reply += name + ": " + value + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += body;
    return reply;
}

// Binds to a port the system chooses, notes the number and releases it. Nothing ever listens on
// that socket.
int closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        // Saved because close may overwrite errno.
        int error = errno;
        close(fd);
        throw std::system_error(error, std::generic_category(), "bind");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// "a=1&b&a=2" gives a = "2" and b = "": the last of equal names wins, and a name without an equals
// sign gets an empty value. Splitting comes before decoding, so an encoded %26 or %3D stays part
// of its text.
std::map<std::string, std::string> parse_query(std::string_view query)
{
    std::map<std::string, std::string> parameters;
    while (!query.empty()) {
        auto end = query.find('&');
        auto pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty())
            continue;
        auto equals = pair.find('=');
        parameters[decode(pair.substr(0, equals))] =
            equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1));
    }
    return parameters;
}

}  // namespace kavuno::test_support
