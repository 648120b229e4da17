/*
 * Follows a playlist from its directory entry to the address handed to a player. A listing picks
 * entries by suffix, keeps them in byte order and forms each path text from the directory as given
 * and the name. Display names are derived from file names and can be looked up by path once they
 * are recorded as drawn. Reading a playlist passes over blanks, comments and refused lines,
 * reports the refused ones, and ends at the first line left. The cases are largely tables of
 * inputs and results, with files written to temporary directories where a test needs them.
 */
#include "library/stream_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace kavuno::library {
namespace {

using test_support::TempDir;

TEST(DisplayName, StripsOrderingPrefixAndLowerCaseSuffix)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // At most three digits and one hyphen are removed, and only once: "12-34-Mix" keeps "34-Mix",
    // "1234-Rock" stays whole, and "-Talk" shows that no digit is needed. Only the lower-case
    // suffix goes, so "05-Pop.M3U" loses its number but not its ending. "01-.m3u" leaves an empty
    // name, which callers have to expect.
    const std::vector<Case> cases = {
        {"01-Jazz FM.m3u", "Jazz FM"},
        {"7-News.m3u", "News"},
        {"123-Rock.m3u", "Rock"},
        {"1234-Rock.m3u", "1234-Rock"},
        {"-Talk.m3u", "Talk"},
        {"12-34-Mix.m3u", "34-Mix"},
        {"05-Pop.M3U", "Pop.M3U"},
        {"Classic.m3u", "Classic"},
        {"01-.m3u", ""},
        {"a.b.m3u", "a.b"},
        {"Radio 1-2.m3u", "Radio 1-2"},
        {"01-Café Müller.m3u", "Café Müller"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        // With or without a directory in front the result is the same; the prefix rule applies to
        // the last path component only.
        EXPECT_EQ(display_name(std::string("streams/") + row.file), row.expected);
        EXPECT_EQ(display_name(row.file), row.expected);
    }
}

TEST(PlaylistSuffix, LastDotOnwardsInAnyCase)
{
    struct Case {
        const char* name;
        bool expected;
    };
    // The suffix starts at the last dot and needs something before it. ".m3u" is therefore a name
    // without a suffix, while "..m3u" is the name "." with one. Nothing is trimmed, so a trailing
    // space makes "a.m3u " fail.
    const std::vector<Case> cases = {
        {"a.m3u", true},       {"a.M3U", true}, {"a.b.M3u", true}, {"..m3u", true},
        {".hidden.m3u", true}, {".m3u", false}, {"a.m3u8", false}, {"a.pls", false},
        {"a.m3u.txt", false},  {"m3u", false},  {"a.m3u ", false}, {"a.", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(has_playlist_suffix(row.name), row.expected);
    }
}

TEST(ListPlaylists, KeepsPlaylistsInCodeOrder)
{
    TempDir dir;
    for (const char* name : {"b.m3u", "Zed.m3u", "abc.M3U", "10-Ten.m3u", "2-Two.m3u", ".hidden.m3u", ".m3u",
                             "list.m3u8", "notes.txt", "x.pls", "Ä.m3u"})
        dir.write(name, "http://example.test/\n");
    // Only the name decides, not the kind of entry: this directory is listed like a file, and the
    // attempt to read it as a playlist is what fails. The playlist inside "sub" stays out because
    // subdirectories are not searched.
    std::filesystem::create_directory(dir.path() / "folder.m3u");
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/deep.m3u", "http://example.test/\n");

    auto listed = list_playlists(dir.path().string());
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> names;
    for (const auto& path : *listed) {
        EXPECT_TRUE(path.starts_with(dir.path().string() + "/")) << path;
        names.push_back(path.substr(dir.path().string().size() + 1));
    }
    // Order is by byte value, not by number or language: the dot comes before digits, digits
    // before capitals, capitals before small letters, and the UTF-8 bytes of "Ä" last. "10-Ten"
    // precedes "2-Two" because "1" is less than "2".
    EXPECT_EQ(names,
              (std::vector<std::string>{".hidden.m3u", "10-Ten.m3u", "2-Two.m3u", "Zed.m3u", "abc.M3U", "b.m3u",
                                        "folder.m3u", "Ä.m3u"}));
}

TEST(ListPlaylists, PathTextIsTheDirectoryJoinedWithTheName)
{
    TempDir dir;
    dir.write("a.m3u", "x\n");
    auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is put back before the first
    // assertion, since a failing ASSERT leaves the test at once and would strand later tests in a
    // directory that is being removed.
    std::filesystem::current_path(dir.path());
    auto relative = list_playlists("./");
    auto bare = list_playlists(".");
    auto doubled = list_playlists(".//");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(relative && bare && doubled);
    // A slash is added only when the directory text does not end in one. The text is otherwise
    // kept as typed: "." gains a slash and ".//" keeps both of its own.
    EXPECT_EQ(relative->front(), "./a.m3u");
    EXPECT_EQ(bare->front(), "./a.m3u");
    EXPECT_EQ(doubled->front(), ".//a.m3u");
}

TEST(ListPlaylists, ManyNamesStayInCodeOrderAndAreFoundByPathText)
{
    // Long names over several blocks of the list's name storage, created out of order.
    TempDir dir;
    const std::string padding(80, 'x');
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        // 7919 shares no factor with 2000, so the remainders reach every number from 0 to 1999
        // exactly once, in scattered order: 0, 1919, 1838 and so on. The names add up to about 177
        // KB, more than two blocks of 64 KiB.
        int n = (i * 7919) % 2000;
        std::string name = std::to_string(n) + "-" + padding + ".m3u";
        dir.write(name, "x\n");
        expected.push_back(name);
    }
    // std::string compares bytes as unsigned values, the order the listing must have. "10-" comes
    // before "100-" because the hyphen is less than "0".
    std::ranges::sort(expected);

    auto listed = list_playlists(dir.path().string());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), expected.size());
    const std::string prefix = dir.path().string() + "/";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Stops at the first wrong name, as one misplaced entry would make the remaining ones fail
        // as well.
        ASSERT_EQ(listed->name(i), expected[i]) << i;
        EXPECT_EQ(listed->path(i), prefix + expected[i]);
        // find() is the inverse of path(): the full path text gives back the index. The checks
        // after the loop show that a missing name, a bare name and a name under another directory
        // give no index.
        EXPECT_EQ(listed->find(prefix + expected[i]), i);
    }
    EXPECT_EQ(listed->find(prefix + "missing.m3u"), std::nullopt);
    EXPECT_EQ(listed->find(expected[0]), std::nullopt) << "a path text without the directory";
    EXPECT_EQ(listed->find("/elsewhere/" + expected[0]), std::nullopt);
}

