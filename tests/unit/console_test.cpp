#include "platform/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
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

}  // namespace
}  // namespace kavuno::platform
