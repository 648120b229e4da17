// http_get against fake servers: bodies, redirects, the statuses and failures it tells apart, and
// the body limit.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_http_server.h"
#include "stations/network.h"
#include "stations/network_curl.h"

namespace kavuno::stations {
namespace {

using test_support::closed_port;
using test_support::FakeExchange;
using test_support::FakeHttpServer;
using test_support::FakeRequest;
using test_support::http_reply;
using namespace std::chrono_literals;

// Generous limits, so that a busy machine fails no test; the time-out cases take short ones.
HttpOptions test_options(std::chrono::milliseconds total = 20s)
{
    HttpOptions options;
    options.user_agent = "KaVuNo/test";
    options.connect_timeout = 10s;
    options.total_timeout = total;
    return options;
}

// Paths of one server: a body, a chain of redirects, error statuses, a body of no announced
// length, a loop of redirects and one to a scheme that is not fetched.
void answer(const FakeRequest& request, FakeExchange& exchange)
{
    auto path = request.path();
    if (path == "/text")
        exchange.send(http_reply(200, "OK", {{"Content-Type", "text/plain; charset=utf-8"}}, "hello"));
    else if (path == "/redirect/1")
        exchange.send(http_reply(301, "Moved", {{"Location", "/redirect/2"}}, ""));
    else if (path == "/redirect/2")
        exchange.send(http_reply(302, "Found", {{"Location", "/text"}}, ""));
    else if (path == "/loop")
        exchange.send(http_reply(302, "Found", {{"Location", "/loop"}}, ""));
    else if (path == "/to-ftp")
        exchange.send(http_reply(302, "Found", {{"Location", "ftp://127.0.0.1/file"}}, ""));
    else if (path == "/missing")
        exchange.send(http_reply(404, "Not Found", {{"Content-Type", "text/html"}}, "<p>gone</p>"));
    else if (path == "/broken")
        exchange.send(http_reply(500, "Internal Server Error", {}, "oops"));
    else if (path == "/unannounced")
        exchange.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" +
                      std::string(100, 'x'));
    else if (path == "/silent")
        exchange.hold();
    else
        exchange.send(http_reply(404, "Not Found", {}, ""));
}

class HttpGet : public testing::Test {
protected:
    FakeHttpServer server{answer};
};

TEST_F(HttpGet, ReturnsBodyStatusAndContentType)
{
    auto response = http_get(server.url("/text"), test_options(), 1000);
    ASSERT_TRUE(response.has_value()) << response.error().detail;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    EXPECT_EQ(response->content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(response->effective_url, server.url("/text"));
}

TEST_F(HttpGet, SendsTheUserAgent)
{
    ASSERT_TRUE(http_get(server.url("/text"), test_options(), 1000).has_value());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("User-Agent"), "KaVuNo/test");
}

TEST_F(HttpGet, FollowsRedirectsAndTellsWhereItEnded)
{
    auto response = http_get(server.url("/redirect/1"), test_options(), 1000);
    ASSERT_TRUE(response.has_value()) << response.error().detail;
    EXPECT_EQ(response->body, "hello");
    EXPECT_EQ(response->effective_url, server.url("/text"));
    EXPECT_EQ(server.requests().size(), 3U);
}

TEST_F(HttpGet, TellsFailuresApart)
{
    struct Case {
        std::string url;
        NetFailure kind;
        long status;
    };
    const std::vector<Case> cases = {
        {server.url("/missing"), NetFailure::http_status, 404},
        {server.url("/broken"), NetFailure::http_status, 500},
        {server.url("/silent"), NetFailure::timeout, 0},
        {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", NetFailure::refused, 0},
        // Reserved never to resolve (RFC 6761); the system's resolver answers it at once.
        {"http://no-such-station.invalid/", NetFailure::no_such_host, 0},
        {server.url("/loop"), NetFailure::other, 0},
        {server.url("/to-ftp"), NetFailure::other, 0},
        {"ftp://127.0.0.1/file", NetFailure::other, 0},
        {"file:///etc/hostname", NetFailure::other, 0},
        {"not a url", NetFailure::other, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.url);
        auto response = http_get(row.url, test_options(row.kind == NetFailure::timeout ? 300ms : 20s), 1000);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind, row.kind) << response.error().detail;
        EXPECT_EQ(response.error().status, row.status);
        EXPECT_EQ(response.error().detail.empty(), row.kind != NetFailure::other);
    }
}

TEST_F(HttpGet, KeepsToTheBodyLimit)
{
    struct Case {
        const char* path;
        std::size_t limit;
        bool fits;
    };
    // "/text" announces its 5 bytes; "/unannounced" sends 100 without a length.
    const Case cases[] = {
        {"/text", 5, true},          {"/text", 4, false},         {"/text", 0, false},
        {"/unannounced", 100, true}, {"/unannounced", 99, false}, {"/unannounced", 10, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.path) + " limit " + std::to_string(row.limit));
        auto response = http_get(server.url(row.path), test_options(), row.limit);
        if (row.fits) {
            ASSERT_TRUE(response.has_value()) << response.error().detail;
            EXPECT_EQ(response->body.size(), row.limit);
        } else {
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error().kind, NetFailure::too_large) << response.error().detail;
        }
    }
}