TEST(ListPlaylists, EmptyNamesAndFullBlocksKeepEveryName)
{
    // An empty name first, then names that fill a storage block (64 KiB) exactly, then an empty
    // name and one more: each keeps its own text.
    constexpr std::size_t block_size = 64 * 1024;
    // The directory is only text here; names are added by hand and nothing is read from disk.
    PlaylistList list("d");
    std::vector<std::string> added = {""};
    ASSERT_TRUE(list.add(""));
    // Adds 256 names of 256 bytes, together exactly 65536. The letter follows the count of names
    // so far, so neighbours differ and a name that received its neighbour's text would be noticed.
    for (std::size_t used = 0; used < block_size; used += 256)
        added.push_back(std::string(256, static_cast<char>('a' + added.size() % 26)));
    added.push_back("");
    added.push_back("last.m3u");
    // Starts at 1 because the empty name at index 0 was added above, before any other text was
    // stored.
    for (std::size_t i = 1; i < added.size(); ++i)
        ASSERT_TRUE(list.add(added[i]));
    ASSERT_EQ(list.size(), added.size());
    for (std::size_t i = 0; i < added.size(); ++i)
        ASSERT_EQ(list.name(i), added[i]) << i;
}

TEST(DisplayNames, GivesTheNameOfEachDrawnPathAndNoneForAnyOther)
{
    PlaylistList list("d");
    ASSERT_TRUE(list.add("02-Two.m3u"));
    ASSERT_TRUE(list.add("01-One FM.m3u"));
    // Names were added out of order; sorting puts "01-One FM.m3u" at index 0, and the indexes
    // below rely on that.
    list.sort();
    DisplayNames names;
    EXPECT_EQ(names.at(list[0]), std::nullopt) << "nothing drawn yet";
    // Ties the names to this list. Each add() after it supplies the name for the next path in list
    // order, so the first call belongs to index 0 and the second to index 1.
    names.start(list);
    names.add(display_name_view(list.name(0)));
    EXPECT_EQ(names.at(list[0]), "One FM");
    EXPECT_EQ(names.at(list[1]), std::nullopt) << "not drawn that far";
    names.add(display_name_view(list.name(1)));
    EXPECT_EQ(names.at(list[1]), "Two");
    // The path has the right directory and a playlist's name but is not in the list, so no name is
    // made up for it.
    EXPECT_EQ(names.at("d/03-Three.m3u"), std::nullopt);
    names.clear();
    // After clear() even a path that had a name gives none.
    EXPECT_EQ(names.at(list[0]), std::nullopt);
}

