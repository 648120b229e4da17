// Files read whole by their path, the descriptor that owns an open file, and the failures of the
// platform layer, which name the call that failed.

#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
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
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(Descriptor, ClosesTheDescriptorItOwnsUnlessGivenUp)
{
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
        auto read = read_file(row.make(), row.limit);
        if (row.text) {
            ASSERT_TRUE(read) << with_call(read.error());
            EXPECT_EQ(*read, *row.text);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, row.code);
            EXPECT_EQ(read.error().call, row.call);
            EXPECT_EQ(read.error().description, system_error(row.call, row.code).description);
        }
    }
}

TEST(ReadFile, AFifoIsReadAsItsWriterWritesAndHeldToTheLimitAsItGrows)
{
    // A FIFO has no size to tell beforehand: what it holds counts as it comes.
    TempDir dir;
    const auto fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (std::size_t limit : {8U, 4U}) {
        SCOPED_TRACE(limit);
        // The writer's open waits for the reader's; the writer writes everything at once and goes.
        std::thread writer([&] {
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // a reader gone early fails the write
            int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                static_cast<void>(::write(fd, "abcdefgh", 8));
                ::close(fd);
            }
        });
        auto read = read_file(fifo, limit);
        // Should the read have failed before it opened the FIFO, the writer still gets its reader.
        Descriptor unblock(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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
