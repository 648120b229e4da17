// End-to-end: the real program starts, switches and stops the real mpv, directly or through a
// wrapper script, and mpv fetches its streams from a small HTTP server of the test's own on the
// loopback interface.
// mpv runs with a configuration of the test's own: no audio hardware (ao=null) and a control
// socket through which the test asks it what it is playing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "http_file_server.h"
#include "proc_files.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
using kavuno::test_support::HttpFileServer;
using kavuno::test_support::make_wav;

// Every wait in this test is for an event; this only bounds how long a broken program can hang it.
constexpr std::chrono::milliseconds patience = 15s;

Deadline soon()
{
    return Clock::now() + patience;
}

std::optional<fs::path> find_on_path(std::string_view name)
{
    const char* search = std::getenv("PATH");
    std::istringstream dirs(search != nullptr ? search : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    std::vector<std::string> argv;
};

// None when the process has gone, before or while it is read.
std::optional<ProcessInfo> read_process(pid_t pid)
{
    auto stat = proc_stat(pid);
    if (!stat)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.state = stat->state;
    info.parent = stat->parent;
    std::string raw = read_proc_file(pid, "cmdline").value_or("");
    std::size_t start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        info.argv.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return info;
}

std::vector<ProcessInfo> all_processes()
{
    std::vector<ProcessInfo> processes;
    for (pid_t pid : all_pids())
        if (auto info = read_process(pid))
            processes.push_back(std::move(*info));
    return processes;
}

// A live (not yet ended) child of `parent` whose last argument is `url`.
std::optional<ProcessInfo> find_player(pid_t parent, const std::string& url)
{
    for (auto& process : all_processes())
        if (process.parent == parent && process.state != 'Z' && !process.argv.empty() && process.argv.back() == url)
            return process;
    return std::nullopt;
}

std::optional<ProcessInfo> wait_for_player(pid_t parent, const std::string& url, Deadline deadline)
{
    for (;;) {
        if (auto found = find_player(parent, url))
            return found;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::string describe_children(pid_t parent)
{
    std::string text;
    for (const auto& process : all_processes()) {
        if (process.parent != parent)
            continue;
        text += "\n  " + std::to_string(process.pid) + " [" + process.state + "]";
        for (const auto& arg : process.argv)
            text += " " + arg;
    }
    return text.empty() ? " none" : text;
}

// The processes below `ancestor` (children, their children, ...) as /proc shows them now.
std::vector<ProcessInfo> processes_below(pid_t ancestor)
{
    const auto processes = all_processes();
    std::vector<ProcessInfo> below;
    std::vector<pid_t> parents{ancestor};
    for (std::size_t next = 0; next < parents.size(); ++next) {
        for (const auto& process : processes) {
            if (process.parent == parents[next]) {
                parents.push_back(process.pid);
                below.push_back(process);
            }
        }
    }
    return below;
}

std::string describe(const std::vector<ProcessInfo>& processes)
{
    std::string text;
    for (const auto& process : processes) {
        text += "\n  " + std::to_string(process.pid) + " (parent " + std::to_string(process.parent) + ") [" +
            process.state + "]";
        for (const auto& arg : process.argv)
            text += " " + arg;
    }
    return text.empty() ? " none" : text;
}

// A live mpv on `url` anywhere below `ancestor`, however many processes lie between them.
std::optional<ProcessInfo> find_mpv_below(pid_t ancestor, const std::string& url)
{
    for (auto& process : processes_below(ancestor))
        if (process.state != 'Z' && process.argv.size() >= 2 && process.argv.front() == "mpv" &&
            process.argv.back() == url)
            return process;
    return std::nullopt;
}

std::optional<ProcessInfo> wait_for_mpv_below(pid_t ancestor, const std::string& url, Deadline deadline)
{
    for (;;) {
        if (auto found = find_mpv_below(ancestor, url))
            return found;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::string executable_name(pid_t pid)
{
    std::error_code error;
    return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error).filename().string();
}

std::string joined(const std::vector<std::string>& strings)
{
    std::string text;
    for (const auto& item : strings)
        text += (text.empty() ? "" : "\n") + item;
    return text;
}

// Asks the mpv listening on `socket_path` for a property and returns its reply line, or none when
// no player answers there.
std::optional<std::string> mpv_property(const fs::path& socket_path, std::string_view name)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = socket_path.string();
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    path.copy(address.sun_path, path.size());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    std::string request = R"({"command":["get_property",")" + std::string(name) + "\"],\"request_id\":7}\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::nullopt;
    // The player may send event lines before the reply.
    std::string received;
    auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        for (std::size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = received.substr(start, end - start);
            if (line.find(R"("request_id":7)") != std::string::npos)
                return line;
        }
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) < 0 && errno != EINTR)
            return std::nullopt;
        char buffer[4096];
        ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0)
            return std::nullopt;
        if (got > 0)
            received.append(buffer, static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

// Succeeds once the mpv behind `socket_path` has opened `url` and is actually playing it.
::testing::AssertionResult plays(const fs::path& socket_path, const std::string& url, Deadline deadline)
{
    const std::string wanted_path = R"("data":")" + url + R"(","request_id":7,"error":"success")";
    const std::string running = R"("data":false,"request_id":7,"error":"success")";
    std::string last = "no answer";
    for (;;) {
        auto path = mpv_property(socket_path, "path");
        auto idle = mpv_property(socket_path, "core-idle");
        if (path && idle && path->find(wanted_path) != std::string::npos && idle->find(running) != std::string::npos)
            return ::testing::AssertionSuccess();
        last = "path: " + path.value_or("no answer") + "; core-idle: " + idle.value_or("no answer");
        if (Clock::now() >= deadline)
            return ::testing::AssertionFailure() << "mpv does not play " << url << " (" << last << ")";
        std::this_thread::sleep_for(20ms);
    }
}

// Kills, by pid, any player of this test's streams that outlived the test, so a failing run
// leaves nothing behind.
class LeftoverPlayerGuard {
public:
    explicit LeftoverPlayerGuard(std::string marker)
        : marker_(std::move(marker))
    {
    }
    ~LeftoverPlayerGuard()
    {
        for (const auto& process : leftovers())
            kill(process.pid, SIGKILL);
    }
    LeftoverPlayerGuard(const LeftoverPlayerGuard&) = delete;
    LeftoverPlayerGuard& operator=(const LeftoverPlayerGuard&) = delete;

    /// Live processes that have one of this test's stream addresses among their arguments.
    [[nodiscard]] std::vector<ProcessInfo> leftovers() const
    {
        std::vector<ProcessInfo> found;
        for (auto& process : all_processes()) {
            bool ours = false;
            for (const auto& arg : process.argv)
                ours = ours || arg.starts_with(marker_);
            if (ours && process.state != 'Z')
                found.push_back(std::move(process));
        }
        return found;
    }

    /// Waits until there are no leftovers; those still running at `deadline`.
    [[nodiscard]] std::vector<ProcessInfo> wait_until_none(Deadline deadline) const
    {
        for (;;) {
            auto found = leftovers();
            if (found.empty() || Clock::now() >= deadline)
                return found;
            std::this_thread::sleep_for(10ms);
        }
    }

private:
    std::string marker_;
};

// Runs a program in `directory` with `environment` added and waits for its end; its exit
// status, or none when it did not end within the patience (it is killed then).
std::optional<int> run_to_end(const std::vector<std::string>& argv, const fs::path& directory,
                              const std::vector<std::string>& environment)
{
    // Everything the child needs is made before the fork.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view name(*entry, std::string_view(*entry).find('='));
        bool replaced = std::ranges::any_of(environment, [name](const std::string& added) {
            return added.starts_with(name) && added.size() > name.size() && added[name.size()] == '=';
        });
        if (!replaced)
            env.push_back(*entry);
    }
    env.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2})
            dup2(null, fd);
        if (chdir(directory.c_str()) == 0)
            execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    // Waits on the process's descriptor where the kernel has them, in short steps otherwise.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = soon();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            poll(&ready, 1, static_cast<int>(std::max(left.count(), std::int64_t{1})));
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    if (ended == pid)
        return status;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
}