TEST(ListPlaylists, MissingDirectoryIsReportedAsSuch)
{
    TempDir dir;
    auto file = dir.write("plain-file", "");
    // A path that does not exist and a path that is a regular file report the same kind of
    // failure: in neither case is there a directory to list.
    for (const auto& missing : {(dir.path() / "nowhere").string(), file.string()}) {
        SCOPED_TRACE(missing);
        auto listed = list_playlists(missing);
        ASSERT_FALSE(listed.has_value());
        EXPECT_EQ(listed.error().kind, ListingFailure::directory_missing);
    }
}

TEST(ListPlaylists, EmptyWhenNothingQualifies)
{
    TempDir dir;
    dir.write("a.m3u8", "x");
    dir.write("b.pls", "x");
    auto listed = list_playlists(dir.path().string());
    ASSERT_TRUE(listed.has_value());
    // Finding no playlist is a success with an empty list, to be told apart from the failure of a
    // missing directory.
    EXPECT_TRUE(listed->empty());
}

// Builds contents far longer than a single read, so that lines fall across the borders between
// reads.
std::string repeat(std::string_view line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text.append(line);
    return text;
}

// One playlist's content and the address it must give; a row without an address expects the
// failure no_address instead.
struct AddressCase {
    const char* name;
    std::string content;
    std::optional<std::string> expected;  // none: no address
};

TEST(StreamAddress, FirstLineThatIsNeitherBlankNorCommentNorOption)
{
    const std::string filler(5000, '#');
    const std::vector<AddressCase> cases = {
        {"plain", "http://a/\n", "http://a/"},
        {"no final line break", "http://a/", "http://a/"},
        {"trimmed", " \t http://a/ \t\r\n", "http://a/"},
        {"unicode spaces trimmed", "\xC2\xA0http://a/\xE2\x80\x83\n", "http://a/"},
        {"extended m3u", "#EXTM3U\n#EXTINF:-1,Jazz\nhttp://a/\nhttp://b/\n", "http://a/"},
        {"indented comment", "   # note\nhttp://a/\n", "http://a/"},
        {"blank lines", "\n\n  \n\t\nhttp://a/\n", "http://a/"},
        {"crlf", "#EXTM3U\r\n\r\nhttp://a/\r\nhttp://b/\r\n", "http://a/"},
        {"lone cr", "#EXTM3U\r\rhttp://a/\rhttp://b/", "http://a/"},
        {"option lines skipped", "--output=/tmp/x\n  -v\nhttp://a/\n", "http://a/"},
        {"inner hash kept", "http://a/#frag\n", "http://a/#frag"},
        {"address after a long comment", filler + "\n" + filler + "\r\nhttp://a/\n", "http://a/"},
        {"address across a read boundary", std::string(4090, '\n') + "http://long/address\n", "http://long/address"},
        {"address after many reads of comments", repeat("#EXTINF:-1,Station\n", 20000) + "http://a/\n", "http://a/"},
        {"many lines ended by a lone cr", repeat("#c\r", 60000) + "\r  \rhttp://a/\r", "http://a/"},
        {"many lines ended by crlf", repeat("#c\r\n", 40000) + "http://a/\r\n", "http://a/"},
        {"character across a read boundary", "#" + std::string(4094, 'x') + "\xC3\xA9\nhttp://caf\xC3\xA9/\n",
         "http://caf\xC3\xA9/"},
        {"byte-order mark before a comment", "\xEF\xBB\xBF#EXTM3U\nhttp://a/\n", "http://a/"},
        {"byte-order mark before the address", "\xEF\xBB\xBFhttp://a/\n", "http://a/"},
        {"byte-order mark only at the start",
         "#x\n\xEF\xBB\xBF"
         "a.mp3\n",
         "\xEF\xBB\xBF"
         "a.mp3"},
        {"empty file", "", std::nullopt},
        {"only comments and blanks", "#EXTM3U\n\n#EXTINF:-1,x\n   \n", std::nullopt},
        {"only an option line", "#EXTM3U\n--script=evil.lua\n", std::nullopt},
        {"filter graph skipped", "av://lavfi:sine,ametadata=mode=print:file=.bashrc\nhttp://a/\n", "http://a/"},
        {"only lines of other schemes", "#EXTM3U\nytdl://x\n  AV://lavfi:x  \r\nedl://a;b\n", std::nullopt},
        {"refused line across a read boundary", std::string(4090, '\n') + "lavf://concat:a|b\nhttp://a/\n",
         "http://a/"},
        {"local path", "#EXTM3U\n/srv/music/a:b.mp3\n", "/srv/music/a:b.mp3"},
    };
    TempDir dir;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto file = dir.write("p.m3u", row.content);
        // Each row's file is plain UTF-8 text, so a failure here can only come from the choice of
        // line.
        auto address = read_stream_address(file.string(), "UTF-8");
        if (row.expected) {
            ASSERT_TRUE(address.has_value()) << address.error().description;
            EXPECT_EQ(*address, *row.expected);
        } else {
            ASSERT_FALSE(address.has_value());
            // Having no address is a failure of its own kind, separate from a file that cannot be
            // opened or decoded.
            EXPECT_EQ(address.error().kind, AddressFailure::no_address);
        }
    }
}

