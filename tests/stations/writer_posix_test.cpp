// Failed writes leave nothing behind: a directory that may not be written, and a write that the
// file size limit cuts off midway.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "scratch_dir.h"
#include "stations/new_file.h"
#include "stations/station_writer.h"

namespace kavuno::stations {
namespace {

using stations_test::ScratchDir;

TEST(NewFile, AnUnwritableDirectoryGetsNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory";
    ScratchDir dir;
    dir.write("01-Old.m3u", "old\n");
    ASSERT_EQ(::chmod(dir.text().c_str(), 0555), 0);
    auto writer = StationWriter::open(dir.text(), false);
    ASSERT_TRUE(writer.has_value());
    auto written = writer->write({"New", "http://a.example/"});
    ::chmod(dir.text().c_str(), 0755);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, WriteError::Kind::system);
    EXPECT_EQ(written.error().error.code, EACCES);
    EXPECT_EQ(written.error().file_name, "02-New.m3u");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"01-Old.m3u"});
}

TEST(NewFile, AWriteCutOffMidwayLeavesNoFile)
{
    ScratchDir dir;
    const std::string content(64 * 1024, 'x');
    // In a child, whose file size limit (which binds root too) lets only part of the content
    // through: the write fails with EFBIG once the limit is reached.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto failure = create_new_file(dir.text(), "01-Big.m3u", content);
        ::_exit(failure ? (failure->code == EFBIG ? 10 : 11) : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10) << "11: another failure than EFBIG; 12: no failure";
    EXPECT_TRUE(dir.names().empty()) << "left behind: " << (dir.names().empty() ? "" : dir.names().front());
}

TEST(NewFile, AnExistingEntryIsNeverReplaced)
{
    ScratchDir dir;
    dir.write("taken.m3u", "mine\n");
    std::filesystem::create_directory(dir.path() / "a directory");
    ::symlink("nowhere", (dir.path() / "dangling").c_str());
    for (const char* name : {"taken.m3u", "a directory", "dangling"}) {
        SCOPED_TRACE(name);
        auto failure = create_new_file(dir.text(), name, "theirs\n");
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, EEXIST);
    }
    EXPECT_EQ(dir.read("taken.m3u"), "mine\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a directory", "dangling", "taken.m3u"}));
}

}  // namespace
}  // namespace kavuno::stations
