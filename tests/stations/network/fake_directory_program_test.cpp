// The fake_station_directory helper program, as the companion's own tests run it: it tells its
// port through the port file, serves the replies of its directory, logs each request and ends
// on SIGTERM.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "stations/network.h"

// POSIX leaves this declaration to the program; start() passes it on, so the helper inherits the
// environment of the test.
extern char** environ;

namespace kavuno::stations {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary and closes at the end of its statement, so the content is written out
// before the helper is started.
void write_file(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// A test first writes its replies below dir_, then calls start(), and may use url_ only after
// that.
class FakeDirectoryProgram : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so it needs a buffer it may change.
        std::string pattern = (fs::temp_directory_path() / "kavuno-stations-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override
    {
        // The check matters because kill with -1 would signal every process the user may signal.
        // Waiting after the kill reaps the helper before its directory is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void start()
    {
        std::string program = FAKE_STATION_DIRECTORY;
        std::string port_file = (dir_ / "port").string();
        std::string replies = (dir_ / "replies").string();
        std::string log = (dir_ / "requests.log").string();
        char* argv[] = {program.data(), port_file.data(), replies.data(), log.data(), nullptr};
        // posix_spawn returns the error number itself instead of setting errno.
        ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
        // The port file appears complete once the server listens.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(dir_ / "port")) {
            int status = 0;
            // With WNOHANG, 0 means the helper still runs. One that has ended fails the test at
            // once instead of after 30s.
            ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "the helper ended early";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no port file";
            std::this_thread::sleep_for(10ms);
        }
        url_ = "http://127.0.0.1:" + std::to_string(std::stoi(read_file(dir_ / "port")));
    }

    fs::path dir_;
    pid_t pid_ = -1;
    std::string url_;
};

TEST_F(FakeDirectoryProgram, ServesItsRepliesAndLogsTheRequests)
{
    // The path below replies is the path of the request; a neighbour ending in .status sets the
    // status of its answer.
    write_file(dir_ / "replies/json/stations/search", R"([{"name": "Jazz FM", "url": "http://jazz.example/"}])");
    write_file(dir_ / "replies/json/stations/broken", "oops");
    write_file(dir_ / "replies/json/stations/broken.status", "500\n");
    // A fatal failure inside start() only leaves start(); this stops the test as well.
    ASSERT_NO_FATAL_FAILURE(start());

    HttpOptions options;
    options.user_agent = "KaVuNo/test";
    // Only the name is set. The log below shows the default limit of 20 and no tag, countrycode or
    // codec.
    SearchQuery query;
    query.name = "jazz";
    auto stations = search(query, {url_}, options);
    ASSERT_TRUE(stations.has_value()) << stations.error().detail;
    ASSERT_EQ(stations->size(), 1U);
    EXPECT_EQ(stations->front().name, "Jazz FM");

    auto broken = http_get(url_ + "/json/stations/broken", options, 1000);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, NetFailure::http_status);
    EXPECT_EQ(broken.error().status, 500);
    // No reply was written for this path, so the helper answers 404.
    auto missing = http_get(url_ + "/json/countries", options, 1000);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().status, 404);

    // Each line is written before its answer is sent.
    EXPECT_EQ(read_file(dir_ / "requests.log"),
              "/json/stations/search?name=jazz&limit=20&hidebroken=true&order=votes&reverse=true\n"
              "/json/stations/broken\n"
              "/json/countries\n");

    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
    // Already reaped, so TearDown must not signal this number, which the system may give to
    // another process.
    pid_ = -1;
    // WIFEXITED is false for a process killed by the signal, so the helper has to handle SIGTERM
    // and exit with 0 itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace kavuno::stations
