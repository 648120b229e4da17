#pragma once
// A scriptable HTTP server on the loopback interface for the station companion's tests: each
// connection gets a thread that reads one request and hands it to the test's handler, which
// answers with whatever bytes it likes (a status line of its own, such as "ICY 200 OK", a
// stream that goes on until the client leaves, or no answer at all). The server records every
// request and can hold requests back until several are waiting at once, so a test sees whether
// a client overlaps its requests (and how many at most) without measuring time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kavuno::test_support {

class FakeHttpServer;

struct FakeRequest {
    std::string method;
    std::string target;  ///< path and query as sent
    std::string head;  ///< the request line and headers

    [[nodiscard]] std::string path() const;
    [[nodiscard]] std::string query() const;  ///< after "?", empty without one
    /// The value of the first header `name` (any letter case), empty when there is none.
    [[nodiscard]] std::string header(std::string_view name) const;
};

/// The answering side of one connection, for the handler.
class FakeExchange {
public:
    /// Sends `bytes`; false when the client has gone or the server stops.
    bool send(std::string_view bytes);
    /// Sends `chunk` again and again, as a radio stream does: true when the client left, false
    /// when the server stopped first.
    bool stream(std::string_view chunk);
    /// Answers nothing and keeps the connection open until the client closes it or the server
    /// stops.
    void hold();

private:
    friend class FakeHttpServer;
    FakeExchange(FakeHttpServer& server, int fd, int wake)
        : server_(server)
        , fd_(fd)
        , wake_(wake)
    {
    }
    FakeHttpServer& server_;
    int fd_;
    int wake_;
};

class FakeHttpServer {
public:
    using Handler = std::function<void(const FakeRequest&, FakeExchange&)>;

    /// Listens on 127.0.0.1 at a port the kernel picks. Throws std::system_error when the socket
    /// cannot be set up.
    explicit FakeHttpServer(Handler handler);
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;
    /// Stops: held and streaming connections end, every thread is joined.
    ~FakeHttpServer();

    [[nodiscard]] int port() const noexcept { return port_; }
    /// "http://127.0.0.1:<port><target>".
    [[nodiscard]] std::string url(std::string_view target = "") const;

    /// The requests received so far, in order of arrival.
    [[nodiscard]] std::vector<FakeRequest> requests() const;
    /// Waits until `count` requests have arrived; false when `timeout` passes first.
    [[nodiscard]] bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

    /// From now on, a request waits before its handler runs until `count` requests wait at once;
    /// then all go on, and so does every later one. After `bound` the gate opens anyway, so a
    /// client that never overlaps is not kept forever (see opened_by_overlap).
    void hold_until_concurrent(std::size_t count, std::chrono::milliseconds bound);
    /// Whether the gate opened because `count` requests waited at once.
    [[nodiscard]] bool opened_by_overlap() const;
    /// The most requests that waited at the gate at once: since a client's next request can only
    /// follow an answer, never more than the client has open at once.
    [[nodiscard]] std::size_t peak_waiting() const;

    /// How many handlers' streams ended because the client left.
    [[nodiscard]] std::size_t streams_left_by_client() const;
    /// Waits until `count` streams have been left by their clients; false when `timeout` passes.
    [[nodiscard]] bool wait_for_streams_left(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    friend class FakeExchange;
    void accept_loop();
    void serve(int fd);
    void pass_gate();

    Handler handler_;
    int listener_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<FakeRequest> requests_;
    bool stopping_ = false;
    bool gate_closed_ = false;
    bool opened_by_overlap_ = false;
    std::size_t gate_count_ = 0;
    std::chrono::steady_clock::time_point gate_deadline_;
    std::size_t waiting_ = 0;
    std::size_t peak_waiting_ = 0;
    std::size_t left_by_client_ = 0;

    std::vector<std::thread> connections_;  // touched only by the accept thread and ~FakeHttpServer
    std::thread accept_thread_;
};

/// A complete HTTP/1.1 answer with Content-Length and "Connection: close".
[[nodiscard]] std::string http_reply(int status, std::string_view reason,
                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                     std::string_view body);

/// A port of 127.0.0.1 where nothing listens: bound by this process, then closed.
[[nodiscard]] int closed_port();

/// The parameters of a query string, percent-escapes and "+" decoded; a repeated name keeps its
/// last value.
[[nodiscard]] std::map<std::string, std::string> parse_query(std::string_view query);

}  // namespace kavuno::test_support
