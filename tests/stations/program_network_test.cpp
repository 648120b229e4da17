// kavuno-stations over the network, against fake servers on the loopback interface: playlists
// fetched from addresses, and the search of the station directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_http_server.h"
#include "fake_station_directory.h"
#include "platform/resources.h"
#include "program_fixture.h"
#include "stations/fetch.h"
#include "stations/network.h"
#include "stations/program.h"
#include "stations/text_columns.h"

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
    // The program's messages tell this number; the reason phrase sent with it is just "OK" or
    // "Error".
    int status = 200;
    std::string content_type;
    std::string body;
};

FakeHttpServer serve(std::map<std::string, Served> files)
{
    // The map is moved into the handler, which therefore owns what it serves for as long as the
    // server lives. The server is returned as a temporary, so it is built in place at the caller
    // and needs no move.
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
    // One run takes all five addresses, in this order: an address that fails must not keep the
    // later ones from being tried, and the output follows the order given.
    RunResult result = run({"import", server.url("/radio.m3u"), server.url("/list"), server.url("/gone.pls"),
                            server.url("/page.m3u"), server.url("/huge.m3u")});
    // The status is 1 as soon as one address failed, although two stations were added.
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
    // Requests that ended in a failure were recorded too, so they are held to the same header.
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
    // The escape character is shown as the two characters \e: a name from the directory must not
    // be able to send control sequences to the terminal. It counts as two columns in the width of
    // the table.
    EXPECT_EQ(result.out,
              "  # Name              CC  Codec    Votes\n"
              "  1 Smooth Jazz       DE  MP3 128     10\n"
              "! 2 Smooth \\e[31mRed                   1\n"
              "! failed the directory's last check\n"
              "Add a station with: kavuno-stations search [OPTIONS] [NAME] --add 1,3\n");
    auto queries = directory.search_queries();
    // One query and no more; the check also guards front() below.
    ASSERT_EQ(queries.size(), 1U);
    auto query = test_support::parse_query(queries.front());
    EXPECT_EQ(query["name"], "Smooth");
    EXPECT_EQ(query["tag"], "jazz");
    EXPECT_EQ(query["countrycode"], "DE");
    EXPECT_EQ(query["limit"], "5");
    // Without --add the search only lists and writes no playlist.
    EXPECT_TRUE(stream_names().empty());
}

