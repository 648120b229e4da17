#pragma once
// A stand-in for the community station directory's API on the loopback interface: canned
// replies by request path (/json/stations/search, ...), every request recorded, so a test can
// check the query a search sent. Unknown paths get 404. Used by the network tests and, through
// the fake_station_directory helper program, by tests that drive the built companion.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_http_server.h"

namespace kavuno::test_support {

struct DirectoryReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    bool hold = false;  ///< answer nothing and keep the connection open (a server past its time)
};

class FakeStationDirectory {
public:
    using Replies = std::map<std::string, DirectoryReply>;  ///< by request path

    /// Serves `replies`; `observer` (if set) hears of each request as it arrives.
    explicit FakeStationDirectory(Replies replies, std::function<void(const FakeRequest&)> observer = {});
    /// Serves `reply` for the search path.
    explicit FakeStationDirectory(DirectoryReply search_reply);

    /// Replaces the reply for `path`.
    void set_reply(const std::string& path, DirectoryReply reply);

    /// The server's base URL, "http://127.0.0.1:<port>", as search() takes it.
    [[nodiscard]] std::string url() const { return server_.url(); }
    [[nodiscard]] int port() const noexcept { return server_.port(); }
    [[nodiscard]] std::vector<FakeRequest> requests() const { return server_.requests(); }
    /// Waits until `count` requests have arrived; false when `timeout` passes first.
    [[nodiscard]] bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const
    {
        return server_.wait_for_requests(count, timeout);
    }
    /// The query strings of the searches received, in order.
    [[nodiscard]] std::vector<std::string> search_queries() const;

private:
    void answer(const FakeRequest& request, FakeExchange& exchange);

    mutable std::mutex mutex_;
    Replies replies_;
    std::function<void(const FakeRequest&)> observer_;
    FakeHttpServer server_;  // last: its threads use the members above
};

inline constexpr const char* search_path = "/json/stations/search";

}  // namespace kavuno::test_support
