// The stream probe against fake stream servers: what counts as alive (HTTP and ICY answers,
// redirects), why a dead one is dead, that a live stream is left after its first KiB, and how
// many addresses are probed at once.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "fake_http_server.h"
#include "stations/network.h"
#include "stations/network_probe.h"

namespace kavuno::stations {
namespace {

using test_support::closed_port;
using test_support::FakeExchange;
using test_support::FakeHttpServer;
using test_support::FakeRequest;
using test_support::http_reply;
using namespace std::chrono_literals;

// The 20 s for a whole transfer are ample on the loopback interface, so a slow machine does not
// turn a live stream into a timeout. Tests that need another bound pass their own: 300 ms for the
// silent server, 90 s where the server holds requests back.
HttpOptions test_options(std::chrono::milliseconds total = 20s)
{
    HttpOptions options;
    options.user_agent = "KaVuNo/test";
    options.connect_timeout = 10s;
    options.total_timeout = total;
    return options;
}

// A second of MP3-like bytes, sent again and again by the endless streams.
const std::string frames(1000, '\xFF');

// Paths of one stream server.
void answer(const FakeRequest& request, FakeExchange& exchange)
{
    // The path has to come without its query: the test with fifty stations asks for
    // "/mpeg?station=7" and still expects the answer of "/mpeg".
    auto path = request.path();
    if (path == "/mpeg") {
        // No Content-Length is sent, so nothing tells the client where the body ends; it has to
        // leave by itself.
        exchange.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br: 128\r\nicy-name: Test Radio\r\n\r\n");
        exchange.stream(frames);
    } else if (path == "/icy") {
        // The status line says ICY instead of HTTP, and "content-type" is in lower case. The probe
        // must take both, or this stream would not be reported alive with its type.
        exchange.send("ICY 200 OK\r\nicy-notice1: This stream requires Winamp\r\ncontent-type: audio/aacp\r\n"
                      "icy-br: 64\r\nicy-name: Old Shoutcast\r\n\r\n");
        exchange.stream(frames);
    } else if (path == "/no-type") {
        // Without a Content-Type the stream still counts as alive, with an empty type in the
        // result; is_audio_type("") is true to match.
        exchange.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        exchange.stream(frames);
    } else if (path == "/redirect/1") {
        // The Location is relative, to be resolved against this server. The icy-name belongs to
        // the redirect and not to the stream: the result must carry "Test Radio" from /mpeg, so
        // headers of earlier replies must not stay.
        exchange.send(http_reply(302, "Found", {{"Location", "/redirect/2"}, {"icy-name", "not this one"}}, ""));
    } else if (path == "/redirect/2") {
        exchange.send(http_reply(301, "Moved", {{"Location", "/mpeg"}}, ""));
    } else if (path == "/short") {
        // The body ends after 100 bytes, well short of a KiB: a stream that ends early is alive as
        // long as some audio came.
        exchange.send(http_reply(200, "OK", {{"Content-Type", "audio/ogg"}}, std::string(100, 'O')));
    } else if (path == "/empty") {
        // The right type alone is not enough: without a single byte of body the probe reports
        // not_audio.
        exchange.send(http_reply(200, "OK", {{"Content-Type", "audio/mpeg"}}, ""));
    } else if (path == "/html") {
        exchange.send(http_reply(200, "OK", {{"Content-Type", "text/html; charset=utf-8"}},
                                 "<html><body>Listen on our website</body></html>"));
    } else if (path == "/icy-missing") {
        // An ICY refusal is expected as `other` with status 0, unlike the HTTP 404 of an unknown
        // path, which gives http_status and 404.
        exchange.send("ICY 404 Resource Not Found\r\n\r\n");
    } else if (path == "/silent") {
        exchange.hold();
    } else {
        exchange.send(http_reply(404, "Not Found", {{"Content-Type", "text/html"}}, "<p>no such stream</p>"));
    }
}

TEST(Probe, TellsLiveStreamsFromDeadOnes)
{
    FakeHttpServer server(answer);
    struct Case {
        std::string url;
        bool alive;
        NetFailure kind;  // dead: why
        long status;
        std::string content_type;  // alive: as sent
        std::string bitrate;
        std::string name;
    };
    // Names under ".invalid" are reserved and never resolve, so that row needs no real host. Live
    // rows leave `kind` at {} because it is compared for dead ones only. The status is 0 wherever
    // the kind is not http_status, even for /html, which answered with 200.
    const std::vector<Case> cases = {
        {server.url("/mpeg"), true, {}, 0, "audio/mpeg", "128", "Test Radio"},
        {server.url("/icy"), true, {}, 0, "audio/aacp", "64", "Old Shoutcast"},
        {server.url("/redirect/1"), true, {}, 0, "audio/mpeg", "128", "Test Radio"},
        {server.url("/no-type"), true, {}, 0, "", "", ""},
        {server.url("/short"), true, {}, 0, "audio/ogg", "", ""},
        {server.url("/missing"), false, NetFailure::http_status, 404, "", "", ""},
        {server.url("/html"), false, NetFailure::not_audio, 0, "", "", ""},
        {server.url("/empty"), false, NetFailure::not_audio, 0, "", "", ""},
        {server.url("/icy-missing"), false, NetFailure::other, 0, "", "", ""},
        {"http://127.0.0.1:" + std::to_string(closed_port()) + "/stream", false, NetFailure::refused, 0, "", "", ""},
        {"http://no-such-station.invalid/stream", false, NetFailure::no_such_host, 0, "", "", ""},
        {"rtsp://127.0.0.1/stream", false, NetFailure::other, 0, "", "", ""},
    };
    std::vector<std::string> urls;
    for (const auto& row : cases)
        urls.push_back(row.url);
    std::vector<std::size_t> progress;
    auto results = probe_all(urls, test_options(), 4, [&](std::size_t done) { progress.push_back(done); });

    // The loop below reads both lists by one index, so there must be a result for each address, in
    // the order of the addresses and not in that of completion.
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& row = cases[i];
        const auto& result = results[i];
        SCOPED_TRACE(row.url);
        EXPECT_EQ(result.alive, row.alive) << result.error.detail;
        if (row.alive) {
            EXPECT_EQ(result.content_type, row.content_type);
            EXPECT_EQ(result.bitrate, row.bitrate);
            EXPECT_EQ(result.icy_name, row.name);
        } else {
            EXPECT_EQ(result.error.kind, row.kind) << result.error.detail;
            EXPECT_EQ(result.error.status, row.status);
            // Compares two truth values: a failure of kind `other` must bring a text that explains
            // it, and each other kind must leave the text empty because the kind itself says why.
            EXPECT_EQ(result.error.detail.empty(), row.kind != NetFailure::other);
        }
    }
    // The callback must have told 1, 2, 3 and so on up to 12, the number of rows: one call for
    // each finished address, dead or alive, none skipped or repeated.
    std::vector<std::size_t> counted;
    for (std::size_t done = 1; done <= cases.size(); ++done)
        counted.push_back(done);
    EXPECT_EQ(progress, counted);
    // The endless streams (/mpeg twice, /icy, /no-type) were left once enough had come.
    EXPECT_TRUE(server.wait_for_streams_left(4, 30s)) << server.streams_left_by_client();
}

TEST(Probe, GivesUpOnAServerThatNeverAnswers)
{
    FakeHttpServer server(answer);
    // The connection is made but no reply comes, so it is the total time of 300 ms that ends the
    // transfer, not the connect timeout of 10 s.
    auto results = probe_all({server.url("/silent"), server.url("/silent")}, test_options(300ms), 2, {});
    ASSERT_EQ(results.size(), 2U);
    for (const auto& result : results) {
        EXPECT_FALSE(result.alive);
        EXPECT_EQ(result.error.kind, NetFailure::timeout) << result.error.detail;
    }
}

TEST(Probe, SendsTheUserAgent)
{
    FakeHttpServer server(answer);
    auto results = probe_all({server.url("/short")}, test_options(), 1, {});
    ASSERT_TRUE(results.at(0).alive);
    // Exactly one request: this guards the index below and shows that a probe does not ask twice.
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "KaVuNo/test");
}

