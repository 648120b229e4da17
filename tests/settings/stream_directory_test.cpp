// Making sure the stream directory exists: the warning, creation with parents, the fallback to the
// program directory's "streams" when creation is refused, and the system's reason for any other
// failure.

#include "settings/stream_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"
#include "unprivileged.h"

namespace kavuno::settings {
namespace {

namespace fs = std::filesystem;
using kavuno::test_support::TempDir;

std::string warning(const fs::path& path)
{
    return "Warning: Directory " + path.string() + " does not exist. Creating it...";
}

std::string refusal(const fs::path& path)
{
    return "Error: Cannot create directory " + path.string() + ". Using script directory instead.";
}

std::string failure(const fs::path& path, const std::string& reason)
{
    return "Error: Cannot create directory " + path.string() + ": " + reason;
}

TEST(EnsureStreamDirectory, CreatesWhatIsMissingAndGivesTheReasonOfOtherFailures)
{
    TempDir dir;
    const fs::path program = dir.path() / "program";
    fs::create_directories(program);
    dir.write("a-file", "x");
    // No file system takes a name longer than 255 bytes (a full disk or a read-only file system
    // fails the same way, with another reason).
    const fs::path too_long = dir.path() / "radio" / std::string(300, 'n');
    struct Case {
        const char* name;
        fs::path directory;
        std::vector<std::string> messages;
        bool exists_after;
    };
    const std::vector<Case> cases = {
        {"an existing directory", program, {}, true},
        {"an existing directory through a trailing slash", dir.path() / "program/", {}, true},
        {"missing", dir.path() / "new", {warning(dir.path() / "new")}, true},
        {"missing with its parents", dir.path() / "a/b/c", {warning(dir.path() / "a/b/c")}, true},
        {"a file in the way",
         dir.path() / "a-file",
         {warning(dir.path() / "a-file"), failure(dir.path() / "a-file", "Not a directory")},
         false},
        {"a file in place of a parent",
         dir.path() / "a-file/sub",
         {warning(dir.path() / "a-file/sub"), failure(dir.path() / "a-file/sub", "Not a directory")},
         false},
        {"a name too long", too_long, {warning(too_long), failure(too_long, "File name too long")}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> printed;
        fs::path directory = row.directory;
        ensure_stream_directory(directory, program, [&](const std::string& text) { printed.push_back(text); });
        EXPECT_EQ(printed, row.messages);
        EXPECT_EQ(directory, row.directory) << "only a refusal replaces the directory";
        std::error_code ignored;  // a name too long cannot even be looked at
        EXPECT_EQ(fs::is_directory(row.directory, ignored), row.exists_after);
    }
    EXPECT_FALSE(fs::exists(program / "streams")) << "no fallback without a refusal";
}

TEST(EnsureStreamDirectory, RefusalFallsBackToTheProgramsStreams)
{
    TempDir dir;
    // The unprivileged user may look into everything here, write into "program" and "open",
    // and write into nothing else.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const auto all = fs::perms::all;
    fs::create_directories(dir.path() / "program");
    fs::permissions(dir.path() / "program", all);
    fs::create_directories(dir.path() / "locked");
    const fs::path wanted = dir.path() / "locked" / "radio" / "streams";

    struct Case {
        const char* name;
        fs::path program;
        std::function<void()> prepare;
        bool fallback_exists_after;
        std::string fallback_failure;  // the reason the fallback could not be created, if any
    };
    const std::vector<Case> cases = {
        {"the fallback is created", dir.path() / "program", [] {}, true, ""},
        {"an existing fallback is fine", dir.path() / "program",
         [&] { fs::create_directories(dir.path() / "program" / "streams"); }, true, ""},
        {"the fallback's parent is not created", dir.path() / "gone", [] {}, false, "No such file or directory"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path() / "program" / "streams");
        row.prepare();
        // Read and search only, for everyone: the owner is refused too unless it is root.
        fs::permissions(dir.path() / "locked",
                        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
        std::string outcome = kavuno::test_support::run_unprivileged([&] {
            std::string printed;
            fs::path directory = wanted;
            ensure_stream_directory(directory, row.program, [&](const std::string& text) { printed += text + "\n"; });
            return printed + "directory " + directory.string();
        });
        fs::permissions(dir.path() / "locked", fs::perms::owner_all);
        const fs::path fallback = row.program / "streams";
        const std::string fallback_failure =
            row.fallback_failure.empty() ? "" : failure(fallback, row.fallback_failure) + "\n";
        EXPECT_EQ(outcome,
                  warning(wanted) + "\n" + refusal(wanted) + "\n" + fallback_failure + "directory " +
                      fallback.string());
        EXPECT_EQ(fs::is_directory(row.program / "streams"), row.fallback_exists_after);
        EXPECT_FALSE(fs::exists(dir.path() / "locked" / "radio"));
        EXPECT_FALSE(fs::exists(dir.path() / "gone"));
    }
}

TEST(DirectoryProblem, NoneForADirectoryAndTheReasonOtherwise)
{
    TempDir dir;
    fs::create_directories(dir.path() / "radio");
    dir.write("a-file", "x");
    struct Case {
        const char* name;
        fs::path path;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {"a directory", dir.path() / "radio", std::nullopt},
        {"nothing there", dir.path() / "missing", ""},
        {"nothing there, nor its parent", dir.path() / "missing/sub", ""},
        {"a file in the way", dir.path() / "a-file", "Not a directory"},
        {"a file in place of a parent", dir.path() / "a-file/sub", "Not a directory"},
        {"a name too long", dir.path() / std::string(300, 'n'), "File name too long"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(directory_problem(row.path), row.problem);
    }
    // A directory that may not be searched hides what is in it. (Everyone may search the one
    // above it; "locked" only its owner may read, and not search.)
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(dir.path() / "locked" / "streams");
    fs::permissions(dir.path() / "locked", fs::perms::owner_read);
    std::string outcome = kavuno::test_support::run_unprivileged(
        [&] { return directory_problem(dir.path() / "locked" / "streams").value_or("(none)"); });
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    EXPECT_EQ(outcome, "Permission denied");
}

}  // namespace
}  // namespace kavuno::settings
