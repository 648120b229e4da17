#include "platform/console.h"
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace kavuno::platform {
namespace {

extern "C" void ignore_signal(int) { }

// Puts a pipe in the place of standard output for the life of the object.
class CapturedOutput {
public:
    CapturedOutput()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        // A small pipe: writes of any size are taken in small pieces.
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        read_end_ = ends[0];
    }
    ~CapturedOutput()
    {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        close_read_end();
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    [[nodiscard]] int read_end() const { return read_end_; }
    void close_read_end()
    {
        if (read_end_ >= 0)
            ::close(read_end_);
        read_end_ = -1;
    }

private:
    int saved_ = -1;
    int read_end_ = -1;
};

TEST(Output, WritesInterruptedBySignalsOrCutShortLoseNothing)
{
    // A handler installed without restart, as the exit signals are: each signal makes a blocked
    // write return early, with part of the text written or none.
    struct sigaction action { };
    action.sa_handler = ignore_signal;
    ::sigaction(SIGUSR1, &action, nullptr);

    std::string text;
    for (int i = 0; text.size() < 512 * 1024; ++i)
        text += "line " + std::to_string(i) + "\n";
    CapturedOutput output;
    bool flushed = false;
    std::thread writer([&] {
        write_out(text);
        flushed = flush_out();
    });

    std::string received;
    char buffer[1000];
    while (received.size() < text.size()) {
        pollfd watched{output.read_end(), POLLIN, 0};
        if (::poll(&watched, 1, 10000) <= 0)
            break;  // nothing more within the bound: text was lost
        ssize_t got = ::read(output.read_end(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(got));
        ::pthread_kill(writer.native_handle(), SIGUSR1);
    }
    writer.join();
    EXPECT_TRUE(flushed);
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text) << "the text arrived changed";
}

TEST(Output, OutputThatNobodyReadsFailsAndStaysFailed)
{
    std::signal(SIGPIPE, SIG_IGN);
    CapturedOutput output;
    output.close_read_end();
    write_out("lost\n");
    EXPECT_FALSE(flush_out());
    write_out("still lost\n");
    EXPECT_FALSE(flush_out());
}

// Puts a pipe in the place of standard input for the life of the object.
class FedInput {
public:
    FedInput()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        write_end_ = ends[1];
    }
    ~FedInput()
    {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        close();
    }
    FedInput(const FedInput&) = delete;
    FedInput& operator=(const FedInput&) = delete;

    void feed(std::string_view bytes) const
    {
        ASSERT_EQ(::write(write_end_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close()
    {
        if (write_end_ >= 0)
            ::close(write_end_);
        write_end_ = -1;
    }

private:
    int saved_ = -1;
    int write_end_ = -1;
};

TEST(LineReader, GivesLinesAsTheyComeAndALastOneWithoutALineFeed)
{
    FedInput input;
    LineReader reader;
    std::string line;
    input.feed("one\ntw");
    ASSERT_EQ(reader.read_line(line, nullptr), ReadResult::line);
    EXPECT_EQ(line, "one");
    // The rest of a line comes later, from another thread, while the reader waits.
    std::thread writer([&] {
        input.feed("o\r\n\nthree");
        input.close();
    });
    ASSERT_EQ(reader.read_line(line, nullptr), ReadResult::line);
    writer.join();
    EXPECT_EQ(line, "two\r");  // only the line feed ends a line
    ASSERT_EQ(reader.read_line(line, nullptr), ReadResult::line);
    EXPECT_EQ(line, "");
    ASSERT_EQ(reader.read_line(line, nullptr), ReadResult::line);
    EXPECT_EQ(line, "three");
    EXPECT_EQ(reader.read_line(line, nullptr), ReadResult::end);
    EXPECT_EQ(reader.read_line(line, nullptr), ReadResult::end);
}

TEST(LineReader, AnExitSignalWakesTheWaitAndNoInputIsLost)
{
    auto installed = ExitSignals::install();
    ASSERT_TRUE(installed) << installed.error().description;
    auto& signals = **installed;
    FedInput input;
    LineReader reader;
    std::string line;
    input.feed("first\nsec");
    ASSERT_EQ(reader.read_line(line, &signals), ReadResult::line);
    std::raise(SIGTERM);
    EXPECT_EQ(reader.read_line(line, &signals), ReadResult::interrupted);
    EXPECT_EQ(signals.take(), SIGTERM);
    input.feed("ond\n");
    ASSERT_EQ(reader.read_line(line, &signals), ReadResult::line);
    EXPECT_EQ(line, "second");
}

TEST(LineReader, OutputThatBreaksWhileItWaitsIsTold)
{
    auto installed = ExitSignals::install();
    ASSERT_TRUE(installed) << installed.error().description;
    auto& signals = **installed;
    FedInput input;  // open, and nothing in it: the reader waits
    CapturedOutput output;
    std::thread closer([&] { output.close_read_end(); });
    LineReader reader;
    std::string line;
    EXPECT_EQ(reader.read_line(line, &signals), ReadResult::output_closed);
    closer.join();
}

}  // namespace
}  // namespace kavuno::platform
