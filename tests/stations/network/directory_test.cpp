// The directory's search: reading its replies, the query sent, and the walk over its servers when
// some fail.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_station_directory.h"
#include "stations/network.h"

namespace kavuno::stations {
namespace {

using test_support::closed_port;
using test_support::DirectoryReply;
using test_support::FakeStationDirectory;
using test_support::parse_query;
using namespace std::chrono_literals;

// One station as the directory sends it, with fields the companion does not read.
constexpr const char* jazz_station = R"({
  "changeuuid": "8f1d7b3a-0000-4000-8000-000000000001",
  "stationuuid": "96062a7b-0601-11e8-ae97-52543be04c81",
  "serveruuid": null,
  "name": "Jazz FM",
  "url": "http://jazz.example/listen.pls",
  "url_resolved": "http://stream.jazz.example/jazz.mp3",
  "homepage": "https://jazz.example/",
  "favicon": "",
  "tags": "jazz,smooth jazz",
  "country": "Germany",
  "countrycode": "DE",
  "state": "",
  "language": "german",
  "languagecodes": "de",
  "votes": 1234,
  "lastchangetime_iso8601": "2024-01-01T00:00:00Z",
  "codec": "MP3",
  "bitrate": 128,
  "hls": 0,
  "lastcheckok": 1,
  "clickcount": 56,
  "geo_lat": null,
  "has_extended_info": false
})";

// The total limit is the one a row may shorten: the silent server of the walk over servers takes
// 2s, so that the wait for it ends soon. The connect limit stays at 10s even then.
HttpOptions test_options(std::chrono::milliseconds total = 20s)
{
    HttpOptions options;
    options.user_agent = "KaVuNo/test";
    options.connect_timeout = 10s;
    options.total_timeout = total;
    return options;
}

// Takes stations already written as JSON objects and only puts the list around them; nothing is
// checked or escaped here.
std::string reply_of(const std::string& stations)
{
    return "[" + stations + "]";
}

TEST(SearchReply, ReadsTheDirectorysFields)
{
    // The sample also holds nulls, a boolean and fields that are not read. They must neither
    // refuse the reply nor reach another field.
    auto stations = parse_search_reply(reply_of(jazz_station));
    ASSERT_TRUE(stations.has_value());
    ASSERT_EQ(stations->size(), 1U);
    const auto& station = stations->front();
    // The sample carries a changeuuid as well, with another value, so taking the wrong identifier
    // shows here. The two URLs differ for the same reason, as do country ("Germany") and
    // countrycode ("DE").
    EXPECT_EQ(station.uuid, "96062a7b-0601-11e8-ae97-52543be04c81");
    EXPECT_EQ(station.name, "Jazz FM");
    EXPECT_EQ(station.url, "http://jazz.example/listen.pls");
    EXPECT_EQ(station.url_resolved, "http://stream.jazz.example/jazz.mp3");
    EXPECT_EQ(station.countrycode, "DE");
    EXPECT_EQ(station.codec, "MP3");
    EXPECT_EQ(station.tags, "jazz,smooth jazz");
    EXPECT_EQ(station.bitrate, 128);
    EXPECT_EQ(station.votes, 1234);
    // The directory sends the number 1 here, not a JSON boolean.
    EXPECT_TRUE(station.lastcheckok);
}

TEST(SearchReply, KeepsTheOrderAndTakesAnEmptyList)
{
    // The names are deliberately unsorted: b, a, c would come back as a, b, c if the parser sorted
    // them. Objects with nothing but a name are taken too.
    auto stations = parse_search_reply(R"([{"name": "b"}, {"name": "a"}, {"name": "c"}])");
    ASSERT_TRUE(stations.has_value());
    ASSERT_EQ(stations->size(), 3U);
    EXPECT_EQ((*stations)[0].name, "b");
    EXPECT_EQ((*stations)[1].name, "a");
    EXPECT_EQ((*stations)[2].name, "c");

    // An empty list is a result with no stations, not an error, and white space inside or around
    // it changes nothing.
    for (const char* empty : {"[]", " [ ] \n"}) {
        SCOPED_TRACE(empty);
        auto none = parse_search_reply(empty);
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->empty());
    }
}

