// What kavuno-stations writes is what the launcher's menu then shows: the names as given, in the
// order they were added, each playing its address.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "run_program.h"
#ifdef KAVUNO_STATIONS_SEARCH_TESTS
#include "fake_station_directory.h"
#endif

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

class LauncherMenuTest : public E2eTest {
protected:
    void SetUp() override { fs::copy_file(KAVUNO_STATIONS_EXE, sandbox.program_dir() / "kavuno-stations"); }

    stations_test::RunResult stations(const std::vector<std::string>& args) const
    {
        return stations_test::run_program(sandbox.program_dir() / "kavuno-stations", args, sandbox.root(),
                                          {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
    }
};

TEST_F(LauncherMenuTest, AddedAndImportedStationsShowInTheOrderAdded)
{
    // Stations that were there before: the new ones come after them, whatever their names.
    sandbox.playlist("07-Zulu.m3u", "http://zulu.example/\n");
    sandbox.playlist("08-Yankee.m3u", "http://yankee.example/\n");
    sandbox.write_file(sandbox.root() / "list.m3u",
                       "#EXTM3U\n#EXTINF:-1,Bravo, the second\nhttp://bravo.example/\n"
                       "#EXTINF:-1,CON\nhttp://con.example/\n");
    sandbox.write_file(sandbox.root() / "list.pls", "[playlist]\nFile1=http://alpha.example/\nTitle1=alpha\n");

    EXPECT_EQ(stations({"add", "Mike 123-4", "http://mike.example/"}).status, 0);
    EXPECT_EQ(stations({"import", "list.m3u", "list.pls"}).status, 0);
    EXPECT_EQ(stations({"add", "Zulu", "http://zulu2.example/"}).status, 0);
    EXPECT_EQ(stations({"add", "list.m3u", "http://list.example/"}).status, 0);

    const std::vector<std::string> names = {"Zulu", "Yankee", "Mike 123-4", "Bravo, the second",
                                            "CON_", "alpha",  "Zulu (2)",   "list.m3u"};
    Program launcher(sandbox, RunOptions({"-p", fake_player()}, Stdio::pipes));
    ASSERT_TRUE(launcher.expect(prompt)) << launcher.output();
    EXPECT_NE(launcher.output().find(menu(names)), std::string::npos) << launcher.output();
    launcher.send_line("7");
    // The player is stopped by the next choice: it must have started (and logged so) first.
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_EQ(starts[0].args.back(), "http://zulu2.example/");
    launcher.send_line("0");
    launcher.end_input();
    auto status = launcher.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_NE(launcher.output().find("Now playing: Zulu (2)"), std::string::npos) << launcher.output();
}

#ifdef KAVUNO_STATIONS_SEARCH_TESTS
TEST_F(LauncherMenuTest, StationsAddedFromASearchShowAfterThoseThere)
{
    sandbox.playlist("01-Old.m3u", "http://old.example/\n");
    test_support::FakeStationDirectory directory(test_support::DirectoryReply{
        200,
        R"([{"name":"Alpha","url":"http://alpha.example/pls","url_resolved":"http://alpha.example/live"},)"
        R"({"name":"Bravo","url":"http://bravo.example/"},)"
        R"({"name":"Charlie","url":"http://charlie.example/","url_resolved":""}])"});
    auto added = stations({"search", "--server", directory.url(), "--add", "1,3"});
    ASSERT_EQ(added.status, 0) << added.out;

    Program launcher(sandbox, RunOptions({"-p", fake_player()}, Stdio::pipes));
    ASSERT_TRUE(launcher.expect(prompt)) << launcher.output();
    EXPECT_NE(launcher.output().find(menu({"Old", "Alpha", "Charlie"})), std::string::npos) << launcher.output();
    launcher.send_line("2");
    auto starts = sandbox.wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_EQ(starts[0].args.back(), "http://alpha.example/live");
    launcher.send_line("0");
    launcher.end_input();
    auto status = launcher.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(describe_status(*status), "exit 0");
}
#endif

}  // namespace
}  // namespace kavuno::e2e
