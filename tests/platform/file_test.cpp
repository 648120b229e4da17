// Files read whole by their path, new files written whole or not at all, the descriptor that owns
// an open file, and the failures of the platform layer, which name the call that failed.

#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/directory.h"
#include "platform/handle.h"
#include "platform/system_error.h"
#include "support/temp_dir.h"

namespace kavuno::platform {
namespace {

using test_support::TempDir;

// Whether `fd` is an open descriptor of this process.
bool is_open(int fd)
{
    // fcntl with F_GETFD changes nothing and fails with EBADF when the number is not an open
    // descriptor, so just that failure counts as closed.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(Descriptor, ClosesTheDescriptorItOwnsUnlessGivenUp)
{
    // The bare number is kept for the check after the scope. Nothing may open a file between the
    // owner's end and that check, since the system hands out the lowest free number and would make
    // the closed one look open again.
    const int dropped = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(dropped, 0);
    {
        Descriptor owner(dropped);
    }
    EXPECT_FALSE(is_open(dropped));

    const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    {
        Descriptor owner(kept);
        // Two ways of giving up are tested in one scope: the move leaves `owner` with nothing to
        // close, and `release` does the same for `moved`. If either destructor still closed the
        // descriptor, the check after the scope would fail.
        Descriptor moved(std::move(owner));
        EXPECT_EQ(moved.release(), kept);
    }
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

TEST(ReadFile, ReadsAWholeFileUpToItsLimit)
{
    TempDir dir;
    const std::string large(200'000, 'x');  // more than one read takes
    struct Case {
        const char* name;
        // A function rather than a path, so that the file is made when its row runs, inside the
        // row's trace.
        std::function<std::string()> make;  // the path to read
        std::size_t limit;
        std::optional<std::string> text;  // or else the failure:
        int code = 0;
        const char* call = "";
    };
    const std::vector<Case> cases = {
        {"empty", [&] { return dir.write("empty", "").string(); }, 4, ""},
        {"at the limit", [&] { return dir.write("four", "abcd").string(); }, 4, "abcd"},
        {"over the limit", [&] { return dir.write("five", "abcde").string(); }, 4, std::nullopt, EFBIG, "read_file"},
        {"in several reads", [&] { return dir.write("large", large).string(); }, large.size(), large},
        {"over the limit after several reads", [&] { return dir.write("large", large).string(); }, 100'000,
         std::nullopt, EFBIG, "read_file"},
        {"missing", [&] { return (dir.path() / "absent").string(); }, 4, std::nullopt, ENOENT, "open"},
        {"a directory", [&] { return dir.path().string(); }, 4, std::nullopt, EISDIR, "read"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The limit itself is still allowed: with a limit of 4, "abcd" is read whole and "abcde"
        // fails with EFBIG instead of coming back cut to four bytes.
        auto read = read_file(row.make(), row.limit);
        if (row.text) {
            // The streamed message is evaluated just when the assertion fails, so `error()` is not
            // asked of a result that holds a value.
            ASSERT_TRUE(read) << with_call(read.error());
            EXPECT_EQ(*read, *row.text);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, row.code);
            EXPECT_EQ(read.error().call, row.call);
            // The expected text is built from the same call and number, which keeps the system's
            // wording out of the table.
            EXPECT_EQ(read.error().description, system_error(row.call, row.code).description);
            // The program's own limit is told as such, not as the system's failure of that number.
            EXPECT_EQ(read.error().kind, row.code == EFBIG ? Failure::limit : Failure::system);
        }
    }
}

TEST(ReadFile, AFifoIsReadAsItsWriterWritesAndHeldToTheLimitAsItGrows)
{
    // A FIFO has no size to tell beforehand: what it holds counts as it comes.
    TempDir dir;
    const auto fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The same eight bytes meet both sides of the limit: with 8 they fit exactly, with 4 they are
    // refused although no size could have warned of it.
    for (std::size_t limit : {8U, 4U}) {
        SCOPED_TRACE(limit);
        // The writer's open waits for the reader's; the writer writes everything at once and goes.
        std::thread writer([&] {
            // The SIGPIPE of a failed write goes to the thread that wrote, so blocking it in this
            // thread is enough and leaves the mask of the main thread as it was.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // a reader gone early fails the write
            int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                // The result is dropped because a write without a reader may fail here; the test
                // judges what the reader got.
                static_cast<void>(::write(fd, "abcdefgh", 8));
                ::close(fd);
            }
        });
        auto read = read_file(fifo, limit);
        // Should the read have failed before it opened the FIFO, the writer still gets its reader.
        Descriptor unblock(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // Joined before the assertions, because a failing ASSERT returns from the test and
        // destroying a thread that is still joinable ends the whole program. `unblock` is still
        // open at this point, so the writer's open cannot wait forever.
        writer.join();
        if (limit == 8) {
            ASSERT_TRUE(read) << with_call(read.error());
            EXPECT_EQ(*read, "abcdefgh");
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, EFBIG);
        }
    }
}

// The names of the entries of `directory`, sorted.
std::vector<std::string> names_in(const TempDir& directory)
{
    auto names = directory_entries(directory.text());
    // A failed listing becomes a name of its own, so the comparison in the calling test fails and
    // prints the cause.
    if (!names)
        return {"(cannot list: " + with_call(names.error()) + ")"};
    // A directory gives its entries in no fixed order, while the tests compare with a written
    // list.
    std::sort(names->begin(), names->end());
    return *names;
}

TEST(WriteNewFile, WritesTheWholeContentUnderItsNameAndNothingElse)
{
    TempDir dir;
    const std::string content = "#EXTM3U\n" + std::string(200'000, 'x');
    auto written = write_new_file(dir.text(), "01-New.m3u", content);
    ASSERT_TRUE(written) << with_call(written.error());
    // The whole directory is compared, not just the new name looked up, so a file left over from
    // the writing would show as well.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"01-New.m3u"});
    // The limit is the exact size, 200,008 bytes, so even one byte too many would make the read
    // fail.
    auto read = read_file((dir.path() / "01-New.m3u").string(), content.size());
    ASSERT_TRUE(read) << with_call(read.error());
    EXPECT_EQ(*read, content);
}

TEST(WriteNewFile, ANewFileGetsTheModeTheUmaskLeaves)
{
    TempDir dir;
    // The masks leave 0644, 0600 and 0664 of the 0666 a new file asks for. A fixed mode would fail
    // at least two of the rows.
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process, so it is put back right after the write and
        // before an assertion can leave the test.
        const mode_t old = ::umask(mask);
        // Each mask gets a name of its own, since an existing file is not replaced. The number is
        // written in decimal: 022 gives "mode-18.m3u".
        const std::string name = "mode-" + std::to_string(mask) + ".m3u";
        auto written = write_new_file(dir.text(), name, "x\n");
        ::umask(old);
        ASSERT_TRUE(written) << with_call(written.error());
        struct stat status { };
        ASSERT_EQ(::stat((dir.path() / name).c_str(), &status), 0);
        // The mask 0777 drops the file type bits that stat delivers along with the permissions.
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    }
}

TEST(WriteNewFile, AWriteCutOffMidwayLeavesNoFile)
{
    TempDir dir;
    const std::string content(64 * 1024, 'x');
    // In a child, whose file size limit (which binds root too) lets only part of the content
    // through: the write fails with EFBIG once the limit is reached.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ would end the child at the limit; ignored, it lets the write return
        // EFBIG, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child reports through its exit status, as an assertion failing there would not reach
        // the parent's test. Leaving with `_exit` also runs no destructors, so the child's copy of
        // `dir` is not destroyed while the parent still uses it.
        auto written = write_new_file(dir.text(), "01-Big.m3u", content);
        ::_exit(written ? 12 : (written.error().code == EFBIG && written.error().call == "write" ? 10 : 11));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning just when the child exited, so an end by a signal is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10) << "11: another failure than EFBIG from write; 12: no failure";
    EXPECT_EQ(names_in(dir), std::vector<std::string>{}) << "nothing is left behind";
}

TEST(WriteNewFile, AnExistingEntryIsNeverReplaced)
{
    TempDir dir;
    dir.write("taken.m3u", "mine\n");
    std::filesystem::create_directory(dir.path() / "a directory");
    // The link's target does not exist, so a check that follows links would take the name for
    // free; the entry itself is there and must count.
    ASSERT_EQ(::symlink("nowhere", (dir.path() / "dangling").c_str()), 0);
    for (const char* name : {"taken.m3u", "a directory", "dangling"}) {
        SCOPED_TRACE(name);
        auto written = write_new_file(dir.text(), name, "theirs\n");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, EEXIST);
    }
    auto kept = read_file((dir.path() / "taken.m3u").string(), 100);
    ASSERT_TRUE(kept) << with_call(kept.error());
    EXPECT_EQ(*kept, "mine\n");
    // Had the write followed the link, its text would have landed in this file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a directory", "dangling", "taken.m3u"}));
}

TEST(WriteNewFile, ANulCharacterInANameIsRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    // The lengths are given because a string made from a plain literal would end at the NUL,
    // leaving "a" as the name. The second pair puts the NUL at the end of the directory, where a
    // system call would stop reading and find the real directory.
    for (const auto& [directory, name] : {std::pair{dir.text(), std::string("a\0b.m3u", 7)},
                                          std::pair{dir.text() + std::string("\0", 1), std::string("a.m3u")}}) {
        SCOPED_TRACE(name);
        auto written = write_new_file(directory, name, "text\n");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, EINVAL);
        EXPECT_EQ(written.error().call, "write_new_file");
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
}

TEST(SystemError, AFailureNamesItsCall)
{
    TempDir dir;
    const auto file = dir.write("file", "x").string();
    struct Case {
        const char* name;
        std::function<std::optional<SystemError>()> fail;
        int code;
        const char* call;
    };
    // A generic lambda, as the calls in the table return results with different value types; it
    // reduces each to its failure, or to nothing on success.
    auto failure_of = [](const auto& result) -> std::optional<SystemError> {
        if (result)
            return std::nullopt;
        return result.error();
    };
    const std::vector<Case> cases = {
        {"opening a missing file", [&] { return failure_of(open_file(file + "-absent")); }, ENOENT, "open"},
        {"listing a missing directory",
         [&] { return failure_of(for_each_directory_entry(file + "-absent", [](std::string_view) {})); }, ENOENT,
         "opendir"},
        {"listing a file", [&] { return failure_of(for_each_directory_entry(file, [](std::string_view) {})); }, ENOTDIR,
         "opendir"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto failure = row.fail();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, row.code);
        EXPECT_EQ(failure->call, row.call);
    }
    EXPECT_EQ(with_call(system_error("kill", EPERM)), "kill: Operation not permitted");
}

}  // namespace
}  // namespace kavuno::platform
