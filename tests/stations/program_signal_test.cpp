// kavuno-stations ended by a signal at chosen moments (POSIX systems): while it writes stations,
// while the network keeps it waiting, at the question, with output nobody reads, and with a
// signal ignored by whoever started it. Whatever the moment, it dies of the signal itself, leaves
// no temporary file and no station half written, and prints no half line.

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_http_server.h"
#include "fake_station_directory.h"
#include "program_fixture.h"

namespace kavuno::stations {
namespace {

using stations_test::RunResult;
using test_support::DirectoryReply;
using test_support::FakeExchange;
using test_support::FakeHttpServer;
using test_support::FakeRequest;
using test_support::FakeStationDirectory;
using namespace std::chrono_literals;

// How long a test waits for a state it needs; only a broken program makes it wait that long.
constexpr auto state_bound = 30s;

constexpr const char* temporary_prefix = ".kavuno-new-";

// Tells of the entries created in a directory (inotify), so that a test acts the moment the
// program creates its temporary files.
class CreationWatch {
public:
    explicit CreationWatch(const std::filesystem::path& directory)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (fd_ < 0 || ::inotify_add_watch(fd_, directory.c_str(), IN_CREATE) < 0)
            throw std::runtime_error("inotify: " + std::string(std::strerror(errno)));
    }
    ~CreationWatch() { ::close(fd_); }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    /// Waits until `count` entries whose names begin with `prefix` have been created since the
    /// watch began; false when `bound` passes first.
    bool wait_for(std::string_view prefix, std::size_t count, std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (created_[std::string(prefix)] < count) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0)
                continue;
            alignas(inotify_event) char buffer[16 * 1024];
            ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? event->name : "";
                for (auto& [known, seen] : created_)
                    if (name.starts_with(known))
                        ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return true;
    }

    /// Counts the entries whose names begin with `prefix` from now on.
    void count(std::string_view prefix) { created_.emplace(prefix, 0); }

private:
    int fd_;
    std::map<std::string, std::size_t, std::less<>> created_;
};

// A server whose answers wait until the test lets them go; until then the client waits.
class HeldServer {
public:
    HeldServer()
        : server_([this](const FakeRequest&, FakeExchange& exchange) {
            {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return open_; });
            }
            exchange.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            exchange.stream(std::string(1000, '\xFF'));
        })
    {
    }
    ~HeldServer() { release(); }

    void release()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    [[nodiscard]] std::string url(std::string_view target) const { return server_.url(target); }
    [[nodiscard]] bool wait_for_requests(std::size_t count) const
    {
        return server_.wait_for_requests(count, state_bound);
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    FakeHttpServer server_;  // last: its threads use the members above
};

struct Signal {
    int number;
    const char* name;
};
constexpr Signal exit_signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

class StationsProgramSignals : public StationsProgram {
protected:
    // The stream directory holds no temporary file, and every station in it is whole: one of
    // `expected` (by the address it plays). Gives the count of stations.
    std::size_t expect_whole_stations(const std::map<std::string, std::string>& expected)
    {
        std::size_t stations = 0;
        for (const auto& name : stream_names()) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(name.starts_with(".")) << "a hidden file is left";
            const std::string text = stream(name);
            auto address_start = text.rfind('\n', text.size() - std::min<std::size_t>(text.size(), 2));
            const std::string address = address_start == std::string::npos
                ? ""
                : text.substr(address_start + 1, text.size() - address_start - 2);
            auto found = expected.find(address);
            if (found == expected.end()) {
                ADD_FAILURE() << "not a whole station: " << text;
                continue;
            }
            EXPECT_TRUE(text.starts_with("#EXTM3U\n#EXTINF:-1,") && text.ends_with("\n" + address + "\n")) << text;
            ++stations;
        }
        return stations;
    }

    void empty_streams()
    {
        for (const auto& entry : std::filesystem::directory_iterator(streams()))
            std::filesystem::remove(entry.path());
    }

    static void expect_ended_by(const RunResult& result, const Signal& signal)
    {
        EXPECT_EQ(result.signal, signal.number) << "status " << result.status << ", output:\n" << result.out;
        // Whatever was printed ends with its line.
        EXPECT_TRUE(result.out.empty() || result.out.ends_with("\n")) << result.out;
        EXPECT_EQ(result.err, "");
    }
};

