// kavuno-stations over the network, against fake servers on the loopback interface: playlists
// fetched from addresses, and the search of the station directory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_http_server.h"
#include "fake_station_directory.h"
#include "program_fixture.h"
#include "stations/program.h"

namespace kavuno::stations {
namespace {

using stations_test::RunResult;
using test_support::DirectoryReply;
using test_support::FakeExchange;
using test_support::FakeHttpServer;
using test_support::FakeRequest;
using test_support::FakeStationDirectory;
using test_support::http_reply;

// Serves playlists by path: each with its status, content type and body.
struct Served {
    int status = 200;
    std::string content_type;
    std::string body;
};

FakeHttpServer serve(std::map<std::string, Served> files)
{
    return FakeHttpServer([files = std::move(files)](const FakeRequest& request, FakeExchange& exchange) {
        auto found = files.find(request.path());
        if (found == files.end()) {
            exchange.send(http_reply(404, "Not Found", {{"Content-Type", "text/plain"}}, "no\n"));
            return;
        }
        const Served& file = found->second;
        exchange.send(http_reply(file.status, file.status == 200 ? "OK" : "Error",
                                 {{"Content-Type", file.content_type}}, file.body));
    });
}

TEST_F(StationsProgram, ImportFetchesPlaylistsFromAddresses)
{
    auto server = serve({
        // The content type names PLS, whatever the address ends in.
        {"/radio.m3u", {200, "audio/x-scpls", "[playlist]\nFile1=http://one.example/\nTitle1=One\n"}},
        {"/list", {200, "application/octet-stream", "#EXTM3U\n#EXTINF:-1,Two\nhttp://two.example/\nrel.mp3\n"}},
        {"/gone.pls", {410, "text/plain", "gone\n"}},
        {"/page.m3u", {200, "text/html", "<html></html>"}},
        {"/huge.m3u", {200, "audio/x-mpegurl", std::string(longest_playlist_download + 1, '#')}},
    });
    RunResult result = run({"import", server.url("/radio.m3u"), server.url("/list"), server.url("/gone.pls"),
                            server.url("/page.m3u"), server.url("/huge.m3u")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Added 01-One.m3u: http://one.example/\n" + server.url("/list") +
                  ", line 4: skipped \"rel.mp3\": not an http or https address\n"
                  "Added 02-Two.m3u: http://two.example/\n"
                  "Cannot fetch " +
                  server.url("/gone.pls") + ": the server answered with status 410\n" + server.url("/page.m3u") +
                  " is a web page, not a playlist.\n" + "Cannot fetch " + server.url("/huge.m3u") +
                  ": the playlist is larger than 1048576 bytes\n" + "Stations added: 2\n");
    EXPECT_EQ(stream_names(), (std::vector<std::string>{"01-One.m3u", "02-Two.m3u"}));
    EXPECT_EQ(stream("02-Two.m3u"), playlist("Two", "http://two.example/"));
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.header("User-Agent").starts_with("KaVuNo/")) << request.head;
}

TEST_F(StationsProgram, SearchListsTheDirectorysStationsForTheQuery)
{
    FakeStationDirectory directory(DirectoryReply{
        200,
        R"([{"stationuuid":"1","name":"Smooth Jazz","url":"http://smooth.example/pls","url_resolved":"http://smooth.example/live",)"
        R"("countrycode":"DE","codec":"MP3","bitrate":128,"tags":"jazz,smooth","votes":10,"lastcheckok":1},)"
        R"({"stationuuid":"2","name":"Smooth \u001b[31mRed","url":"http://red.example/","url_resolved":"",)"
        R"("countrycode":"","codec":"","bitrate":0,"tags":"","votes":1,"lastcheckok":0}])"});
    RunResult result =
        run({"search", "--server", directory.url(), "--tag", "jazz", "--country", "DE", "--limit", "5", "Smooth"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "1. Smooth Jazz  [DE, MP3 128 kbit/s, jazz,smooth]\n"
              "   http://smooth.example/live\n"
              "2. Smooth \\e[31mRed (failed the directory's last check)\n"
              "   http://red.example/\n"
              "Add a station with: kavuno-stations add NAME ADDRESS\n");
    auto queries = directory.search_queries();
    ASSERT_EQ(queries.size(), 1U);
    auto query = test_support::parse_query(queries.front());
    EXPECT_EQ(query["name"], "Smooth");
    EXPECT_EQ(query["tag"], "jazz");
    EXPECT_EQ(query["countrycode"], "DE");
    EXPECT_EQ(query["limit"], "5");
    EXPECT_TRUE(stream_names().empty());
}

TEST_F(StationsProgram, SearchThatFindsNothingOrFails)
{
    FakeStationDirectory empty(DirectoryReply{200, "[]"});
    RunResult nothing = run({"search", "--server", empty.url(), "Nothing"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "No stations found.\n");

    FakeStationDirectory failing(DirectoryReply{500, "{}"});
    RunResult failed = run({"search", "--server", failing.url()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "Cannot search the station directory: the server answered with status 500\n");

    FakeStationDirectory garbled(DirectoryReply{200, "{\"not\": \"a list\"}"});
    RunResult bad = run({"search", "--server", garbled.url()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "Cannot search the station directory: the reply is not a list of stations\n");
}

TEST_F(StationsProgram, CheckTellsWhichStationsAnswer)
{
    const std::string frames(1000, '\xFF');
    FakeHttpServer server([&frames](const FakeRequest& request, FakeExchange& exchange) {
        if (request.path() == "/live") {
            exchange.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br: 128\r\n\r\n");
            exchange.stream(frames);
        } else if (request.path() == "/page") {
            exchange.send(http_reply(200, "OK", {{"Content-Type", "text/html"}}, "<html></html>"));
        } else {
            exchange.send(http_reply(404, "Not Found", {{"Content-Type", "text/plain"}}, "no\n"));
        }
    });
    root().write("program/streams/01-Live.m3u", playlist("Live", server.url("/live")));
    root().write("program/streams/02-Gone.m3u", playlist("Gone", server.url("/gone")));
    root().write("program/streams/03-Page.m3u", playlist("Page", server.url("/page")));
    root().write("program/streams/04-Local.m3u", "/srv/music/a.mp3\n");
    root().write("program/streams/05-Empty.m3u", "#EXTM3U\n");
    root().write("program/streams/notes.txt", "not a playlist\n");
    RunResult result = run({"check"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Stations to check: 3\n"
              "1. Live: answers (audio/mpeg, 128 kbit/s)\n"
              "2. Gone: no stream: the server answered with status 404\n"
              "3. Page: no stream: the answer is no audio stream\n"
              "4. Local: not checked: /srv/music/a.mp3 is not an http or https address\n"
              "5. Empty: no stream address in the playlist\n"
              "Stations that answer: 1 of 5\n");

    // Only live stations: all is well.
    for (const char* name : {"02-Gone.m3u", "03-Page.m3u", "04-Local.m3u", "05-Empty.m3u"})
        std::filesystem::remove(streams() / name);
    RunResult live = run({"check"});
    EXPECT_EQ(live.status, 0);
    EXPECT_EQ(live.out,
              "Stations to check: 1\n1. Live: answers (audio/mpeg, 128 kbit/s)\nStations that answer: 1 of 1\n");
}

}  // namespace
}  // namespace kavuno::stations