TEST(Probe, NothingToProbe)
{
    bool called = false;
    EXPECT_TRUE(probe_all({}, test_options(), 4, [&](std::size_t) { called = true; }).empty());
    EXPECT_FALSE(called);
}

// Fifty stations at once: the server holds every request back until eight wait together, which
// only a client with eight transfers open at once brings about; a client with more open would
// have had more waiting.
TEST(Probe, ProbesSeveralAtOnce)
{
    FakeHttpServer server(answer);
    // The bound of 60 s lies below the 90 s a transfer may take, so a client that opens too few
    // fails the overlap check below instead of running into its own timeouts.
    server.hold_until_concurrent(8, 60s);
    std::vector<std::string> urls;
    for (int i = 0; i < 50; ++i)
        urls.push_back(server.url("/mpeg?station=" + std::to_string(i)));
    std::mutex mutex;
    std::size_t last = 0;
    auto results = probe_all(urls, test_options(90s), 8, [&](std::size_t done) {
        std::lock_guard lock(mutex);
        last = done;
    });
    ASSERT_EQ(results.size(), urls.size());
    for (const auto& result : results)
        EXPECT_TRUE(result.alive) << static_cast<int>(result.error.kind) << " " << result.error.detail;
    EXPECT_EQ(last, urls.size());
    EXPECT_TRUE(server.opened_by_overlap());
    // The peak rules out more than eight at once, as opened_by_overlap() rules out fewer.
    EXPECT_EQ(server.peak_waiting(), 8U);
    EXPECT_EQ(server.requests().size(), urls.size());
}

