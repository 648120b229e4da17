#pragma once
// A tiny HTTP server on the loopback interface that serves fixed files to a media player under test
// and remembers which paths were asked for.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavuno::test_support {

class HttpFileServer {
public:
    /// Listens on 127.0.0.1 at a port the kernel picks and serves `files` (path -> body) with the
    /// given content type. Throws std::system_error when the socket cannot be set up.
    HttpFileServer(std::map<std::string, std::string> files, std::string content_type);
    HttpFileServer(const HttpFileServer&) = delete;
    HttpFileServer& operator=(const HttpFileServer&) = delete;
    /// Stops serving: open connections are dropped and the serving thread is joined.
    ~HttpFileServer();

    [[nodiscard]] int port() const noexcept { return port_; }

    /// "http://127.0.0.1:<port><path>".
    [[nodiscard]] std::string url(const std::string& path) const;

    /// Waits until a request for `path` has arrived; false when `deadline` passes first.
    [[nodiscard]] bool wait_for_request(const std::string& path, std::chrono::steady_clock::time_point deadline);

    /// The request targets received so far, in order of arrival.
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    void serve();

    std::map<std::string, std::string> files_;
    std::string content_type_;
    int listener_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable requested_;
    std::vector<std::string> requests_;

    std::thread thread_;
};

/// A mono 8-bit PCM WAV file of `seconds` seconds at 8 kHz holding a quiet 440 Hz tone.
[[nodiscard]] std::string make_wav(int seconds);

}  // namespace kavuno::test_support