// Fields of another type than the directory's, or missing, are empty or 0 and leave the others.
TEST(SearchReply, TakesOddFieldsAsEmpty)
{
    // The text of the fields goes between the braces of a single station; the other members are
    // what the parser must make of it.
    struct Case {
        const char* fields;
        std::string name;
        long bitrate;
        long votes;
        bool lastcheckok;
    };
    // Fractions are cut off (128.9 gives 128), and numbers beyond the range of long stop at its
    // ends: 1e300 and 18446744073709551615 both give LONG_MAX. Negative votes are kept. For
    // lastcheckok only the number 1 and true count as set in these rows; the string "1" does not.
    // Of two fields with the same name the last one wins.
    const Case cases[] = {
        {R"("name": "x", "bitrate": 64, "votes": 2, "lastcheckok": 1)", "x", 64, 2, true},
        {R"("name": "x", "lastcheckok": 0)", "x", 0, 0, false},
        {R"("name": "x", "lastcheckok": true)", "x", 0, 0, true},
        {R"("name": "x", "lastcheckok": false)", "x", 0, 0, false},
        {R"("name": "x", "lastcheckok": "1")", "x", 0, 0, false},
        {R"("name": "x", "lastcheckok": null)", "x", 0, 0, false},
        {R"("name": 5, "bitrate": "128", "votes": [1])", "", 0, 0, false},
        {R"("name": null, "bitrate": 128.9, "votes": -3)", "", 128, -3, false},
        {R"("name": {"a": "b"}, "bitrate": 1e300, "votes": -1e300)", "", LONG_MAX, LONG_MIN, false},
        {R"("bitrate": 18446744073709551615, "votes": -9223372036854775808)", "", LONG_MAX, LONG_MIN, false},
        {R"("name": "caf\u00e9 \ud83c\udfb7", "name": "second")", "second", 0, 0, false},
        {"", "", 0, 0, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.fields);
        // The row without fields becomes [{}], which is still a list of one station.
        auto stations = parse_search_reply(std::string("[{") + row.fields + "}]");
        ASSERT_TRUE(stations.has_value());
        ASSERT_EQ(stations->size(), 1U);
        const auto& station = stations->front();
        EXPECT_EQ(station.name, row.name);
        EXPECT_EQ(station.bitrate, row.bitrate);
        EXPECT_EQ(station.votes, row.votes);
        EXPECT_EQ(station.lastcheckok, row.lastcheckok);
        // No row sets the uuid or the URL, so a value in either would have come from some other
        // field.
        EXPECT_EQ(station.uuid, "");
        EXPECT_EQ(station.url, "");
    }
    auto escaped = parse_search_reply(R"([{"name": "caf\u00e9 \ud83c\udfb7"}])");
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(escaped->front().name, "caf\xC3\xA9 \xF0\x9F\x8E\xB7");
}

TEST(SearchReply, RefusesWhatIsNoListOfStations)
{
    // One bad element refuses the whole reply: in the list of {"name": "x"} and "y" the good
    // station is not handed out alone. Text after the end of the list refuses it as well, even
    // where the list itself is complete.
    const char* cases[] = {
        "",
        "   ",
        "null",
        "{}",
        R"({"name": "x"})",
        "[1]",
        "[[]]",
        R"([{"name": "x"}, "y"])",
        R"([{"name": "x"})",
        R"([{"name": "x"}] [])",
        "<html><body>Service Unavailable</body></html>",
        "[{\"name\": \"\xFF\"}]",  // not UTF-8
        "[{\"name\": \"a\nb\"}]",  // a raw control character in a string
    };
    for (const char* reply : cases) {
        SCOPED_TRACE(reply);
        auto stations = parse_search_reply(reply);
        ASSERT_FALSE(stations.has_value());
        EXPECT_EQ(stations.error().kind, NetFailure::bad_reply);
    }
}

// A station whose tags hold arrays in arrays, so that the reply nests `depth` levels deep (the
// list and the station are two of them).
std::string nested_reply(std::size_t depth)
{
    // The depth must be at least 2, or the unsigned subtraction wraps round. For example, a depth
    // of 4 gives [{"name": "deep", "tags": [[]]}]: the list, the station and two arrays.
    return R"([{"name": "deep", "tags": )" + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}]";
}