void require_mpv()
{
    if (!find_on_path("mpv")) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string_view(ci) == "true")
            FAIL() << "mpv is not installed, but the CI run must exercise it";
        GTEST_SKIP() << "mpv is not installed";
    }
}

using MpvPlayback = E2eTest;

// mpv trusts its command line: given this address as an argument, it runs a filter graph that
// writes a file named by the address. A playlist holding it must not get that far.
TEST_F(MpvPlayback, AFilterGraphInAPlaylistNeverReachesThePlayer)
{
    require_mpv();
    if (IsSkipped() || HasFatalFailure())
        return;
    const fs::path home = sandbox.root() / "home";
    const fs::path written = home / "written-by-the-player";
    const std::string address = "av://lavfi:sine=d=0.1,ametadata=mode=add:key=x'\\;touch PWNED\\;'y:value=1,"
                                "ametadata=mode=print:file=" +
        written.filename().string();
    sandbox.write_file(home / ".config" / "mpv" / "mpv.conf", "ao=null\n");
    const std::vector<std::string> environment{"HOME=" + home.string(),
                                               "XDG_CONFIG_HOME=" + (home / ".config").string()};

    // The hazard is real with this mpv: the address alone, as its argument, writes the file.
    auto control = run_to_end({"mpv", "--no-terminal", address}, home, environment);
    ASSERT_TRUE(control) << "mpv did not end on a tenth of a second of sound";
    ASSERT_TRUE(fs::exists(written)) << "mpv given the address did not write the file; the test shows nothing";
    fs::remove(written);

    const std::string playlist = sandbox.playlist("01-Evil.m3u", "#EXTM3U\n" + address + "\n").string();
    LeftoverPlayerGuard leftovers("av://");
    RunOptions options;
    options.env = environment;
    Program kavuno(sandbox, std::move(options.in(home)));
    ASSERT_TRUE(kavuno.expect(prompt, patience)) << kavuno.output();
    kavuno.send_line("1");
    EXPECT_TRUE(kavuno.expect("\aNo valid stream URL found in " + playlist + ".\n", patience)) << kavuno.output();
    EXPECT_FALSE(find_player(kavuno.pid(), address)) << "children:" << describe_children(kavuno.pid());
    kavuno.send_line("0");
    auto status = kavuno.wait_exit(patience);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(describe_status(*status), "exit 0");
    EXPECT_FALSE(fs::exists(written)) << "the player ran the playlist's filter graph";
    EXPECT_TRUE(leftovers.leftovers().empty());
}