// Never more than `parallel` at once (0 counts as 1): the server waits for one request more than
// that, which never comes, until its bound; meanwhile `parallel` of them wait together.
TEST(Probe, KeepsToTheLimitOfTransfersAtOnce)
{
    for (std::size_t parallel : {0U, 1U, 3U}) {
        SCOPED_TRACE(parallel);
        std::size_t limit = std::max<std::size_t>(parallel, 1);
        FakeHttpServer server(answer);
        // For 0 and 1 the server waits for two requests, for 3 it waits for four. After 3 s it
        // answers anyway, far inside the 20 s of a transfer, so the streams still count as alive.
        server.hold_until_concurrent(limit + 1, 3s);
        // Six is more than the largest limit, so the limit is what holds the client back. The
        // addresses are equal, yet each must be probed by itself, or three would never wait
        // together.
        std::vector<std::string> urls(6, server.url("/short"));
        auto results = probe_all(urls, test_options(), parallel, {});
        for (const auto& result : results)
            EXPECT_TRUE(result.alive) << result.error.detail;
        EXPECT_FALSE(server.opened_by_overlap());
        EXPECT_EQ(server.peak_waiting(), limit);
    }
}

TEST(AudioType, TakesStreamsAndTheirPlaylists)
{
    struct Case {
        const char* type;
        bool audio;
    };
    // Letter case, surrounding spaces and parameters after ";" do not matter. "audio" needs its
    // slash, which rules out "audio" alone and "audiox/mpeg"; application types must match whole,
    // so "application/ogg-x" fails although "application/ogg" passes.
    const Case cases[] = {
        {"", true},
        {"audio/mpeg", true},
        {"Audio/MPEG", true},
        {"audio/aacp", true},
        {"audio/x-mpegurl", true},
        {"audio/ogg; codecs=opus", true},
        {" audio/flac ", true},
        {"video/mp2t", true},
        {"application/ogg", true},
        {"application/octet-stream", true},
        {"application/vnd.apple.mpegurl", true},
        {"application/x-mpegURL", true},
        {"application/x-scpls", true},
        {"application/pls+xml", true},
        {"application/dash+xml", true},
        {"application/aacp", true},
        {"text/html", false},
        {"text/html; charset=UTF-8", false},
        {"text/plain", false},
        {"application/json", false},
        {"application/xml", false},
        {"image/png", false},
        {"audio", false},
        {"audiox/mpeg", false},
        {"application/ogg-x", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(probe::is_audio_type(row.type), row.audio);
    }
}

}  // namespace
}  // namespace kavuno::stations
