// kavuno-stations on a terminal: the search asks which stations to add, and the table fits the
// terminal's width. POSIX only (a pseudo-terminal), against the fake station directory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_station_directory.h"
#include "program_fixture.h"
#include "run_on_terminal.h"

namespace kavuno::stations {
namespace {

using stations_test::RunResult;
using test_support::DirectoryReply;
using test_support::FakeStationDirectory;

// Handed to the terminal runner and also searched for in the output, so it must match the
// program's question to the last character, including the trailing space: a typed answer is
// expected directly after it.
const std::string prompt = "Stations to add (such as 1 3 5-7; Enter for none): ";

class StationsOnTerminal : public StationsProgram {
protected:
    // The environment is the same for each run, so only arguments, answers and width vary.
    // COLUMNS=200 is wider than any terminal used here: a program that obeyed it would not cut the
    // long name at 40 columns. The expected ellipsis needs the UTF-8 locale.
    RunResult run_typing(const std::vector<std::string>& args, const std::vector<std::string>& answers,
                         unsigned short columns = 80) const
    {
        return stations_test::run_on_terminal(
            program(), args, root().path(),
            {"LANGUAGE", "LC_ALL=C.UTF-8", "LC_MESSAGES", "LANG", "KAVUNO_STATIONS_SERVER", "COLUMNS=200"}, columns,
            prompt, answers);
    }
};

// The second name has 48 characters, enough to be cut on a narrow terminal but not at the default
// 80 columns.
const std::string reply =
    R"([{"name":"First","url":"http://first.example/","url_resolved":"","countrycode":"DE","codec":"MP3",)"
    R"("bitrate":128,"votes":3,"lastcheckok":1},)"
    R"({"name":"Second Station With A Name Long Enough To Be Cut","url":"http://second.example/","url_resolved":"",)"
    R"("countrycode":"FR","codec":"AAC","bitrate":64,"votes":2,"lastcheckok":1}])";

TEST_F(StationsOnTerminal, SearchAsksWhichStationsToAdd)
{
    FakeStationDirectory directory(DirectoryReply{200, reply});
    struct Case {
        std::vector<std::string> answers;
        int status;
        std::vector<std::string> said;  ///< in this order in the output, after the table
        std::vector<std::string> files;  ///< the stream directory afterwards
    };
    // Files are numbered in the order typed, not in table order: "2 1-1" makes station 2 file 01
    // and station 1 file 02. A refused answer adds nothing and brings the question again, while
    // the trailing comma in "1," is accepted.
    const std::vector<Case> cases = {
        {{"2 1-1"},
         0,
         {prompt + "2 1-1\n", "Added 01-Second Station With A Name Long Enough To Be Cut.m3u: http://second.example/\n",
          "Added 02-First.m3u: http://first.example/\n", "Stations added: 2\n"},
         {"01-Second Station With A Name Long Enough To Be Cut.m3u", "02-First.m3u"}},
        {{"x", "3", "1,"},
         0,
         {prompt + "x\n", "Not a number or a range of numbers: x\n", prompt + "3\n",
          "3 is not in the list, which goes from 1 to 2.\n", prompt + "1,\n", "Added 01-First.m3u",
          "Stations added: 1\n"},
         {"01-First.m3u"}},
        {{""}, 0, {prompt + "\n"}, {}},
        {{"x"}, 0, {prompt + "x\n", "Not a number or a range of numbers: x\n", prompt}, {}},  // then the input ends
    };
    for (const auto& c : cases) {
        // Each case needs at least one answer, since front() on an empty vector is undefined.
        SCOPED_TRACE(c.answers.front());
        // The cases share one stream directory; files left by the case before would show up in the
        // final comparison.
        for (const auto& name : stream_names())
            std::filesystem::remove(streams() / name);
        RunResult result = run_typing({"search", "--server", directory.url()}, c.answers);
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_NE(result.out.find("  # Name"), std::string::npos) << result.out;
        // The search starts at the table's last row, and each match moves it on, so a repeated
        // question has to be printed again to count.
        std::size_t at = result.out.find("  2 Second");
        ASSERT_NE(at, std::string::npos) << result.out;
        for (const auto& text : c.said) {
            auto found = result.out.find(text, at);
            EXPECT_NE(found, std::string::npos) << text << " in\n" << result.out;
            if (found != std::string::npos)
                at = found + text.size();
        }
        // Nothing more may be added after the last expected text.
        EXPECT_EQ(result.out.find("Added", at), std::string::npos) << result.out;
        EXPECT_EQ(stream_names(), c.files);
    }
}

TEST_F(StationsOnTerminal, TheTableFitsTheTerminalsWidthNotColumns)
{
    FakeStationDirectory directory(DirectoryReply{200, reply});
    struct Case {
        unsigned short columns;
        std::string row;
    };
    // All but the name takes 24 columns. At 40 that leaves 16, so 15 characters and the ellipsis;
    // at 50 it leaves 26; at 120 the whole name fits.
    const std::vector<Case> cases = {
        {40, "  2 Second Station \u2026  FR  AAC 64       2\n"},
        {50, "  2 Second Station With A Nam\u2026  FR  AAC 64       2\n"},
        {120, "  2 Second Station With A Name Long Enough To Be Cut  FR  AAC 64       2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        // The empty answer declines, so no run leaves a station for the next.
        RunResult result = run_typing({"search", "--server", directory.url()}, {""}, c.columns);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find(c.row), std::string::npos) << result.out;
    }
}

// --add asks nothing, even on a terminal.
TEST_F(StationsOnTerminal, AddAsksNothing)
{
    FakeStationDirectory directory(DirectoryReply{200, reply});
    // No answers are supplied, as no question should come.
    RunResult result = run_typing({"search", "--server", directory.url(), "--add", "1"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find(prompt), std::string::npos) << result.out;
    EXPECT_EQ(stream_names(), (std::vector<std::string>{"01-First.m3u"}));
}

}  // namespace
}  // namespace kavuno::stations