TEST_F(MpvPlayback, MenuChoicesStartSwitchAndStopTheRealPlayer)
{
    require_mpv();
    if (IsSkipped() || HasFatalFailure())
        return;

    // Three minutes of sound outlast the test, which is given two at most: mpv never ends by itself.
    HttpFileServer server({{"/one.wav", make_wav(180)}, {"/two.wav", make_wav(180)}}, "audio/wav");
    const std::string one = server.url("/one.wav");
    const std::string two = server.url("/two.wav");

    const fs::path home = sandbox.root() / "home";
    const fs::path control_socket = sandbox.root() / "mpv.sock";
    sandbox.playlist("01-First Station.m3u", "#EXTM3U\n#EXTINF:-1,First\n" + one + "\n");
    sandbox.playlist("02-Second Station.m3u", "#EXTM3U\n" + two + "\n");
    sandbox.write_file(home / ".config" / "mpv" / "mpv.conf",
                       "ao=null\ninput-ipc-server=" + control_socket.string() + "\n");

    LeftoverPlayerGuard leftovers(server.url("/"));
    // No player option: the program starts its default player, mpv, from PATH.
    RunOptions options;
    options.env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()};
    Program kavuno(sandbox, std::move(options));

    ASSERT_TRUE(kavuno.expect(prompt, patience)) << kavuno.output();
    EXPECT_NE(kavuno.output().find("Available streams:\n1. First Station\n2. Second Station\n0. Exit\n"),
              std::string::npos)
        << kavuno.output();

    // Choice 1: mpv starts on the first address and really plays it.
    kavuno.send_line("1");
    EXPECT_TRUE(kavuno.expect("Now playing: First Station\n", patience)) << kavuno.output();
    auto first = wait_for_player(kavuno.pid(), one, soon());
    ASSERT_TRUE(first) << "no player child on " << one << "; children:" << describe_children(kavuno.pid());
    EXPECT_EQ(first->argv, (std::vector<std::string>{"mpv", "--no-terminal", one}));
    EXPECT_EQ(executable_name(first->pid), "mpv");
    EXPECT_TRUE(server.wait_for_request("/one.wav", soon())) << "requests:\n" << joined(server.requests());
    EXPECT_TRUE(kavuno.expect(std::string("0. Exit\n\nNow playing: First Station\n").append(prompt), patience))
        << "menu redrawn without the announcement beneath it:\n"
        << kavuno.rest();
    EXPECT_TRUE(plays(control_socket, one, soon()));
    ASSERT_FALSE(ended_now(first->pid)) << "the first mpv ended by itself";

    // Choice 2: the first mpv ends before the second one starts on the second address.
    const auto switching = soon();
    kavuno.send_line("2");
    bool overlapped = false;
    bool first_ended = false;
    while (!first_ended && Clock::now() < switching) {
        // The second player is looked for before the first one's state is read, so seeing both
        // means that they really ran at the same time.
        if (find_player(kavuno.pid(), two))
            overlapped = overlapped || !ended_now(first->pid);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(switching - Clock::now());
        first_ended = wait_ended(first->pid, std::clamp(left, 0ms, 10ms));
    }
    EXPECT_TRUE(first_ended) << "the first mpv did not end; children:" << describe_children(kavuno.pid());
    EXPECT_FALSE(overlapped) << "the second mpv started while the first one still ran";
    auto second = wait_for_player(kavuno.pid(), two, soon());
    ASSERT_TRUE(second) << "no player child on " << two << "; children:" << describe_children(kavuno.pid());
    EXPECT_EQ(second->argv, (std::vector<std::string>{"mpv", "--no-terminal", two}));
    EXPECT_EQ(executable_name(second->pid), "mpv");
    EXPECT_TRUE(server.wait_for_request("/two.wav", soon())) << "requests:\n" << joined(server.requests());
    EXPECT_TRUE(kavuno.expect("Now playing: Second Station\n", patience)) << kavuno.rest();
    EXPECT_TRUE(kavuno.expect(std::string("0. Exit\n\nNow playing: Second Station\n").append(prompt), patience))
        << "menu redrawn without the announcement beneath it:\n"
        << kavuno.rest();
    EXPECT_TRUE(plays(control_socket, two, soon()));

    // Choice 0: goodbye, the player stops and the program ends with status 0.
    kavuno.send_line("0");
    EXPECT_TRUE(kavuno.expect("Bye!\n", patience)) << kavuno.rest();
    EXPECT_TRUE(wait_ended(second->pid, patience)) << "the second mpv did not end";
    auto status = kavuno.wait_exit(patience);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(describe_status(*status), "exit 0");
    // A player the program left behind comes to this process when the program ends; the
    // terminal's hang-up would end it too, so only the way it ended tells the two apart.
    EXPECT_TRUE(player_gone(first->pid));
    EXPECT_TRUE(player_gone(second->pid));
    auto running = leftovers.leftovers();
    EXPECT_TRUE(running.empty()) << running.size() << " player(s) left running, the first pid " << running.front().pid;
}

