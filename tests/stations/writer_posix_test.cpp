// A failed write leaves nothing behind: a directory that may not be written. (How a new file is
// written, whole or not at all, is tested with the platform layer's write_new_file.)

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "stations/station_writer.h"
#include "support/temp_dir.h"

namespace kavuno::stations {
namespace {

using test_support::TempDir;

TEST(NewFile, AnUnwritableDirectoryGetsNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory";
    TempDir dir{"kavuno-stations-test"};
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

}  // namespace
}  // namespace kavuno::stations