// Many stations, so that the program is still writing when the test acts.
constexpr std::size_t many = 200;

std::string station_address(std::size_t i)
{
    return "http://station" + std::to_string(i) + ".example/live";
}

std::map<std::string, std::string> many_addresses()
{
    std::map<std::string, std::string> addresses;
    for (std::size_t i = 1; i <= many; ++i)
        addresses[station_address(i)] = "Station " + std::to_string(i);
    return addresses;
}

TEST_F(StationsProgramSignals, ASignalWhileStationsAreWrittenLeavesOnlyWholeStations)
{
    std::string playlist_text = "#EXTM3U\n";
    std::string reply = "[";
    for (std::size_t i = 1; i <= many; ++i) {
        playlist_text += "#EXTINF:-1,Station " + std::to_string(i) + "\n" + station_address(i) + "\n";
        reply += std::string(i > 1 ? "," : "") + R"({"name":"Station )" + std::to_string(i) + R"(","url":")" +
            station_address(i) + R"("})";
    }
    reply += "]";
    const auto list = root().write("list.m3u", playlist_text);
    FakeStationDirectory directory(DirectoryReply{200, reply});
    struct Command {
        const char* name;
        std::vector<std::string> args;
    };
    const Command commands[] = {
        {"import", {"import", list.string()}},
        {"search --add",
         {"search", "--server", directory.url(), "--limit", "1000", "--add", "1-" + std::to_string(many)}},
    };
    // The moments: the creation of this temporary file, the first and later ones, different for
    // each signal so that the writes are cut at many points.
    const std::size_t moments[] = {1, 2, 3, 5, 8, 13, 21, 34};
    std::size_t run = 0;
    for (const auto& command : commands) {
        for (const auto& signal : exit_signals) {
            for (std::size_t moment : moments) {
                const std::size_t nth = moment + run++ % 3;  // a little further each time
                SCOPED_TRACE(std::string(command.name) + ", " + signal.name + " at temporary file " +
                             std::to_string(nth));
                empty_streams();
                CreationWatch watch(streams());
                watch.count(temporary_prefix);
                auto program = start(command.args);
                ASSERT_TRUE(watch.wait_for(temporary_prefix, nth, state_bound));
                program->send(signal.number);
                RunResult result = program->finish();
                expect_ended_by(result, signal);
                const std::size_t written = expect_whole_stations(many_addresses());
                EXPECT_GE(written, nth - 1);
                EXPECT_LT(written, many);
            }
        }
    }
}

TEST_F(StationsProgramSignals, ASignalDuringAddLeavesNoTemporaryFile)
{
    const std::map<std::string, std::string> expected = {{"http://jazz.example/live", "Jazz"}};
    for (const auto& signal : exit_signals) {
        // As the temporary file appears, and at once after the start, before anything is written.
        for (bool at_creation : {true, false}) {
            SCOPED_TRACE(std::string(signal.name) + (at_creation ? " as the file is made" : " at the start"));
            empty_streams();
            CreationWatch watch(streams());
            watch.count(temporary_prefix);
            auto program = start({"add", "Jazz", "http://jazz.example/live"});
            if (at_creation) {
                ASSERT_TRUE(watch.wait_for(temporary_prefix, 1, state_bound));
            }
            program->send(signal.number);
            RunResult result = program->finish();
            // An add whose file was named before the signal came ends well.
            if (result.signal == 0 && at_creation) {
                EXPECT_EQ(result.status, 0) << result.out;
                EXPECT_EQ(expect_whole_stations(expected), 1U);
                continue;
            }
            expect_ended_by(result, signal);
            EXPECT_LE(expect_whole_stations(expected), 1U);
        }
    }
}