TEST_F(StationsProgram, SearchThatFindsNothingOrFails)
{
    FakeStationDirectory empty(DirectoryReply{200, "[]"});
    RunResult nothing = run({"search", "--server", empty.url(), "Nothing"});
    // Finding nothing is a result, not a failure, so the status stays 0.
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "No stations found.\n");

    FakeStationDirectory failing(DirectoryReply{500, "{}"});
    RunResult failed = run({"search", "--server", failing.url()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "Cannot search the station directory: the server answered with status 500\n");

    // Well-formed JSON, but an object where a list is due: it must not pass for an empty list,
    // which would read as "No stations found."
    FakeStationDirectory garbled(DirectoryReply{200, "{\"not\": \"a list\"}"});
    RunResult bad = run({"search", "--server", garbled.url()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "Cannot search the station directory: the reply is not a list of stations\n");
}

// A reply served in pieces and without a length, as a server that streams it sends it: `count`
// times `piece`, between `head` and `tail`.
FakeHttpServer serve_pieces(std::string head, std::string piece, std::size_t count, std::string tail)
{
    // The handler runs after this function has returned, so it captures copies of its arguments.
    // The reply is HTTP/1.0 without a Content-Length, so the client cannot know the size
    // beforehand.
    return FakeHttpServer([=](const FakeRequest&, FakeExchange& exchange) {
        if (!exchange.send("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + head))
            return;
        // A failed send ends the reply: the client may leave in the middle, as it does once its
        // limit is passed.
        for (std::size_t i = 0; i < count; ++i)
            if (!exchange.send(piece))
                return;
        exchange.send(tail);
    });
}

TEST_F(StationsProgram, SearchReplyPastItsLimitIsToldWithThatLimit)
{
    // Built from the constant the program itself uses, so the test follows when the limit changes.
    const std::string told = "Cannot search the station directory: the reply is larger than " +
        std::to_string(longest_search_reply) + " bytes\n";
    // Told by its length before it comes, and found out as it comes.
    FakeStationDirectory announced(DirectoryReply{200, "[" + std::string(longest_search_reply, ' ') + "]"});
    const std::string mib(1024 * 1024, ' ');
    // With a limit of whole MiB, the spaces alone fill it and the two brackets bring the reply two
    // bytes over. The announced reply has the same size.
    auto streamed = serve_pieces("[", mib, longest_search_reply / mib.size(), "]");
    // Both ways of finding out must end in the same words and the same status.
    for (const std::string& server : {announced.url(), streamed.url()}) {
        SCOPED_TRACE(server);
        RunResult result = run({"search", "--server", server});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, told);
    }
}

TEST_F(StationsProgram, SearchRefusesAReplyNestedTooDeepInLittleMemory)
{
    // 20 MB of lists in lists: as a tree of values it would take some 40 times that.
    const std::size_t levels = 10 * 1000 * 1000;
    const std::size_t piece = 1000 * 1000;
    // Ten pieces of a million "[" and then ten million "]" make 20 million bytes. The brackets
    // match, so the depth is the only reason to refuse the reply.
    auto server = serve_pieces(std::string(), std::string(piece, '['), levels / piece, std::string(levels, ']'));
    stations_test::ChildSetup setup;
#ifndef KAVUNO_PROGRAM_SANITIZED
    // The address space the program may take: what it needs to run and to hold the reply, with room
    // to spare, but far from what the tree would take. (AddressSanitizer reserves more address space
    // than any such limit; there the message alone is checked.)
    setup.limits.emplace_back(RLIMIT_AS, rlim_t{384} * 1024 * 1024);
#endif
    // start() is used because run() has no way to hand a limit to the child.
    auto program = start({"search", "--server", server.url()}, {}, setup);
    RunResult result = program->finish();
    // A signal here would mean that the program died, for example of memory it could not get,
    // instead of giving its message.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Cannot search the station directory: the reply is nested deeper than " +
                  std::to_string(deepest_search_reply) + " levels\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(StationsProgram, SearchReadsAFlatReplyOfManyStationsInLittleMemory)
{
    // 20 MB of stations, far more than asked for: read into stations all, they would take some
    // 50 times that; those past the ones asked for are passed over.
    const std::string station = R"({"name":"Many","url":"http://example.test/many"},)";
    // A station takes 49 bytes, so this makes 408163 of them. Each piece ends with a comma, which
    // the object in the tail needs in front of it to complete the list.
    const std::size_t count = 20 * 1000 * 1000 / station.size();
    auto server = serve_pieces("[", station, count, R"({"name":"Last"}])");
    stations_test::ChildSetup setup;
#ifndef KAVUNO_PROGRAM_SANITIZED
    // The same 384 MiB as in the test of the nested reply: room for the text of the reply, but not
    // for all its stations as values.
    setup.limits.emplace_back(RLIMIT_AS, rlim_t{384} * 1024 * 1024);
#endif
    // The fake server does not heed the limit of 3 and sends everything, so the program itself has
    // to stop at three.
    auto program = start({"search", "--server", server.url(), "--limit", "3"}, {}, setup);
    RunResult result = program->finish();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("Many"), std::string::npos) << result.out;
    // "Last" occurs only in the final object of the reply, which makes its absence a sign that the
    // stations beyond the limit were dropped.
    EXPECT_EQ(result.out.find("Last"), std::string::npos) << "a station past those asked for was kept";
}

TEST_F(StationsProgram, CheckTellsWhichStationsAnswer)
{
    // The handler below holds a reference to this string, so it must be declared before the
    // server: locals are destroyed in reverse order, and the string then outlives the streams sent
    // from it.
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
    // A station with a local path and one with no address at all have nothing to probe. They are
    // listed with "-" and a reason, and they count in the total of 5 but not in the 3 to check.
    // The text file is no station and appears nowhere.
    root().write("program/streams/04-Local.m3u", "/srv/music/a.mp3\n");
    root().write("program/streams/05-Empty.m3u", "#EXTM3U\n");
    root().write("program/streams/notes.txt", "not a playlist\n");
    RunResult result = run({"check"});
    // A dead or unchecked station makes the status 1, so a script can tell it from a run where all
    // is well.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Stations to check: 3\n"
              "1  Live   alive  audio/mpeg, 128 kbit/s\n"
              "2  Gone   dead   the server answered with status 404\n"
              "3  Page   dead   the answer is no audio stream\n"
              "4  Local  -      not checked: /srv/music/a.mp3 is not an http or https address\n"
              "5  Empty  -      no stream address in the playlist\n"
              "Stations that answer: 1 of 5\n");

    // Only live stations: all is well.
    for (const char* name : {"02-Gone.m3u", "03-Page.m3u", "04-Local.m3u", "05-Empty.m3u"})
        std::filesystem::remove(streams() / name);
    // The name column is now as wide as "Live" and no longer as "Local" or "Empty", hence two
    // spaces after the name where the table above has three.
    RunResult live = run({"check"});
    EXPECT_EQ(live.status, 0);
    EXPECT_EQ(live.out, "Stations to check: 1\n1  Live  alive  audio/mpeg, 128 kbit/s\nStations that answer: 1 of 1\n");
}

TEST(ProbesAtOnce, TakeWhatTheDescriptorsAllow)
{
    // The rows fit four descriptors for each probe after sixteen are set aside, held between 1 and
    // 16: 79 gives 63 / 4 = 15, and 80 gives 64 / 4 = 16. Below sixteen the difference must not
    // wrap round to a huge number: 0 and 7 still give 1.
    const std::pair<std::uint64_t, std::size_t> cases[] = {
        {0, 1}, {7, 1}, {20, 1}, {24, 2}, {79, 15}, {80, 16}, {1024, 16}, {platform::no_limit, 16},
    };
    for (const auto& [descriptors, at_once] : cases) {
        SCOPED_TRACE(descriptors);
        EXPECT_EQ(probes_at_once(descriptors), at_once);
    }
}

// With few descriptors, no station is reported dead for want of them here: the program checks
// fewer at once, and what still fails for want of them is told as a failure of this computer.
TEST_F(StationsProgram, CheckUnderADescriptorLimitReportsNoStationDeadForIt)
{
    const std::string frames(1000, '\xFF');
    // Each path gets a live stream, so a station reported dead could only be the fault of this
    // side.
    FakeHttpServer server([&frames](const FakeRequest&, FakeExchange& exchange) {
        exchange.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        exchange.stream(frames);
    });
    const std::size_t count = 100;
    for (std::size_t i = 1; i <= count; ++i) {
        char name[32];
        // Three digits with leading zeros keep the files in the order of their numbers when sorted
        // by name: "002-Station 2.m3u" comes before "010-Station 10.m3u". The longest name has 19
        // characters, well within the buffer.
        std::snprintf(name, sizeof name, "%03zu-Station %zu.m3u", i, i);
        root().write(std::string("program/streams/") + name,
                     playlist("Station " + std::to_string(i), server.url("/" + std::to_string(i))));
    }
    // Soft and hard limit alike, so that raising the soft one does not help.
    for (rlim_t limit : {rlim_t{20}, rlim_t{8}, rlim_t{6}}) {
        SCOPED_TRACE(limit);
        // The limit is set for the child alone; the fake server in this process keeps its own
        // descriptors.
        stations_test::ChildSetup setup;
        setup.limits.emplace_back(RLIMIT_NOFILE, limit);
        RunResult result = start({"check"}, {}, setup)->finish();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.out.find("dead"), std::string::npos) << result.out;
        // Both outcomes are right, as it depends on the system whether so few descriptors suffice.
        // With status 0 all 100 stations must have answered; otherwise the output must put the
        // blame on this computer.
        if (result.status == 0) {
            EXPECT_NE(result.out.find("Stations that answer: 100 of 100\n"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.out.find("not checked, a failure on this computer: "), std::string::npos) << result.out;
        }
    }
}

// A reply of the directory's search: one JSON object a station.
struct Listed {
    // The tests fill this by position and leave off the fields at the end, which then keep their
    // defaults. A new order of the fields would shift the values in those lists.
    std::string name;
    std::string url;
    std::string url_resolved;
    std::string countrycode = "DE";
    std::string codec = "MP3";
    long bitrate = 128;
    long votes = 0;
    bool ok = true;
};

// The texts are pasted between the quotes without escaping, so names and addresses must hold no
// quote, backslash or control character.
std::string search_reply(const std::vector<Listed>& stations)
{
    std::string json = "[";
    for (const auto& station : stations) {
        // Only the opening bracket is there before the first station, so a length above 1 means
        // that a comma is due.
        json += (json.size() > 1 ? "," : "") + std::string(R"({"stationuuid":"x","name":")") + station.name +
            R"(","url":")" + station.url + R"(","url_resolved":")" + station.url_resolved + R"(","countrycode":")" +
            station.countrycode + R"(","codec":")" + station.codec + R"(","bitrate":)" +
            std::to_string(station.bitrate) + R"(,"tags":"","votes":)" + std::to_string(station.votes) +
            R"(,"lastcheckok":)" + (station.ok ? "1" : "0") + "}";
    }
    return json + "]";
}

