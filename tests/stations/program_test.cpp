// kavuno-stations end to end: a copy of the built program in a throw-away program directory,
// run with no input; what it prints, its exit status and the files it leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "stations/fetch.h"
#include "stations/importers.h"

namespace kavuno::stations {
namespace {

namespace fs = std::filesystem;
using stations_test::RunResult;
using test_support::utf8_text;

// A new station gets the number after the highest one present, written with as many digits: 07
// leads to 08, and the second run finds 08 and goes on to 09.
TEST_F(StationsProgram, AddWritesOneStationAfterTheLastNumber)
{
    root().write("program/streams/07-Old.m3u", "http://old.example/\n");
    RunResult first = run({"add", "Jazz FM", "https://jazz.example/live"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "Added 08-Jazz FM.m3u: https://jazz.example/live\n");
    // The slash cannot stand in a file name and becomes an underscore. The escape byte is dropped,
    // but the printable "[31m" behind it stays.
    RunResult second = run({"add", "AC/DC \x1B[31mLive", "http://rock.example/"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "Added 09-AC_DC [31mLive.m3u: http://rock.example/\n");
    EXPECT_EQ(stream_names(), (std::vector<std::string>{"07-Old.m3u", "08-Jazz FM.m3u", "09-AC_DC [31mLive.m3u"}));
    EXPECT_EQ(stream("08-Jazz FM.m3u"), playlist("Jazz FM", "https://jazz.example/live"));
    // The title inside the file is the cleaned name too, not the text given on the command line.
    EXPECT_EQ(stream("09-AC_DC [31mLive.m3u"), playlist("AC_DC [31mLive", "http://rock.example/"));
}

// Crossing from 99 to 100 adds a digit, and by name "100-" sorts before "98-" and "99-". The note
// follows the first wider number only; 101 is as wide as 100, so it gets none.
TEST_F(StationsProgram, ANumberWiderThanThoseBeforeIsToldOnce)
{
    root().write("program/streams/98-Old.m3u", "http://old.example/\n");
    root().write("list.m3u", "http://a.example/\nhttp://b.example/\nhttp://c.example/\n");
    RunResult result = run({"import", "list.m3u"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Added 99-a.example.m3u: http://a.example/\n"
              "Added 100-b.example.m3u: http://b.example/\n"
              "Note: 100-b.example.m3u has a longer number than the stations before it, so the menu "
              "lists it before them. Rename those with leading zeros (such as 099-Name.m3u) to keep the "
              "order.\n"
              "Added 101-c.example.m3u: http://c.example/\n"
              "Stations added: 3\n");
}

// The rows share one program directory, so the single look at stream_names after the loop covers
// them all.
TEST_F(StationsProgram, AddRefusesAnAddressAndWritesNothing)
{
    struct Row {
        std::string name;
        std::string address;
        std::string message;
    };
    // An escape byte in the name or the address is shown as the two characters \e, so a refused
    // entry cannot colour or clear the user's terminal.
    const std::vector<Row> rows = {
        {"Local", "music/a.mp3", "Not added: Local (music/a.mp3): not an http or https address\n"},
        {"Option", "--no-terminal", "Not added: Option (--no-terminal): not an http or https address\n"},
        {"File", "file:///etc/passwd", "Not added: File (file:///etc/passwd): not an http or https address\n"},
        {"\x1B[31mRed", "http://a.example/\x1B[0m",
         "Not added: \\e[31mRed (http://a.example/\\e[0m): a control character in the address\n"},
        {"Space", "http://a.example/a b", "Not added: Space (http://a.example/a b): white space in the address\n"},
        {"Empty", "", "Not added: Empty (): no address\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The "--" ends the options. Without it "--no-terminal" would be read as an option and not
        // reach the check of the address.
        RunResult result = run({"add", "--", row.name, row.address});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, row.message);
    }
    EXPECT_TRUE(stream_names().empty());
}

// Both sources go through one run, so the numbers continue from the first list into the second,
// and a refused entry takes no number.
TEST_F(StationsProgram, ImportSplitsPlaylistsAndTellsWhatItSkipped)
{
    root().write("list.m3u",
                 "#EXTM3U\r\n#EXTINF:-1 group-title=\"Jazz, Blues\",Jazz FM, London\r\n"
                 "http://jazz.example/live\r\n#EXTINF:-1,Local\r\nmusic/a.mp3\r\nhttps://news.example/\r\n");
    // File2 has no title, so its name is made from the address: the host, then the path with a
    // space for the slash.
    root().write("list.pls", "[playlist]\nFile1=http://rock.example/\nTitle1=Rock\nFile2=http://jazz.example/live\n");
    RunResult result = run({"import", "list.m3u", "list.pls"});
    EXPECT_EQ(result.status, 1) << "an entry was refused";
    EXPECT_EQ(result.out,
              "list.m3u, line 5: skipped \"music/a.mp3\": not an http or https address\n"
              "Added 01-Jazz FM, London.m3u: http://jazz.example/live\n"
              "Added 02-news.example.m3u: https://news.example/\n"
              "Added 03-Rock.m3u: http://rock.example/\n"
              "Added 04-jazz.example live.m3u: http://jazz.example/live\n"
              "Stations added: 4\n");
    EXPECT_EQ(stream("01-Jazz FM, London.m3u"), playlist("Jazz FM, London", "http://jazz.example/live"));
    EXPECT_EQ(stream("04-jazz.example live.m3u"), playlist("jazz.example live", "http://jazz.example/live"));
    EXPECT_EQ(stream_names().size(), 4U);

    // The names Rock and "jazz.example live" are taken by now, so each gets "(2)" while the
    // numbers go on at 05. Nothing is refused this time, hence status 0.
    RunResult clean = run({"import", "list.pls"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out,
              "Added 05-Rock (2).m3u: http://rock.example/\n"
              "Added 06-jazz.example live (2).m3u: http://jazz.example/live\n"
              "Stations added: 2\n");
}

// The width comes from the stations present: 012 has three digits, so the next are 013 and 014,
// not 13 and 14. A dry run has to count both entries itself, as no file is written in between.
TEST_F(StationsProgram, ImportDryRunShowsWhatItWouldWriteAndWritesNothing)
{
    root().write("program/streams/012-Old.m3u", "http://old.example/\n");
    root().write("a.m3u", "http://a.example/one\n#EXTINF:-1,Two\nhttp://a.example/two\n");
    RunResult result = run({"import", "--dry-run", "a.m3u"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Would add 013-a.example one.m3u: http://a.example/one\n"
              "Would add 014-Two.m3u: http://a.example/two\n"
              "Stations that would be added: 2\n");
    EXPECT_EQ(stream_names(), std::vector<std::string>{"012-Old.m3u"});
}

// Either kind of build ends with status 1: one because bad.xspf is broken, the other because it
// can read neither file.
TEST_F(StationsProgram, ImportOfXspfWhereTheBuildReadsIt)
{
    root().write("list.xspf",
                 "<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>"
                 "<track><location>http://x.example/</location><title>X</title></track>"
                 "</trackList></playlist>\n");
    root().write("bad.xspf", "<playlist>\n<trackList>\n");
    RunResult result = run({"import", "list.xspf", "bad.xspf"});
    EXPECT_EQ(result.status, 1);
    if (xspf_available()) {
        // The broken second source does not undo the station taken from the first.
        EXPECT_EQ(result.out,
                  "Added 01-X.m3u: http://x.example/\n"
                  "bad.xspf, line 3: not a readable XSPF playlist: no element found\n"
                  "Stations added: 1\n");
        EXPECT_EQ(stream_names(), std::vector<std::string>{"01-X.m3u"});
    } else {
        EXPECT_EQ(result.out,
                  "This build cannot read XSPF playlists: list.xspf\n"
                  "This build cannot read XSPF playlists: bad.xspf\n"
                  "Stations added: 0\n");
        EXPECT_TRUE(stream_names().empty());
    }
}

// A source that fails does not end the run: each of the four gets its own message, in the order
// given, and the total still follows.
TEST_F(StationsProgram, ImportSourcesThatFail)
{
    // The name promises a playlist, so only the content can give the web page away.
    root().write("page.m3u", "<!DOCTYPE html>\n<html><body>Not found</body></html>\n");
    root().write("empty.m3u", "#EXTM3U\n");
    RunResult result = run({"import", "missing.m3u", "page.m3u", "empty.m3u", "ftp://x.example/a.m3u"});
    EXPECT_EQ(result.status, 1);
    // The reason at the end of this line is not compared. The search below begins with the line
    // break after it, so the remaining messages must still follow directly.
    EXPECT_TRUE(result.out.starts_with("Cannot read missing.m3u: ")) << result.out;
    EXPECT_NE(result.out.find("\npage.m3u is a web page, not a playlist.\n"
                              "No stations in empty.m3u.\n"
                              "ftp://x.example/a.m3u: only files and http or https addresses can be imported.\n"
                              "Stations added: 0\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(stream_names().empty());
}

TEST_F(StationsProgram, ImportFromAnAddressThatDoesNotAnswerWritesNothing)
{
    // Port 1 of the loopback: nothing listens there, whether or not this build fetches at all.
    RunResult result = run({"import", "http://127.0.0.1:1/list.m3u"});
    EXPECT_EQ(result.status, 1);
    // Only the address is looked for, because the wording depends on whether this build can fetch.
    EXPECT_NE(result.out.find("http://127.0.0.1:1/list.m3u"), std::string::npos) << result.out;
    EXPECT_TRUE(stream_names().empty());
}

TEST_F(StationsProgram, ABuildWithoutNetworkSaysSo)
{
    if (network_support() == NetworkSupport::present)
        GTEST_SKIP() << "this build reaches the network";
    // Only import goes on to print its total after the refusal; search and check stop at the one
    // message.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"search", "jazz"}, "This build cannot search the station directory.\n"},
        {{"check"}, "This build cannot check stations.\n"},
        {{"import", "https://a.example/list.m3u"},
         "This build cannot fetch playlists from the network: https://a.example/list.m3u\nStations added: 0\n"},
    };
    for (const auto& [args, message] : rows) {
        SCOPED_TRACE(args.front());
        RunResult result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, message);
    }
    EXPECT_TRUE(stream_names().empty());
}

TEST_F(StationsProgram, UsageErrorsEndWithStatus2AndWriteNothing)
{
    // In order: no command, an unknown one, too few and too many arguments for add, import without
    // a source, an unknown option, and -d without its value.
    const std::vector<std::vector<std::string>> rows = {
        {}, {"play"}, {"add", "A"}, {"add", "A", "http://a.example/", "extra"}, {"import"}, {"-x", "add"}, {"-d"}};
    for (const auto& args : rows) {
        SCOPED_TRACE(args.empty() ? "(none)" : args.front());
        RunResult result = run(args);
        EXPECT_EQ(result.status, 2);
        // On Windows the runner collects both streams in out and leaves err empty, so the usage
        // text is taken from whichever has it.
        const std::string& text = result.err.empty() ? result.out : result.err;
        EXPECT_TRUE(text.starts_with("usage: kavuno-stations [-h] [-d DIRECTORY] ")) << text;
        // The leading line break makes sure that the error stands on a line of its own below the
        // usage.
        EXPECT_NE(text.find("\nkavuno-stations: error: "), std::string::npos) << text;
    }
    EXPECT_TRUE(stream_names().empty());
}

// Help that was asked for is a success: status 0 and text on standard output, where a usage error
// gives status 2.
TEST_F(StationsProgram, HelpForTheProgramAndEachCommand)
{
    // The list's element type is deduced from the first entry, so that one spells out its type and
    // the others can be plain braces.
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"},
                                          {"--help"},
                                          {"add", "-h"},
                                          {"import", "--help"},
                                          {"search", "-h"},
                                          {"check", "-h"}}) {
        SCOPED_TRACE(args.front());
        RunResult result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.starts_with("usage: kavuno-stations [-h] [-d DIRECTORY] ")) << result.out;
    }
}

// A missing directory is status 1, not a usage error, whether it comes from the option or from the
// settings file.
TEST_F(StationsProgram, AMissingDirectoryIsNamedAndNotCreated)
{
    const std::string missing = utf8_text(root().path() / "missing");
    RunResult given = run({"-d", missing, "add", "A", "http://a.example/"});
    EXPECT_EQ(given.status, 1);
    EXPECT_EQ(given.out, "Directory does not exist: " + missing + "\n");

    // The directory of the settings file is not created either, as the launcher would.
    root().write("program/kavuno.ini", "[Settings]\ndirectory = " + missing + "\n");
    // There is no x.m3u either. Only the directory is complained about, which shows that it is
    // checked before a source is read, even for a dry run.
    RunResult configured = run({"import", "--dry-run", "x.m3u"});
    EXPECT_EQ(configured.status, 1);
    EXPECT_EQ(configured.out, "Directory does not exist: " + missing + "\n");
    EXPECT_FALSE(fs::exists(root().path() / "missing"));
}

TEST_F(StationsProgram, TheDirectoryComesFromTheLaunchersSettingsOrFromTheOption)
{
    fs::create_directory(root().path() / "music");
    fs::create_directory(root().path() / "other");
    // The value of base in [DEFAULT] is put in for %(base)s, so the directory becomes music below
    // the scratch directory.
    root().write("program/kavuno.ini",
                 "[DEFAULT]\nbase = " + root().text() + "\n[Settings]\ndirectory = %(base)s/music\n");
    EXPECT_EQ(run({"add", "A", "http://a.example/"}).status, 0);
    // The option wins over the settings file, which still names music. Numbers are counted for
    // each directory, so B starts at 01 again.
    EXPECT_EQ(run({"--directory", "other", "add", "B", "http://b.example/"}).status, 0);
    EXPECT_EQ(root().read("music/01-A.m3u"), playlist("A", "http://a.example/"));
    EXPECT_EQ(root().read("other/01-B.m3u"), playlist("B", "http://b.example/"));
    // The default streams directory stays empty, since both runs were sent elsewhere.
    EXPECT_TRUE(stream_names().empty());
}

TEST_F(StationsProgram, MessagesComeFromTheLaunchersCatalogs)
{
    // The catalogs are copied to "locale" beside the program because the throw-away program
    // directory has none of its own.
    fs::copy(KAVUNO_CATALOGS, program_dir() / "locale", fs::copy_options::recursive);
    const std::string missing = utf8_text(root().path() / "missing");
    RunResult german = run({"-d", missing, "add", "A", "http://a.example/"}, {"LANGUAGE=de"});
    EXPECT_EQ(german.status, 1);
    EXPECT_EQ(german.out, "Das Verzeichnis existiert nicht: " + missing + "\n");
    // The language setting chooses them too, as it does for the launcher.
    root().write("program/kavuno.ini", "[Settings]\nlanguage = fr_FR.UTF-8\n");
    RunResult french = run({"-d", missing, "add", "A", "http://a.example/"});
    EXPECT_EQ(french.status, 1);
    // The French wording is not fixed here: the path must appear and the English sentence must
    // not, so a reworded translation does not break the test.
    EXPECT_NE(french.out.find(missing), std::string::npos);
    EXPECT_EQ(french.out.find("Directory does not exist"), std::string::npos) << french.out;
}

}  // namespace
}  // namespace kavuno::stations