TEST_F(StationsProgramSignals, ASignalWhileTheNetworkWaitsEndsTheProgramAtOnce)
{
    HeldServer server;
    FakeStationDirectory directory(DirectoryReply{200, "", "application/json", true});
    std::size_t asked = 0;
    for (const auto& signal : exit_signals) {
        struct Case {
            std::string name;
            std::vector<std::string> args;
            std::function<bool()> waiting;  ///< whether the program's request has come
        };
        const std::size_t searches = directory.requests().size();
        const Case cases[] = {
            {"import", {"import", server.url("/list.m3u")}, [&] { return server.wait_for_requests(asked + 1); }},
            {"search --add",
             {"search", "--server", directory.url(), "--add", "1"},
             [&] { return directory.wait_for_requests(searches + 1, state_bound); }},
            {"check", {"check"}, [&] { return server.wait_for_requests(asked + 1); }},
        };
        root().write("program/streams/01-Held.m3u", playlist("Held", server.url("/held")));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + ", " + signal.name);
            auto program = start(c.args);
            ASSERT_TRUE(c.waiting());
            if (c.name != "search --add")
                ++asked;
            program->send(signal.number);
            RunResult result = program->finish();
            expect_ended_by(result, signal);
            EXPECT_EQ(stream_names(), std::vector<std::string>{"01-Held.m3u"});
        }
    }
}

// On a terminal the program leaves no half line: a progress line or a question ends its line.
TEST_F(StationsProgramSignals, ASignalOnATerminalFinishesTheLineShown)
{
    HeldServer held;
    FakeHttpServer live([](const FakeRequest&, FakeExchange& exchange) {
        exchange.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        exchange.stream(std::string(1000, '\xFF'));
    });
    root().write("program/streams/01-Live.m3u", playlist("Live", live.url("/live")));
    root().write("program/streams/02-Held.m3u", playlist("Held", held.url("/held")));
    FakeStationDirectory directory(
        DirectoryReply{200, R"([{"name":"First","url":"http://first.example/","votes":1}])"});
    const std::string progress = "Checked 1 of 2...";
    const std::string question = "Stations to add (such as 1 3 5-7; Enter for none): ";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string shown;  ///< waited for before the signal
        std::string ending;  ///< what the output ends with
    };
    const Case cases[] = {
        {"the progress line", {"check"}, progress, progress + "\r\n"},
        {"the question", {"search", "--server", directory.url()}, question, question + "\r\n"},
    };
    for (const auto& signal : exit_signals) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + ", " + signal.name);
            stations_test::ChildSetup setup;
            setup.terminal_columns = 80;
            auto program = start(c.args, {"LC_ALL=C.UTF-8"}, setup);
            ASSERT_TRUE(program->wait_for_output(c.shown, state_bound)) << program->out();
            program->send(signal.number);
            RunResult result = program->finish();
            EXPECT_EQ(result.signal, signal.number) << result.out;
            EXPECT_TRUE(result.out.ends_with(c.ending)) << result.out;
        }
    }
}

TEST_F(StationsProgramSignals, ASignalIgnoredAtTheStartStaysIgnored)
{
    for (const auto& signal : exit_signals) {
        SCOPED_TRACE(signal.name);
        HeldServer server;
        root().write("program/streams/01-Live.m3u", playlist("Live", server.url("/live")));
        stations_test::ChildSetup setup;
        setup.ignored_signals.push_back(signal.number);
        auto program = start({"check"}, {}, setup);
        ASSERT_TRUE(server.wait_for_requests(1));
        // An ignored signal is dropped as it is sent: the check goes on to its end.
        program->send(signal.number);
        server.release();
        RunResult result = program->finish();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "Stations to check: 1\n1  Live  alive  audio/mpeg\nStations that answer: 1 of 1\n");
    }
}

TEST_F(StationsProgramSignals, OutputNobodyReadsEndsTheProgramQuietly)
{
    // A table longer than a pipe holds, so that the program still writes when its reader leaves.
    std::string reply = "[";
    for (std::size_t i = 1; i <= 4000; ++i)
        reply += std::string(i > 1 ? "," : "") + R"({"name":"Station )" + std::to_string(i) +
            R"(","url":"http://s.example/","votes":1})";
    reply += "]";
    FakeStationDirectory directory(DirectoryReply{200, reply});
    auto program = start({"search", "--server", directory.url(), "--limit", "1000"});
    ASSERT_TRUE(program->wait_for_output("  # Name", state_bound));
    program->close_output();
    RunResult result = program->finish();
    EXPECT_EQ(result.signal, SIGPIPE) << "status " << result.status;
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace kavuno::stations