// The lines of `text` from the one that starts with "  # " up to the first that is no table row.
std::vector<std::string> table_lines(const std::string& text)
{
    std::vector<std::string> lines;
    bool in_table = false;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A last line without a newline moves `at` to the end of the text, which ends the loop.
        at = end == std::string::npos ? text.size() : end + 1;
        // A row starts with a space or "!" and then a space, as in "! 3 Short". The note below the
        // table, "! failed the directory's last check", starts the same way and is told apart by
        // its "f". The line "Add a station with" fails at its first character.
        if (line.starts_with("  # "))
            in_table = true;
        else if (in_table &&
                 !(line.size() > 2 && (line[0] == ' ' || line[0] == '!') && line[1] == ' ' && line[2] != 'f'))
            break;
        if (in_table)
            lines.push_back(line);
    }
    return lines;
}

TEST_F(StationsProgram, SearchTableFitsTheWidth)
{
    // The first name is the longest with 37 columns, the second has letters of two bytes in UTF-8,
    // and the third has blank cells and a failed check.
    FakeStationDirectory directory(DirectoryReply{
        200,
        search_reply({{"A Very Long Station Name That Goes On", "http://long.example/", "", "DE", "MP3", 128, 1234},
                      {"Caf\u00e9 M\u00fcller \u03a9 Radio Station", "http://cafe.example/", "", "FR", "AAC", 64, 7},
                      {"Short", "http://short.example/", "", "", "", 0, 0, false}})});
    // run() drops the locale of the environment, so the UTF-8 output that the one-character
    // ellipsis needs is asked for here.
    RunResult narrow = run({"search", "--server", directory.url()}, {"COLUMNS=40", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(narrow.status, 0);
    // The cells beside the name take 24 columns: 4 for the mark and number, 2 + 2 for the country,
    // 2 + 7 for the codec, 7 for the votes. Of 40 that leaves 16 for the name, which is "A Very
    // Long Sta" and the ellipsis.
    EXPECT_EQ(narrow.out,
              "  # Name              CC  Codec    Votes\n"
              "  1 A Very Long Sta\u2026  DE  MP3 128   1234\n"
              "  2 Caf\u00e9 M\u00fcller \u03a9 R\u2026  FR  AAC 64       7\n"
              "! 3 Short                              0\n"
              "! failed the directory's last check\n"
              "Add a station with: kavuno-stations search [OPTIONS] [NAME] --add 1,3\n");

    // Each width: the longest line of the table, and whether the longest name shows whole.
    struct Case {
        std::string columns;  ///< COLUMNS; empty: unset (80)
        std::size_t longest;
        bool whole;
    };
    // The whole name of 37 columns plus the other 24 makes 61. At 60 the name is still cut, at 61
    // it fits, and a wider terminal does not stretch the table. "x" is no number and counts like
    // an unset COLUMNS.
    const std::vector<Case> cases = {{"50", 50, false}, {"60", 60, false}, {"61", 61, true},
                                     {"", 61, true},    {"200", 61, true}, {"x", 61, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("COLUMNS=" + c.columns);
        std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
        if (!c.columns.empty())
            env.push_back("COLUMNS=" + c.columns);
        RunResult result = run({"search", "--server", directory.url()}, env);
        EXPECT_EQ(result.status, 0);
        auto lines = table_lines(result.out);
        // The header and one line for each of the three stations; the note and the hint below must
        // not be measured.
        ASSERT_EQ(lines.size(), 4U) << result.out;
        std::size_t longest = 0;
        for (const auto& line : lines)
            longest = std::max(longest, display_width(line));
        // Measured in columns and not in bytes: "é" takes two bytes but one column, so a count of
        // bytes would find the lines too long.
        EXPECT_EQ(longest, c.longest) << result.out;
        // The space after "On" is part of the search: only a name shown to its end is followed by
        // the gap to the next column.
        EXPECT_EQ(result.out.find("That Goes On ") != std::string::npos, c.whole) << result.out;
    }

    // Without a UTF-8 output, names end in three dots.
    RunResult ascii = run({"search", "--server", directory.url()}, {"COLUMNS=40", "LC_ALL=C.ISO-8859-1"});
    // The name still gets its 16 columns, but the three dots now use three of them, which leaves
    // 13 for the letters.
    EXPECT_NE(ascii.out.find("  1 A Very Long S...  DE  MP3 128   1234\n"), std::string::npos) << ascii.out;
}

TEST_F(StationsProgram, SearchAddsTheStationsChosenWithAdd)
{
    // A station is there already, so that new ones have to go on from its number and avoid its
    // name.
    root().write("program/streams/01-Old.m3u", playlist("Old", "http://old.example/"));
    FakeStationDirectory directory(
        DirectoryReply{200,
                       search_reply({{"First", "http://first.example/pls", "http://first.example/live"},
                                     {"Second", "http://second.example/", ""},
                                     {"Old", "http://third.example/", ""},
                                     {"Elsewhere", "ftp://elsewhere.example/", ""}})});
    // The numbers are those of the table printed in the same run, counted from 1: the first and
    // the third station.
    RunResult added = run({"search", "--server", directory.url(), "--add", "1,3"});
    EXPECT_EQ(added.status, 0) << added.out;
    EXPECT_NE(added.out.find("  # Name"), std::string::npos) << added.out;
    // "First" is saved with its resolved address; "Old" has none and falls back to `url`. Its name
    // is taken by 01-Old.m3u, so it becomes "Old (2)", in the file name and inside the playlist.
    EXPECT_TRUE(added.out.ends_with("Added 02-First.m3u: http://first.example/live\n"
                                    "Added 03-Old (2).m3u: http://third.example/\n"
                                    "Stations added: 2\n"))
        << added.out;
    EXPECT_EQ(stream_names(), (std::vector<std::string>{"01-Old.m3u", "02-First.m3u", "03-Old (2).m3u"}));
    EXPECT_EQ(stream("02-First.m3u"), playlist("First", "http://first.example/live"));
    EXPECT_EQ(stream("03-Old (2).m3u"), playlist("Old (2)", "http://third.example/"));

    // A range; a refused address is told, the others are added, and the status is 1.
    RunResult refused = run({"search", "--server", directory.url(), "--add", "2-4"});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(refused.out.ends_with("Added 04-Second.m3u: http://second.example/\n"
                                      "Added 05-Old (3).m3u: http://third.example/\n"
                                      "Not added: Elsewhere (ftp://elsewhere.example/): not an http or https address\n"
                                      "Stations added: 2\n"))
        << refused.out;

    // A number past the list: nothing is added.
    RunResult past = run({"search", "--server", directory.url(), "--add", "1 5"});
    EXPECT_EQ(past.status, 1);
    EXPECT_TRUE(past.out.ends_with("5 is not in the list, which goes from 1 to 4.\n")) << past.out;
    EXPECT_EQ(stream_names().size(), 5U);

    // An empty list adds nothing, and is no failure.
    RunResult none = run({"search", "--server", directory.url(), "--add", ""});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out.find("Added"), std::string::npos) << none.out;
    EXPECT_EQ(stream_names().size(), 5U);
}

TEST_F(StationsProgram, SearchAsksTheServerOfTheEnvironmentUnlessServerNamesOne)
{
    // The two directories answer with different names, so the output alone tells which of them was
    // asked.
    FakeStationDirectory from_option(DirectoryReply{200, search_reply({{"Option", "http://o.example/", ""}})});
    FakeStationDirectory from_environment(
        DirectoryReply{200, search_reply({{"Environment", "http://e.example/", ""}})});
    struct Case {
        bool option;
        std::string environment;  ///< KAVUNO_STATIONS_SERVER; empty: unset
        std::string found;
    };
    // With both given the option wins. In the last row run() has removed the variable that the
    // tests themselves may have been started with, so the option stands alone.
    const std::vector<Case> cases = {
        {false, from_environment.url(), "Environment"},
        {true, from_environment.url(), "Option"},
        {true, "", "Option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        std::vector<std::string> args = {"search"};
        if (c.option)
            args.insert(args.end(), {"--server", from_option.url()});
        std::vector<std::string> env;
        if (!c.environment.empty())
            env.push_back("KAVUNO_STATIONS_SERVER=" + c.environment);
        // The servers live through all rows and their lists of queries keep growing, so each row
        // counts only what it adds.
        const std::size_t option_asked = from_option.search_queries().size();
        const std::size_t environment_asked = from_environment.search_queries().size();
        RunResult result = run(args, env);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.out.find("  1 " + c.found), std::string::npos) << result.out;
        // The directory not chosen must not be asked at all, not even as a second try.
        EXPECT_EQ(from_option.search_queries().size() - option_asked, c.option ? 1U : 0U);
        EXPECT_EQ(from_environment.search_queries().size() - environment_asked, c.option ? 0U : 1U);
    }
}

TEST_F(StationsProgram, CheckProbesOnlyTheStationsNamed)
{
    const std::string frames(1000, '\xFF');
    FakeHttpServer server([&frames](const FakeRequest& request, FakeExchange& exchange) {
        if (request.path() == "/one" || request.path() == "/three") {
            exchange.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            exchange.stream(frames);
        } else {
            exchange.send(http_reply(404, "Not Found", {{"Content-Type", "text/plain"}}, "no\n"));
        }
    });
    root().write("program/streams/01-One.m3u", playlist("One", server.url("/one")));
    root().write("program/streams/02-Two.m3u", playlist("Two", server.url("/two")));
    root().write("program/streams/03-Three.m3u", playlist("Three", server.url("/three")));
    struct Case {
        std::vector<std::string> numbers;
        int status;
        std::string out;
        // Sorted because stations are probed at the same time and their requests may arrive in any
        // order; so "/three" comes before "/two".
        std::vector<std::string> probed;  ///< the paths asked for, sorted
    };
    // The table follows the order of the arguments, so "3 1" lists 3 first. A station named twice,
    // as in "1-3 2", is checked once. A number outside 1 to 3 refuses the whole call: with "2 4"
    // not even station 2 is probed.
    const std::vector<Case> cases = {
        {{"2"},
         1,
         "Stations to check: 1\n2  Two  dead  the server answered with status 404\nStations that answer: 0 of 1\n",
         {"/two"}},
        {{"3", "1"},
         0,
         "Stations to check: 2\n3  Three  alive  audio/mpeg\n1  One    alive  audio/mpeg\n"
         "Stations that answer: 2 of 2\n",
         {"/one", "/three"}},
        {{"1-3", "2"},
         1,
         "Stations to check: 3\n1  One    alive  audio/mpeg\n2  Two    dead   the server answered with status 404\n"
         "3  Three  alive  audio/mpeg\nStations that answer: 2 of 3\n",
         {"/one", "/three", "/two"}},
        {{"2", "4"}, 1, "4 is not in the list, which goes from 1 to 3.\n", {}},
        {{"0"}, 1, "0 is not in the list, which goes from 1 to 3.\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numbers.front());
        // The server records the requests of all rows in one list; those from this index on belong
        // to the current row.
        const std::size_t asked = server.requests().size();
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        RunResult result = run(args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        auto requests = server.requests();
        std::vector<std::string> probed;
        for (std::size_t i = asked; i < requests.size(); ++i)
            probed.push_back(requests[i].path());
        std::sort(probed.begin(), probed.end());
        // For the refused calls this list must be empty: the numbers are checked before any
        // address is asked.
        EXPECT_EQ(probed, c.probed);
    }
}

}  // namespace
}  // namespace kavuno::stations
