// Writing stations into a directory: numbers, names, the exact bytes, and names that are taken.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stations/station_name.h"
#include "stations/station_writer.h"
#include "support/temp_dir.h"

namespace kavuno::stations {
namespace {

using test_support::TempDir;

// Each row fills a fresh directory, writes its stations through a single writer and then compares
// the whole directory, so numbers and names must carry over from one write to the next.
TEST(StationWriter, NumbersNamesAndBytes)
{
    struct Row {
        const char* label;
        std::vector<std::string> existing;
        std::vector<Station> stations;
        std::vector<Written> written;
    };
    // The number is one above the highest present, at the same width: 001 and 005 give 006, and
    // the gap at 002 stays. A text file counts for the number but not for the name: 03-Jazz.txt
    // leads to 04, yet "Jazz" stays free. Characters such as "/", ":" and "?" become "_", an empty
    // name is built from the address's host and path, and CON, a reserved device name on Windows,
    // gets a trailing "_".
    const std::vector<Row> rows = {
        {"empty directory", {}, {{"Jazz FM", "http://jazz.example/"}}, {{"01-Jazz FM.m3u", "Jazz FM"}}},
        {"after the highest number, as wide",
         {"001-A.m3u", "005-B.m3u", "notes.txt"},
         {{"C", "http://c.example/"}, {"D", "http://d.example/"}},
         {{"006-C.m3u", "C"}, {"007-D.m3u", "D"}}},
        {"widened when needed", {"99-A.m3u"}, {{"B", "http://b.example/"}}, {{"100-B.m3u", "B"}}},
        {"a name the menu shows already, letter case aside",
         {"03-Jazz.m3u", "04-jazz (2).m3u", "02-JAZZ (3).M3U"},
         {{"JAZZ", "http://j.example/"}},
         {{"05-JAZZ (3).m3u", "JAZZ (3)"}}},
        {"a name shown by a file that is no playlist does not count",
         {"03-Jazz.txt"},
         {{"Jazz", "http://j.example/"}},
         {{"04-Jazz.m3u", "Jazz"}}},
        {"one name twice in one run",
         {},
         {{"Same", "http://a.example/"}, {"Same", "http://b.example/"}},
         {{"01-Same.m3u", "Same"}, {"02-Same (2).m3u", "Same (2)"}}},
        {"names made safe; a name from the address; the fallback",
         {},
         {{"AC/DC: Live?", "http://a.example/"}, {"", "http://b.example/live"}, {"CON", "http://c.example/"}},
         {{"01-AC_DC_ Live_.m3u", "AC_DC_ Live_"},
          {"02-b.example live.m3u", "b.example live"},
          {"03-CON_.m3u", "CON_"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir{"kavuno-stations-test"};
        for (const auto& name : row.existing)
            dir.write(name, "existing\n");
        auto writer = StationWriter::open(dir.text(), false);
        ASSERT_TRUE(writer.has_value());
        std::vector<std::string> expected_names = row.existing;
        for (std::size_t i = 0; i < row.stations.size(); ++i) {
            auto written = writer->write(row.stations[i]);
            // Stops the whole test, later rows included, because the lines below dereference the
            // result.
            ASSERT_TRUE(written.has_value()) << written.error().error.description;
            EXPECT_EQ(written->file_name, row.written[i].file_name);
            EXPECT_EQ(written->name, row.written[i].name);
            // The title line carries the name as finally chosen, suffix and replacements included,
            // while the address is written unchanged.
            EXPECT_EQ(dir.read(written->file_name),
                      "#EXTM3U\n#EXTINF:-1," + row.written[i].name + "\n" + row.stations[i].address + "\n");
            expected_names.push_back(row.written[i].file_name);
        }
        for (const auto& name : row.existing)
            EXPECT_EQ(dir.read(name), "existing\n");
        // Names were added in the order of writing, which is not always text order: "100-B.m3u"
        // sorts before "99-A.m3u".
        std::sort(expected_names.begin(), expected_names.end());
        EXPECT_EQ(dir.names(), expected_names) << "no other file, and no temporary one, is left";
    }
}

// The writer opens on an empty directory, so it settles on 01 and "Jazz" before the other file
// exists. The clash can only show when the file is written.
TEST(StationWriter, AFileThatAppearedMeanwhileIsNotReplaced)
{
    TempDir dir{"kavuno-stations-test"};
    auto writer = StationWriter::open(dir.text(), false);
    ASSERT_TRUE(writer.has_value());
    // Another program writes the very file after the listing.
    dir.write("01-Jazz.m3u", "theirs\n");
    auto written = writer->write({"Jazz", "http://jazz.example/"});
    ASSERT_TRUE(written.has_value()) << written.error().error.description;
    // Only the name moves on to "(2)"; the number stays 01, so two files now share it.
    EXPECT_EQ(written->file_name, "01-Jazz (2).m3u");
    EXPECT_EQ(dir.read("01-Jazz.m3u"), "theirs\n");
    EXPECT_EQ(dir.read("01-Jazz (2).m3u"), "#EXTM3U\n#EXTINF:-1,Jazz (2)\nhttp://jazz.example/\n");
    // The suffixed file comes first because a space sorts before a dot.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"01-Jazz (2).m3u", "01-Jazz.m3u"}));
}

// With nothing on disk to list, the writer itself must remember what it handed out: the first
// result takes 05 and "(2)", so the second has to get 06 and "(3)".
TEST(StationWriter, DryRunNamesAndNumbersButWritesNothing)
{
    TempDir dir{"kavuno-stations-test"};
    dir.write("04-Jazz.m3u", "x\n");
    auto writer = StationWriter::open(dir.text(), true);
    ASSERT_TRUE(writer.has_value());
    auto first = writer->write({"Jazz", "http://a.example/"});
    auto second = writer->write({"Jazz", "http://b.example/"});
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->file_name, "05-Jazz (2).m3u");
    EXPECT_EQ(second->file_name, "06-Jazz (3).m3u");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"04-Jazz.m3u"});
}

// Numbers widen from 99 to 100 but not to a fourth digit: after 999 the write fails with an error
// kind of its own and adds no file.
TEST(StationWriter, NoNumberAfter999)
{
    TempDir dir{"kavuno-stations-test"};
    dir.write("999-Last.m3u", "x\n");
    auto writer = StationWriter::open(dir.text(), false);
    ASSERT_TRUE(writer.has_value());
    auto written = writer->write({"More", "http://a.example/"});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, WriteError::Kind::numbers_used_up);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"999-Last.m3u"});
}

// The missing directory has to show in the result of open(), before any write is tried.
TEST(StationWriter, AMissingDirectoryCannotBeOpened)
{
    TempDir dir{"kavuno-stations-test"};
    EXPECT_FALSE(StationWriter::open(test_support::utf8_text(dir.path() / "missing"), false).has_value());
}

TEST(StationWriter, NamesInAnyScript)
{
    TempDir dir{"kavuno-stations-test"};
    auto writer = StationWriter::open(dir.text(), false);
    ASSERT_TRUE(writer.has_value());
    // Holds UTF-8 sequences of two, three and four bytes, which must reach both the file name and
    // the title unchanged. The literal is split after \xA1 because the "d" that follows is a hex
    // digit and would be read as part of the escape.
    const std::string name = "R\xC3\xA1"
                             "dio \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5";
    auto written = writer->write({name, "http://a.example/"});
    ASSERT_TRUE(written.has_value()) << written.error().error.description;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"01-" + name + ".m3u"});
    EXPECT_EQ(dir.read("01-" + name + ".m3u"), "#EXTM3U\n#EXTINF:-1," + name + "\nhttp://a.example/\n");
}

}  // namespace
}  // namespace kavuno::stations
