// The ending on exit signals for the companion (platform/ending.h), in a child process each: what
// a signal removes and writes, how a hold keeps it waiting, and that an ignored signal stays so.

#include "platform/ending.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kavuno::platform {
namespace {

struct Ended {
    int signal = 0;  ///< the signal that ended the child, 0 when it exited
    int status = -1;  ///< its exit status, when it exited
    std::string out;  ///< what it wrote to standard output
};

// Runs `body` in a child whose standard output is a pipe, and tells how the child ended.
template <class Body>
Ended in_child(Body body)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork");
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        body();
        ::_exit(0);
    }
    ::close(out[1]);
    Ended ended;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            ended.out.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

void say(const char* text)
{
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, text, std::char_traits<char>::length(text));
}

class Ending : public ::testing::Test {
protected:
    void SetUp() override
    {
        file_ = std::filesystem::temp_directory_path() /
            (".kavuno-ending-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::ofstream(file_) << "station\n";
    }
    void TearDown() override { std::filesystem::remove(file_); }

    std::filesystem::path file_;
};

TEST_F(Ending, ASignalRemovesTheMarkedFileWritesTheTextAndEndsTheProgramAsItsOwn)
{
    for (int signum : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signum);
        std::ofstream(file_) << "station\n";
        const std::string path = file_.string();
        Ended ended = in_child([&] {
            if (!end_at_exit_signals())
                ::_exit(2);
            set_ending_text("\r    \r");
            {
                EndingHold hold;
                mark_temporary_file(path);
            }
            ::raise(signum);
            say("went on");
        });
        EXPECT_EQ(ended.signal, signum);
        EXPECT_EQ(ended.out, "\r    \r");
        EXPECT_FALSE(std::filesystem::exists(file_));
    }
}

TEST_F(Ending, ASignalInAHoldWaitsForItsEnd)
{
    struct Case {
        const char* name;
        bool cleared_in_hold;  ///< the file was given its name: the mark ends within the hold
        bool file_stays;
    };
    const Case cases[] = {{"while the file is made", false, false}, {"while the file is named", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file_) << "station\n";
        const std::string path = file_.string();
        Ended ended = in_child([&] {
            if (!end_at_exit_signals())
                ::_exit(2);
            {
                EndingHold hold;
                mark_temporary_file(path);
                ::raise(SIGTERM);
                {
                    EndingHold inner;  // holds nest: the end waits for the outer one
                    say("held ");
                }
                say("still ");
                if (c.cleared_in_hold)
                    clear_temporary_file();
            }
            say("went on");
        });
        EXPECT_EQ(ended.signal, SIGTERM);
        EXPECT_EQ(ended.out, "held still ");
        EXPECT_EQ(std::filesystem::exists(file_), c.file_stays);
    }
}

TEST_F(Ending, ASignalIgnoredBeforeStaysIgnored)
{
    const std::string path = file_.string();
    Ended ended = in_child([&] {
        ::signal(SIGHUP, SIG_IGN);
        if (!end_at_exit_signals())
            ::_exit(2);
        {
            EndingHold hold;
            mark_temporary_file(path);
        }
        ::raise(SIGHUP);
        say("went on");
        ::_exit(0);
    });
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.out, "went on");
    EXPECT_TRUE(std::filesystem::exists(file_));
}

}  // namespace
}  // namespace kavuno::platform