TEST(SearchReply, RefusesNestingDeeperThanTheBound)
{
    // Each reply is built from the bound, so the rows stay on its two sides when the constant
    // changes.
    struct Case {
        std::string name;
        std::string reply;
        std::optional<NetFailure> failure;  ///< none: taken
    };
    const std::size_t bound = deepest_search_reply;
    // A list whose station holds an object in an object ..., `count` objects deep in all, left
    // open after the innermost one.
    auto objects = [](std::size_t count) {
        // The count leaves out the list, so the reply is count + 1 levels deep: objects(3) gives
        // [{"a":{"a":{}}} with four levels. The objects are all closed and only the list's own
        // bracket is missing, which the caller appends where it wants a complete reply. The count
        // must be at least 1.
        std::string text = "[";
        for (std::size_t i = 1; i < count; ++i)
            text += R"({"a":)";
        return text + "{}" + std::string(count - 1, '}');
    };
    // Depth and form are told apart. Lists exactly to the bound are not too deep, but a list of
    // lists holds no stations, hence bad_reply. Past the bound too_deep wins even when the text is
    // never closed, so the depth has to be noticed on the way in and not at the end of the reply.
    const Case cases[] = {
        {"a station nested to the bound", nested_reply(bound), std::nullopt},
        {"a station nested past the bound", nested_reply(bound + 1), NetFailure::too_deep},
        {"lists to the bound", std::string(bound, '[') + std::string(bound, ']'), NetFailure::bad_reply},
        {"lists past the bound", std::string(bound + 1, '[') + std::string(bound + 1, ']'), NetFailure::too_deep},
        {"objects past the bound", objects(bound) + "]", NetFailure::too_deep},
        {"objects past the bound, never closed", objects(bound), NetFailure::too_deep},
        {"lists past the bound, never closed", std::string(100000, '['), NetFailure::too_deep},
        {"broken before the bound", std::string(bound, '[') + "x", NetFailure::bad_reply},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto stations = parse_search_reply(row.reply);
        // At the bound the station is taken whole; its tags are an array instead of a string and
        // so read as empty.
        if (!row.failure) {
            ASSERT_TRUE(stations.has_value());
            ASSERT_EQ(stations->size(), 1U);
            EXPECT_EQ(stations->front().name, "deep");
            EXPECT_EQ(stations->front().tags, "");
            continue;
        }
        ASSERT_FALSE(stations.has_value());
        EXPECT_EQ(stations.error().kind, *row.failure);
        // The error carries the bound, not the depth reached: one level too many and 100000 open
        // brackets report the same number.
        if (*row.failure == NetFailure::too_deep) {
            EXPECT_EQ(stations.error().limit, bound);
        }
    }
}

TEST(Search, SendsTheQueryEscapedAndLeavesOutEmptyParameters)
{
    FakeStationDirectory directory(DirectoryReply{200, reply_of(jazz_station)});
    SearchQuery query;
    // The name holds characters that mean something in a query string. Unescaped, the & would end
    // the value after "Jazz " and start another parameter.
    query.name = "Jazz & Blues/24=7?";
    query.tag = "smooth jazz";
    query.countrycode = "DE";
    query.codec = "MP3";
    query.limit = 5;
    auto stations = search(query, {directory.url()}, test_options());
    ASSERT_TRUE(stations.has_value()) << stations.error().detail;
    ASSERT_EQ(stations->size(), 1U);
    EXPECT_EQ(stations->front().name, "Jazz FM");

    auto queries = directory.search_queries();
    ASSERT_EQ(queries.size(), 1U);
    // The whole map is compared, so a parameter too many fails the test just as a missing one
    // does. The test never sets hidebroken, order or reverse, yet they must be sent.
    const std::map<std::string, std::string> expected = {
        {"name", "Jazz & Blues/24=7?"}, {"tag", "smooth jazz"}, {"countrycode", "DE"}, {"codec", "MP3"}, {"limit", "5"},
        {"hidebroken", "true"},         {"order", "votes"},     {"reverse", "true"},
    };
    EXPECT_EQ(parse_query(queries[0]), expected);
    // This looks at the query as it was sent, since the comparison above sees it only after
    // parsing.
    EXPECT_EQ(queries[0].find(' '), std::string::npos) << queries[0];
    EXPECT_EQ(directory.requests()[0].header("User-Agent"), "KaVuNo/test");
}