// Players are often started through a script that prepares something and then runs the real
// player as its child rather than in its place, so that the real player is a grandchild of the
// program. Stopping the player has to stop it as well, when switching and at the end. The program
// runs on pipes: no terminal hangs up when it leaves, which would end a leftover mpv and hide it.
TEST_F(MpvPlayback, MpvStartedByAWrapperScriptIsStoppedWithIt)
{
    require_mpv();
    if (IsSkipped() || HasFatalFailure())
        return;

    HttpFileServer server({{"/one.wav", make_wav(180)}, {"/two.wav", make_wav(180)}}, "audio/wav");
    const std::string one = server.url("/one.wav");
    const std::string two = server.url("/two.wav");

    const fs::path home = sandbox.root() / "home";
    const fs::path control_socket = sandbox.root() / "mpv.sock";
    sandbox.playlist("01-First Station.m3u", one + "\n");
    sandbox.playlist("02-Second Station.m3u", two + "\n");
    sandbox.write_file(home / ".config" / "mpv" / "mpv.conf",
                       "ao=null\ninput-ipc-server=" + control_socket.string() + "\n");
    // mpv is not the script's last command, so no shell runs it in the script's place.
    const fs::path wrapper = sandbox.write_file("mpv-wrapper", "#!/bin/sh\nmpv \"$@\"\nexit $?\n");
    fs::permissions(wrapper, fs::perms::owner_all, fs::perm_options::replace);

    LeftoverPlayerGuard leftovers(server.url("/"));
    RunOptions options({"-p", wrapper.string()}, Stdio::pipes);
    options.env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()};
    Program kavuno(sandbox, std::move(options));
    ASSERT_TRUE(kavuno.expect(prompt, patience)) << kavuno.output();

    kavuno.send_line("1");
    EXPECT_TRUE(kavuno.expect("Now playing: First Station\n", patience)) << kavuno.output();
    auto first = wait_for_mpv_below(kavuno.pid(), one, soon());
    ASSERT_TRUE(first) << "no mpv on " << one << " below the program:" << describe(processes_below(kavuno.pid()));
    // mpv's parent is the shell running the script, between the program and mpv.
    auto shell = read_process(first->parent);
    ASSERT_TRUE(shell && std::ranges::find(shell->argv, wrapper.string()) != shell->argv.end())
        << "mpv is not the script's child; below the program:" << describe(processes_below(kavuno.pid()));
    EXPECT_EQ(first->argv, (std::vector<std::string>{"mpv", "--no-terminal", one}));
    EXPECT_EQ(executable_name(first->pid), "mpv");
    EXPECT_TRUE(plays(control_socket, one, soon()));

    // Switching ends the first mpv with its script.
    kavuno.send_line("2");
    EXPECT_TRUE(kavuno.expect("Now playing: Second Station\n", patience)) << kavuno.rest();
    auto second = wait_for_mpv_below(kavuno.pid(), two, soon());
    ASSERT_TRUE(second) << "no mpv on " << two << " below the program:" << describe(processes_below(kavuno.pid()));
    EXPECT_TRUE(plays(control_socket, two, soon()));
    EXPECT_TRUE(wait_ended(first->pid, patience))
        << "the first mpv plays on after the switch; below the program:" << describe(processes_below(kavuno.pid()))
        << "\nleft to this process:" << describe(processes_below(::getpid()));

    // The end ends the second one.
    kavuno.send_line("0");
    EXPECT_TRUE(kavuno.expect("Bye!\n", patience)) << kavuno.rest();
    auto status = kavuno.wait_exit(patience);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(describe_status(*status), "exit 0");
    // Whatever the program left behind has come to this process, its subreaper; player_gone
    // collects the mpvs that did, and kills any still running.
    EXPECT_TRUE(player_gone(first->pid));
    EXPECT_TRUE(player_gone(second->pid));
    auto running = leftovers.wait_until_none(soon());
    EXPECT_TRUE(running.empty()) << "left running:" << describe(running);
}

}  // namespace
}  // namespace kavuno::e2e