// Goes through refusal() directly, one line at a time and without files: which beginnings are
// taken, which are refused, and what text is named as the reason.
TEST(StreamAddress, OnlyStreamsAndLocalFilesReachThePlayer)
{
    constexpr auto option = SkipReason::option;
    constexpr auto scheme = SkipReason::scheme;
    constexpr auto network = SkipReason::network_path;
    // A row whose second member is empty is a line that must be accepted; its third member is then
    // not compared.
    struct Case {
        std::string_view line;
        std::optional<SkipReason> refused;  // none: taken as the address
        std::string_view start;  // the beginning that decided, when refused
    };
    const std::vector<Case> cases = {
        // Streams and local files.
        {"http://radio.example/live", {}, {}},
        {"HTTPS://radio.example/live", {}, {}},
        {"Http://radio.example/live?via=av://x", {}, {}},
        {"mms://radio.example/live", {}, {}},
        {"mmsh://radio.example/live", {}, {}},
        {"mmst://radio.example/live", {}, {}},
        {"mmsu://radio.example/live", {}, {}},
        {"rtsp://radio.example/live", {}, {}},
        {"rtsps://radio.example/live", {}, {}},
        {"rtmp://radio.example/app/live", {}, {}},
        {"rtmpe://radio.example/app/live", {}, {}},
        {"rtmps://radio.example/app/live", {}, {}},
        {"rtmpt://radio.example/app/live", {}, {}},
        {"rtmpte://radio.example/app/live", {}, {}},
        {"rtmpts://radio.example/app/live", {}, {}},
        {"rtp://@239.0.0.1:5004", {}, {}},
        {"icyx://radio.example/live", {}, {}},
        {"udp://@239.0.0.1:5000", {}, {}},
        {"file:///srv/music/a.mp3", {}, {}},
        {"File://localhost/srv/music/a.mp3", {}, {}},
        {"file:///C:/Music/a.mp3", {}, {}},
        {"file:a.mp3", {}, {}},
        {"file:///srv/100%25/a.mp3", {}, {}},
        {"/srv/music/a.mp3", {}, {}},
        {"music/a.mp3", {}, {}},
        {"./a:b.mp3", {}, {}},
        {"music/a:b.mp3", {}, {}},
        {"C:\\Music\\a.mp3", {}, {}},
        {"c:/Music/a.mp3", {}, {}},
        {"1http:x", {}, {}},
        {"http", {}, {}},
        {"http:x", {}, {}},
        {"music,live.mp3", {}, {}},
        {"\\?x", {}, {}},
        // Options.
        {"--script=x.lua", option, "-"},
        {"-", option, "-"},
        // Schemes of everything else players take.
        {"av://lavfi:sine", scheme, "av://"},
        {"AV://lavfi:sine", scheme, "AV://"},
        {"lavf://concat:a|b", scheme, "lavf://"},
        {"ffmpeg://x", scheme, "ffmpeg://"},
        {"ytdl://x", scheme, "ytdl://"},
        {"edl://a;b", scheme, "edl://"},
        {"memory://text", scheme, "memory://"},
        {"fd://3", scheme, "fd://"},
        {"appending://x", scheme, "appending://"},
        {"slice://1-2@http://x", scheme, "slice://"},
        {"vlc://quit", scheme, "vlc://"},
        {"screen://", scheme, "screen://"},
        {"data:audio/wav;base64,AAAA", scheme, "data:"},
        {"concat:a.mp3|b.mp3", scheme, "concat:"},
        {"hls+http://x", scheme, "hls+http://"},
        {"C://x", scheme, "C://"},
        {"C:x", scheme, "C:"},
        {"a:b.mp3", scheme, "a:"},
        {"://x", scheme, "://"},
        {"subfile,,start,0,end,0,,:file:a.mp3", scheme, "subfile,"},
        {"crypto+http,x:y", scheme, "crypto+http,"},
        // Whatever stands before "://": module lists, "$", access/demux.
        {"http/ts://radio.example/live", scheme, "http/ts://"},
        {"http/x/y://z", scheme, "http/x/y://"},
        {"$screen://", scheme, "$screen://"},
        {"http,screen://", scheme, "http,screen://"},
        {"screen/ts,es://", scheme, "screen/ts,es://"},
        {"file/xspf-open:///x", scheme, "file/xspf-open://"},
        {"music/a://b.mp3", scheme, "music/a://"},
        {"\xE3\x80\x80"
         "av://x",
         scheme,
         "\xE3\x80\x80"
         "av://"},
        // Other computers and devices.
        {"\\\\server\\share\\a.mp3", network, "\\\\"},
        {"//server/share/a.mp3", network, "//"},
        {"\\/server/share/a.mp3", network, "\\/"},
        {"\\\\?\\C:\\x", network, "\\\\"},
        {"\\\\.\\pipe\\x", network, "\\\\"},
        {"file://server/share/a.mp3", network, "file://server"},
        {"FILE://Server\\share", network, "FILE://Server"},
        {"file:////server/share", network, "file:////"},
        {"file:\\\\server\\share", network, "file:\\\\"},
        {"file://\\\\server\\share", network, "file://\\\\"},
        {"file:/\\server\\share", network, "file:/\\"},
        {"file://localhost//server/share", network, "file://localhost//"},
        {"file:///%5Cserver/share/a.mp3", network, "file:"},
        {"file:%2f%2Fserver/share/a.mp3", network, "file:"},
        {"file://%73erver/share/a.mp3", network, "file://%73erver"},
        {"\\??\\UNC\\server\\share", network, "\\??\\"},
        {"/?"
         "?/UNC/server/share",
         network,
         "/?"
         "?/"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        auto refused = refusal(row.line);
        // Must hold before the members are read: if both sides disagreed, the comparisons below
        // would read an optional that is empty.
        ASSERT_EQ(refused.has_value(), row.refused.has_value());
        if (refused) {
            EXPECT_EQ(refused->reason, *row.refused);
            EXPECT_EQ(refused->start, row.start);
        }
    }
}

TEST(StreamAddress, TellsOfEveryLineItPassesOver)
{
    TempDir dir;
    auto file = dir.write("p.m3u",
                          "#EXTM3U\n-v\nav://lavfi:x\n\n#c\n" + std::string(5000, '#') +
                              "\n  --ytdl  \n\\\\host\\x\nYTDL://x\nhttp://a/\nvlc://quit\n");
    std::vector<std::string> heard;
    // Copies the start into a string of its own, so the later comparison does not depend on how
    // long the text passed to the callback lasts.
    auto address =
        read_stream_address(file.string(), "UTF-8", [&](const SkippedLine& line) { heard.emplace_back(line.start); });
    ASSERT_TRUE(address.has_value()) << address.error().description;
    EXPECT_EQ(*address, "http://a/");
    EXPECT_EQ(heard, (std::vector<std::string>{"-", "av://", "-", "\\\\", "YTDL://"}));
}

TEST(StreamAddress, ReadingStopsAtTheAddress)
{
    TempDir dir;
    // Bytes that do not decode, after the address, are never read.
    for (const auto& before : {std::string(), repeat("#EXTINF:-1,x\n", 10000)}) {
        SCOPED_TRACE(before.size());
        // The byte FF occurs nowhere in valid UTF-8, so checking any of the 1 MiB behind the
        // address would turn the result into a failure. The second round puts 130,000 bytes of
        // comments in front, so stopping also has to work after a long run of lines.
        auto file = dir.write("big.m3u", before + "http://first/\n" + std::string(1 << 20, '\xFF'));
        auto address = read_stream_address(file.string(), "UTF-8");
        ASSERT_TRUE(address.has_value()) << address.error().description;
        EXPECT_EQ(*address, "http://first/");
    }
}

TEST(StreamAddress, Failures)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.m3u");
    // The description is compared word for word. It is empty for a missing file, whose kind says
    // enough, and otherwise gives the system's message or names the encoding.
    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* encoding;
        AddressFailure kind;
        const char* description;
    };
    // Text up to and including the address line must decode, comments too, however far ahead they
    // stand: the bad one in "far.m3u" follows 390,000 bytes of good lines. C0 AF is an overlong
    // form of "/", which UTF-8 forbids. In the Shift_JIS row, 81 opens a two-byte character that a
    // line break cannot complete, and the message names that codeset instead of UTF-8.
    const std::vector<Case> cases = {
        {"missing file", dir.path() / "gone.m3u", "UTF-8", AddressFailure::not_found, ""},
        {"directory", dir.path() / "folder.m3u", "UTF-8", AddressFailure::unreadable, "Is a directory"},
        {"invalid utf-8", dir.write("bad.m3u", "#\xFF\nhttp://a/\n"), "UTF-8", AddressFailure::unreadable,
         "the text is not valid UTF-8"},
        {"overlong utf-8", dir.write("overlong.m3u", "http://a/\xC0\xAF\n"), "UTF-8", AddressFailure::unreadable,
         "the text is not valid UTF-8"},
        {"invalid comment far before the address",
         dir.write("far.m3u", repeat("#EXTINF:-1,x\n", 30000) + "#\xFF\n" + repeat("#y\n", 10) + "http://a/\n"),
         "UTF-8", AddressFailure::unreadable, "the text is not valid UTF-8"},
        {"invalid comment in the same read as the address", dir.write("near.m3u", "#\xE9\n\n#ok\nhttp://a/\n"), "UTF-8",
         AddressFailure::unreadable, "the text is not valid UTF-8"},
        {"invalid address line after comments", dir.write("addr.m3u", repeat("#x\n", 3000) + "http://\xFF/\n"), "UTF-8",
         AddressFailure::unreadable, "the text is not valid UTF-8"},
        {"invalid line without an address", dir.write("none.m3u", repeat("#x\n", 3000) + "#\xFF\n"), "UTF-8",
         AddressFailure::unreadable, "the text is not valid UTF-8"},
        {"invalid in another codeset", dir.write("sjis.m3u", "#\x81\nhttp://a/\n"), "SHIFT_JIS",
         AddressFailure::unreadable, "the text is not valid SHIFT_JIS"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto address = read_stream_address(row.file.string(), row.encoding);
        ASSERT_FALSE(address.has_value());
        EXPECT_EQ(address.error().kind, row.kind);
        EXPECT_EQ(address.error().description, row.description);
    }
}

TEST(StreamAddress, BytesValidInTheLocaleCodesetAreKept)
{
    TempDir dir;
    // E9 is "é" in Latin-1. In UTF-8 it would open a character of three bytes, and neither the
    // line break nor the slash after it can continue one.
    auto file = dir.write("latin1.m3u", "# Caf\xE9\nhttp://caf\xE9/\n");
    auto address = read_stream_address(file.string(), "ISO-8859-1");
    ASSERT_TRUE(address.has_value());
    // The address comes back with the bytes of the file, not converted to UTF-8; the encoding
    // serves to check and interpret the text.
    EXPECT_EQ(*address, "http://caf\xE9/");
    // The same file fails under the other encoding, so the success above does come from the
    // encoding passed in.
    EXPECT_FALSE(read_stream_address(file.string(), "UTF-8").has_value());
}

}  // namespace
}  // namespace kavuno::library