TEST(Search, TakesTheServerWithATrailingSlash)
{
    FakeStationDirectory directory(DirectoryReply{200, "[]"});
    SearchQuery query;
    query.name = "x";
    // The base URL now ends in a slash, and the request must still arrive as a search.
    auto stations = search(query, {directory.url() + "/"}, test_options());
    ASSERT_TRUE(stations.has_value()) << stations.error().detail;
    EXPECT_EQ(directory.search_queries().size(), 1U);
}

TEST(Search, AnEmptyResultIsAnAnswer)
{
    FakeStationDirectory first(DirectoryReply{200, "[]"});
    FakeStationDirectory second(DirectoryReply{200, reply_of(jazz_station)});
    // Success with no stations ends the walk. The second server has a station to offer, so asking
    // it would show both in the result and in its requests.
    auto stations = search(SearchQuery{}, {first.url(), second.url()}, test_options());
    ASSERT_TRUE(stations.has_value()) << stations.error().detail;
    EXPECT_TRUE(stations->empty());
    EXPECT_TRUE(second.requests().empty());
}

// The first server fails in one way or another; the second answers.
TEST(Search, MovesOnToTheNextServer)
{
    // Where nothing listens, the reply of the row is not used.
    struct Case {
        const char* what;
        DirectoryReply reply;
        bool answers;  // false: nothing listens there
        std::chrono::milliseconds total;
    };
    // The failures arise at different stages: connecting, waiting, the status, and reading the
    // JSON of a reply with status 200. The walk must go on after each of them.
    const Case cases[] = {
        {"an error status", {500, R"({"error": "database"})"}, true, 20s},
        {"a missing page", {404, "not here", "text/html"}, true, 20s},
        {"a reply that is no JSON", {200, "<html>maintenance</html>", "text/html"}, true, 20s},
        {"JSON that is no list", {200, R"({"stations": []})"}, true, 20s},
        {"a reply cut short", {200, R"([{"name": "Jazz)"}, true, 20s},
        {"no answer in time", {200, "[]", "application/json", true}, true, 2s},
        {"nothing listening", {}, false, 20s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Declared outside the branch so that the failing server, where there is one, lives until
        // its queries are counted.
        std::unique_ptr<FakeStationDirectory> failing;
        std::string failing_url = "http://127.0.0.1:" + std::to_string(closed_port());
        if (row.answers) {
            failing = std::make_unique<FakeStationDirectory>(row.reply);
            failing_url = failing->url();
        }
        FakeStationDirectory working(DirectoryReply{200, reply_of(jazz_station)});
        // The limit has to hold for each server and not for the whole walk: the silent one uses up
        // its 2s, and the next must still have time to answer.
        auto stations = search(SearchQuery{}, {failing_url, working.url()}, test_options(row.total));
        ASSERT_TRUE(stations.has_value()) << static_cast<int>(stations.error().kind);
        ASSERT_EQ(stations->size(), 1U);
        EXPECT_EQ(stations->front().name, "Jazz FM");
        if (failing) {
            // Asked once and not again before the walk moves on.
            EXPECT_EQ(failing->search_queries().size(), 1U);
        }
        EXPECT_EQ(working.search_queries().size(), 1U);
    }
}

TEST(Search, GivesTheLastFailureWhenAllFail)
{
    FakeStationDirectory broken(DirectoryReply{503, "busy"});
    FakeStationDirectory garbled(DirectoryReply{200, "not json"});
    std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_port());
    struct Case {
        std::vector<std::string> servers;
        NetFailure kind;
        long status;
    };
    // The first two rows hold the same servers in opposite order, so the result follows the order
    // and not the kind of failure. A status from an earlier server must not linger: 503 followed
    // by garbled JSON gives status 0. With no servers at all there is nothing to ask, and the
    // search reports no_such_host.
    const std::vector<Case> cases = {
        {{broken.url(), garbled.url()}, NetFailure::bad_reply, 0},
        {{garbled.url(), broken.url()}, NetFailure::http_status, 503},
        {{broken.url(), nowhere}, NetFailure::refused, 0},
        {{}, NetFailure::no_such_host, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::PrintToString(row.servers));
        auto stations = search(SearchQuery{}, row.servers, test_options());
        ASSERT_FALSE(stations.has_value());
        EXPECT_EQ(stations.error().kind, row.kind);
        EXPECT_EQ(stations.error().status, row.status);
    }
}

}  // namespace
}  // namespace kavuno::stations