// The mapping of curl's results, including those no fake server can provoke.
TEST(CurlFailure, MapsCurlResults)
{
    struct Case {
        CURLcode code;
        long status;
        NetFailure kind;
    };
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, NetFailure::no_such_host},
        {CURLE_COULDNT_CONNECT, 0, NetFailure::refused},
        {CURLE_OPERATION_TIMEDOUT, 0, NetFailure::timeout},
        {CURLE_FILESIZE_EXCEEDED, 0, NetFailure::too_large},
        {CURLE_HTTP_RETURNED_ERROR, 403, NetFailure::http_status},
        {CURLE_PEER_FAILED_VERIFICATION, 0, NetFailure::other},
        {CURLE_SSL_CONNECT_ERROR, 0, NetFailure::other},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, NetFailure::other},
        {CURLE_RECV_ERROR, 0, NetFailure::other},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(curl_easy_strerror(row.code));
        curl::ErrorText none{};
        auto error = curl::failure_from(row.code, row.status, none);
        EXPECT_EQ(error.kind, row.kind);
        EXPECT_EQ(error.status, row.kind == NetFailure::http_status ? row.status : 0);
        // Without words of curl's own for the transfer, the code's text stands for them.
        EXPECT_EQ(error.detail, row.kind == NetFailure::other ? curl_easy_strerror(row.code) : "");

        curl::ErrorText words{};
        std::snprintf(words.data(), words.size(), "%s", "what curl said");
        if (row.kind == NetFailure::other) {
            EXPECT_EQ(curl::failure_from(row.code, row.status, words).detail, "what curl said");
        }
    }
}

// Failures of this computer are told apart from the other side's, whatever code curl gave them.
TEST(CurlFailure, TellsLocalFailuresApart)
{
    struct Case {
        const char* name;
        CURLcode code;
        int socket_error;  ///< of a socket that could not be opened
        long os_error;  ///< CURLINFO_OS_ERRNO
        NetFailure kind;
        std::string detail;
    };
    const Case cases[] = {
        {"no descriptor for the socket", CURLE_COULDNT_CONNECT, EMFILE, 0, NetFailure::local, std::strerror(EMFILE)},
        {"no descriptor in the system", CURLE_COULDNT_CONNECT, ENFILE, 0, NetFailure::local, std::strerror(ENFILE)},
        {"the connection failed for want of memory", CURLE_COULDNT_CONNECT, 0, ENOBUFS, NetFailure::local,
         std::strerror(ENOBUFS)},
        {"curl ran out of memory", CURLE_OUT_OF_MEMORY, 0, 0, NetFailure::local,
         curl_easy_strerror(CURLE_OUT_OF_MEMORY)},
        {"refused", CURLE_COULDNT_CONNECT, 0, ECONNREFUSED, NetFailure::refused, ""},
        {"nowhere to go", CURLE_COULDNT_CONNECT, 0, ENETUNREACH, NetFailure::refused, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        curl::ErrorText none{};
        auto error = curl::failure_from(row.code, 0, none, row.socket_error, row.os_error);
        EXPECT_EQ(error.kind, row.kind);
        EXPECT_EQ(error.detail, row.detail);
    }
}

// A socket that cannot be had here is not a station that refuses: with no descriptor left, a
// fetch from a server that listens fails as a local failure.
TEST(CurlFailure, ASocketThatCannotBeOpenedIsALocalFailure)
{
    FakeHttpServer server([](const FakeRequest&, FakeExchange& exchange) {
        exchange.send(http_reply(200, "OK", {{"Content-Type", "text/plain"}}, "here\n"));
    });
    const std::string url = server.url("/");
    const HttpOptions options = test_options();
    ASSERT_TRUE(http_get(url, options, 1024).has_value());
    // In a child, whose descriptors can all be taken without harm to the tests.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit few{};
        if (::getrlimit(RLIMIT_NOFILE, &few) != 0)
            ::_exit(2);
        few.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            ::_exit(2);
        while (::dup(STDERR_FILENO) >= 0) { }
        if (errno != EMFILE)
            ::_exit(2);
        auto response = http_get(url, options, 1024);
        ::_exit(!response && response.error().kind == NetFailure::local ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kavuno::stations
