// The tests' temporary directory: made fresh, emptied and removed with its owner, and a directory
// that cannot be made reported with its reason at once rather than tried again for ever.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

namespace kavuno::test_support {
namespace {

/// TMPDIR set for a while, and put back as it was.
class TmpdirSetting {
public:
    explicit TmpdirSetting(const std::string& value)
    {
        // The old value is copied into a string before setenv runs, because a later change of the
        // environment may invalidate the pointer that getenv gave.
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~TmpdirSetting()
    {
        // An empty optional means that TMPDIR was not set at all, which differs from being set to
        // an empty string, so the variable is removed again.
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // A copy would put the variable back a second time, perhaps over a newer setting.
    TmpdirSetting(const TmpdirSetting&) = delete;
    TmpdirSetting& operator=(const TmpdirSetting&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(TempDir, IsFreshHoldsFilesAndGoesWithEverythingInIt)
{
    // Declared outside the block so that the path outlives both directories and can be checked
    // once their destructors have run.
    std::filesystem::path made;
    {
        TempDir first("kavuno-support-test");
        TempDir second("kavuno-support-test");
        made = first.path();
        EXPECT_TRUE(std::filesystem::is_directory(first.path()));
        EXPECT_NE(first.path(), second.path());
        EXPECT_TRUE(first.path().filename().string().starts_with("kavuno-support-test-")) << first.path();
        EXPECT_EQ(first.names(), std::vector<std::string>{});
        first.write("b", "two\n");
        // The line end must come back as CR LF, which relies on write and read both opening the
        // file in binary mode.
        first.write("a \xc3\xa4", "one\r\n");
        // write makes no parent directories, so "c" has to be there before "c/d" is written.
        std::filesystem::create_directory(first.path() / "c");
        first.write("c/d", "inside");
        EXPECT_EQ(first.read("a \xc3\xa4"), "one\r\n");
        EXPECT_EQ(first.read("c/d"), "inside");
        // The listing is one level deep, so "c" appears but "d" does not.
        EXPECT_EQ(first.names(), (std::vector<std::string>{"a \xc3\xa4", "b", "c"}));
        EXPECT_EQ(second.names(), std::vector<std::string>{});
    }
    EXPECT_FALSE(std::filesystem::exists(made)) << made;
}

TEST(TempDir, FailsAtOnceWithTheReasonWhereNoDirectoryCanBeMade)
{
    // Made before TMPDIR is changed, since it needs a usable temporary directory itself.
    TempDir scratch;
    const std::string file = scratch.write("a-file", "").string();
    const std::string missing = (scratch.path() / "missing").string();
    struct Row {
        const char* label;
        std::string tmpdir;
        bool names_the_directory;  // the standard library's own check of TMPDIR names none
    };
    const Row rows[] = {
        {"a directory that refuses new entries", "/proc", true},
        {"a file", file, false},
        {"a directory that does not exist", missing, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TmpdirSetting tmpdir(row.tmpdir);
        try {
            TempDir dir("kavuno-support-test");
            ADD_FAILURE() << "made " << dir.path();
        } catch (const std::system_error& error) {
            const std::string what = error.what();
            EXPECT_TRUE(error.code()) << what;
            EXPECT_NE(what.find(error.code().message()), std::string::npos) << what;
            // /proc passes as a directory, so the failure comes from create_directory and the
            // message holds the full path tried. Its last six characters are random, so the search
            // stops at the dash.
            if (row.names_the_directory) {
                EXPECT_NE(what.find(row.tmpdir + "/kavuno-support-test-"), std::string::npos) << what;
            }
        }
    }
}

}  // namespace
}  // namespace kavuno::test_support
