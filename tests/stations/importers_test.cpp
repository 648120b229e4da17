// The importers: a table of small playlists per format, each with the stations it gives and the
// entries it skips, and the choice of format.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stations/importers.h"

namespace kavuno::stations {

void PrintTo(const Station& station, std::ostream* out)
{
    *out << "{\"" << station.name << "\", \"" << station.address << "\"}";
}

void PrintTo(const SkippedEntry& entry, std::ostream* out)
{
    *out << "{place " << static_cast<int>(entry.place) << ", " << entry.number << ", \"" << entry.text << "\", problem "
         << static_cast<int>(entry.problem) << "}";
}

namespace {

struct Case {
    const char* label;
    std::string bytes;
    std::vector<Station> stations;
    std::vector<SkippedEntry> skipped;
};

void check(const Imported& imported, const Case& row)
{
    EXPECT_EQ(imported.stations, row.stations);
    EXPECT_EQ(imported.skipped, row.skipped);
}

TEST(ImportM3u, Playlists)
{
    const std::vector<Case> cases = {
        {"extended, titles with commas and quoted attributes holding commas",
         "#EXTM3U\n#EXTINF:-1,Jazz FM, London\nhttp://jazz.example/live\n"
         "#EXTINF:-1 tvg-name=\"a, b\" group-title=\"News, Talk\",Talk Radio\nhttps://talk.example/s\n"
         "#EXTINF:120.5 tvg-logo=\"x\",\nhttp://untitled.example:8000/stream.mp3\n",
         {{"Jazz FM, London", "http://jazz.example/live"},
          {"Talk Radio", "https://talk.example/s"},
          {"untitled.example stream.mp3", "http://untitled.example:8000/stream.mp3"}},
         {}},
        {"plain list of addresses, CRLF and a byte-order mark",
         "\xEF\xBB\xBFhttp://one.example/\r\n\r\nhttp://user:secret@two.example/radio/%C3%A9t%C3%A9?x=1\r\n",
         {{"one.example", "http://one.example/"},
          {"two.example \xC3\xA9t\xC3\xA9", "http://user:secret@two.example/radio/%C3%A9t%C3%A9?x=1"}},
         {}},
        {"lone CRs and white space around lines",
         "#EXTM3U\r#EXTINF:-1,  Spaced  \r  http://a.example/x  \r",
         {{"Spaced", "http://a.example/x"}},
         {}},
        {"relative entries, other schemes and an option are skipped with their lines",
         "#EXTM3U\n#EXTINF:-1,Local\nmusic/a.mp3\n/srv/b.mp3\nC:\\Music\\c.mp3\nfile:///srv/d.mp3\n"
         "rtsp://e.example/\n-http://f.example/\n#EXTINF:-1,Good\nHTTPS://G.example/\n",
         {{"Good", "HTTPS://G.example/"}},
         {{Place::line, 3, "music/a.mp3", Problem::not_http},
          {Place::line, 4, "/srv/b.mp3", Problem::not_http},
          {Place::line, 5, "C:\\Music\\c.mp3", Problem::not_http},
          {Place::line, 6, "file:///srv/d.mp3", Problem::not_http},
          {Place::line, 7, "rtsp://e.example/", Problem::not_http},
          {Place::line, 8, "-http://f.example/", Problem::not_http}}},
        {"a title belongs to the next entry only, also when that one is skipped",
         "#EXTINF:-1,First\nrelative.mp3\nhttp://second.example/\n",
         {{"second.example", "http://second.example/"}},
         {{Place::line, 2, "relative.mp3", Problem::not_http}}},
        {"repeats of an address are left out",
         "#EXTINF:-1,A\nhttp://same.example/\n#EXTINF:-1,B\nhttp://same.example/\nhttp://other.example/\n",
         {{"A", "http://same.example/"}, {"other.example", "http://other.example/"}},
         {{Place::line, 4, "http://same.example/", Problem::duplicate}}},
        {"hostile addresses",
         std::string("http://a.example/x y\nhttp://b.example/\x1B[31m\nhttp:///nohost\nhttp://\n") +
             "http://c.example/\xC2\xA0x\n",
         {},
         {{Place::line, 1, "http://a.example/x y", Problem::white_space},
          {Place::line, 2, "http://b.example/\x1B[31m", Problem::control_character},
          {Place::line, 3, "http:///nohost", Problem::no_host},
          {Place::line, 4, "http://", Problem::no_host},
          {Place::line, 5, "http://c.example/\xC2\xA0x", Problem::white_space}}},
        {"hostile names are kept as they are (the writer makes them safe)",
         "#EXTINF:-1,../../etc/passwd\x07\nhttp://a.example/\n#EXTINF:-1,CON\nhttp://b.example/\n",
         {{"../../etc/passwd\x07", "http://a.example/"}, {"CON", "http://b.example/"}},
         {}},
        {"Latin-1 text becomes UTF-8",
         "#EXTINF:-1,Caf\xE9 M\xFCsik\nhttp://cafe.example/\n",
         {{"Caf\xC3\xA9 M\xC3\xBCsik", "http://cafe.example/"}},
         {}},
        {"only comments and blank lines", "#EXTM3U\n\n# nothing\n#EXTINF:-1,Orphan\n", {}, {}},
        {"empty", "", {}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        check(import_m3u(row.bytes), row);
    }
}

TEST(ImportM3u, ExtinfTitle)
{
    struct Row {
        const char* line;
        const char* title;
    };
    const Row rows[] = {
        {"#EXTINF:-1,Name", "Name"},
        {"#EXTINF:-1,Name, with, commas", "Name, with, commas"},
        {"#EXTINF:0 a=\"1,2\" b=\"3\",Title", "Title"},
        {"#extinf:10,lower case tag", "lower case tag"},
        {"#EXTINF:-1 tvg-id=x,After unquoted", "After unquoted"},
        {"#EXTINF:-1 broken=\"no end,Fallback", "Fallback"},
        {"#EXTINF:-1", ""},
        {"#EXTINF:", ""},
        {"#EXTM3U", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(extinf_title(row.line), row.title);
    }
}

TEST(ImportPls, Playlists)
{
    const std::vector<Case> cases = {
        {"entries in the order of N, titles optional",
         "[playlist]\nNumberOfEntries=3\nFile2=http://b.example/\nTitle2=Bravo, B\nFile1=http://a.example/\n"
         "Title1=Alpha\nFile10=http://c.example/live\nLength1=-1\nVersion=2\n",
         {{"Alpha", "http://a.example/"},
          {"Bravo, B", "http://b.example/"},
          {"c.example live", "http://c.example/live"}},
         {}},
        {"letter case of keys and header, CRLF, a byte-order mark, spaces around the equals sign",
         "\xEF\xBB\xBF[Playlist]\r\nfile1 = https://a.example/s \r\nTITLE1= A \r\n",
         {{"A", "https://a.example/s"}},
         {}},
        {"relative and hostile files are skipped by their N",
         "[playlist]\nFile1=song.mp3\nTitle1=Song\nFile2=http://x.example/a b\nFile3=http://ok.example/\n",
         {{"ok.example", "http://ok.example/"}},
         {{Place::entry, 1, "song.mp3", Problem::not_http},
          {Place::entry, 2, "http://x.example/a b", Problem::white_space}}},
        {"a title without a file, a file given twice, a repeated address",
         "[playlist]\nTitle1=Lonely\nFile2=http://a.example/\nFile2=http://b.example/\nFile3=http://a.example/\n",
         {{"a.example", "http://a.example/"}},
         {{Place::entry, 1, "Lonely", Problem::no_address},
          {Place::entry, 2, "http://b.example/", Problem::duplicate},
          {Place::entry, 3, "http://a.example/", Problem::duplicate}}},
        {"other sections and comments are ignored",
         "; comment\n[other]\nFile1=http://no.example/\n[playlist]\n# note\nFile1=http://yes.example/\n",
         {{"yes.example", "http://yes.example/"}},
         {}},
        {"a second, empty FileN is a repeat too (found by the fuzz target)",
         "[playlist]\nFile2=http://b.example/\nFile2=\n",
         {{"b.example", "http://b.example/"}},
         {{Place::entry, 2, "", Problem::duplicate}}},
        {"keys that are not FileN or TitleN",
         "[playlist]\nFileX=http://a.example/\nFile=http://b.example/\nFile-1=x\n",
         {},
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        check(import_pls(row.bytes), row);
    }
}

TEST(ImportXspf, Playlists)
{
    if (!xspf_available())
        GTEST_SKIP() << "this build reads no XSPF";
    const std::vector<Case> cases = {
        {"tracks with location and title, in the XSPF namespace",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
         "<trackList>\n<track><location>http://a.example/live</location><title>Alpha &amp; Co, Ltd</title></track>\n"
         "<track><title>No location</title></track>\n"
         "<track><location>music/b.mp3</location><title>Relative</title></track>\n"
         "<track><location>\n  https://c.example/  \n</location></track>\n"
         "</trackList></playlist>\n",
         {{"Alpha & Co, Ltd", "http://a.example/live"}, {"c.example", "https://c.example/"}},
         {{Place::track, 2, "No location", Problem::no_address}, {Place::track, 3, "music/b.mp3", Problem::not_http}}},
        {"the first acceptable location of several serves; no namespace; CRLF and a byte-order mark",
         "\xEF\xBB\xBF<playlist><trackList>\r\n<track><location>file:///x.mp3</location>"
         "<location>http://b.example/</location><title>B</title></track>\r\n"
         "<track><location>http://b.example/</location><title>Again</title></track>\r\n</trackList></playlist>",
         {{"B", "http://b.example/"}},
         {{Place::track, 2, "http://b.example/", Problem::duplicate}}},
        {"locations and titles outside a track list do not count",
         "<playlist><title>List</title><location>http://list.example/</location><trackList/></playlist>",
         {},
         {}},
        {"ISO-8859-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><playlist><trackList><track>"
         "<location>http://e.example/</location><title>\xC9t\xE9</title></track></trackList></playlist>",
         {{"\xC3\x89t\xC3\xA9", "http://e.example/"}},
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        auto imported = import_xspf(row.bytes);
        ASSERT_TRUE(imported.has_value()) << imported.error().detail;
        check(*imported, row);
    }
}

TEST(ImportXspf, BrokenDocumentsAndEntitiesAreRefusedWithTheirLine)
{
    if (!xspf_available())
        GTEST_SKIP() << "this build reads no XSPF";
    struct Row {
        const char* label;
        std::string bytes;
        ImportError::Kind kind;
        std::size_t line;
    };
    const std::vector<Row> rows = {
        {"not closed", "<playlist>\n<trackList>\n<track>", ImportError::Kind::malformed, 3},
        {"not XML", "http://a.example/\n", ImportError::Kind::malformed, 1},
        {"empty", "", ImportError::Kind::malformed, 1},
        {"entity expansion",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [\n<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b \"&a;&a;&a;&a;\">\n]>\n"
         "<playlist><trackList><track><location>http://a.example/</location><title>&b;</title></track></trackList>"
         "</playlist>",
         ImportError::Kind::entities, 3},
        {"external entity", "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><playlist>&x;</playlist>",
         ImportError::Kind::entities, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto imported = import_xspf(row.bytes);
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error().kind, row.kind);
        EXPECT_EQ(imported.error().line, row.line);
        if (row.kind == ImportError::Kind::malformed) {
            EXPECT_FALSE(imported.error().detail.empty());
        }
    }
}

TEST(ImportXspf, BuildsWithoutExpatSayTheyLackIt)
{
    if (xspf_available())
        GTEST_SKIP() << "this build reads XSPF";
    auto imported = import_xspf("<playlist/>");
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().kind, ImportError::Kind::unsupported);
}

TEST(PlaylistFormat, ContentTypeThenNameThenFirstBytes)
{
    struct Row {
        const char* label;
        const char* content_type;
        const char* source;
        std::string bytes;
        std::optional<Format> format;
    };
    const std::vector<Row> rows = {
        {"M3U content type", "audio/x-mpegurl", "x.pls", "[playlist]", Format::m3u},
        {"HLS content type with parameters", "Application/VND.Apple.MpegURL; charset=utf-8", "", "", Format::m3u},
        {"PLS content type", "audio/x-scpls", "", "#EXTM3U", Format::pls},
        {"XSPF content type", "application/xspf+xml", "", "", Format::xspf},
        {"generic type, name decides", "text/plain", "http://a.example/list.PLS?x=1.m3u#y", "", Format::pls},
        {"file name .m3u8", "", "radio/list.m3u8", "", Format::m3u},
        {"file name .xspf", "", "list.xspf", "#EXTM3U", Format::xspf},
        {"a dot in a directory is no ending", "", "dir.pls/list", "#EXTM3U\n", Format::m3u},
        {"sniffed PLS", "application/octet-stream", "list", "\xEF\xBB\xBF  [PlayList]\nFile1=x", Format::pls},
        {"sniffed XSPF", "", "list", "<?xml version=\"1.0\"?><playlist/>", Format::xspf},
        {"sniffed XSPF without declaration", "", "list", "\n<playlist/>", Format::xspf},
        {"anything else is a list of addresses", "", "list", "http://a.example/\n", Format::m3u},
        {"a web page by type", "text/html; charset=utf-8", "list.m3u", "#EXTM3U", std::nullopt},
        {"a web page by its start", "", "list.m3u", "\n<!DOCTYPE html><html>", std::nullopt},
        {"a web page without doctype", "", "list", "<HTML><body>", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(playlist_format(row.content_type, row.source, row.bytes), row.format);
    }
}

}  // namespace
}  // namespace kavuno::stations
