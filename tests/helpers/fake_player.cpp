// A stand-in media player for the tests. It appends what it was started with to the file named
// by KAVUNO_FAKE_PLAYER_LOG and then behaves as its last argument (the stream address) asks
// through its ending (an address of a scheme the program refuses would never reach it):
//   ...#exit            ends at once
//   ...#ignore-term     ignores SIGTERM and waits to be killed
//   ...#fork            forks a child, which forks a grandchild; all three wait, SIGTERM ends each
//   ...#fork-stubborn   the same, but the child and the grandchild ignore SIGTERM
//   ...#daemon          forks a child that starts a new session and forks the daemon, then ends;
//                       the player itself ends at once, the daemon waits and SIGTERM ends it
//   anything else       waits; SIGTERM ends it (the event is logged)
// Log lines (tab-separated):
//   start <pid> <steady-clock ns> <argc> <arg>...   then   env LANG=<value or "(unset)">
//   signals <pid> <SigBlk> <SigIgn>                 (from /proc/self/status)
//   proc <pid> <parent pid> <role>                  from every process: player, child,
//                                                   grandchild, session, daemon
//   term <pid> <steady-clock ns>                    when SIGTERM ends it
// Each process's SIGTERM handling is in place before it logs its proc line.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int g_log = -1;

long long now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void log_line(const std::string& line)
{
    if (g_log >= 0) [[maybe_unused]]
        auto written = write(g_log, line.data(), line.size());
}

std::string status_field(const char* name)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return "?";
    char line[512];
    std::string value = "?";
    std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = line + length + 1;
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t\n") + 1);
        }
    }
    std::fclose(status);
    return value;
}

void log_process(const char* role)
{
    log_line("proc\t" + std::to_string(getpid()) + "\t" + std::to_string(getppid()) + "\t" + role + "\n");
}

[[noreturn]] void wait_forever()
{
    for (;;)
        pause();
}

// Forks a process that logs itself under `role` and then waits for good; the caller goes on.
// A failed fork leaves the log short, which the test notices.
void fork_waiting(const char* role)
{
    if (fork() == 0) {
        log_process(role);
        wait_forever();
    }
}

extern "C" void on_term(int)
{
    char line[96];
    int length = std::snprintf(line, sizeof line, "term\t%d\t%lld\n", static_cast<int>(getpid()), now_ns());
    if (g_log >= 0 && length > 0) [[maybe_unused]]
        auto written = write(g_log, line, static_cast<std::size_t>(length));
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    long long started = now_ns();
    if (const char* path = std::getenv("KAVUNO_FAKE_PLAYER_LOG"))
        g_log = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    // Signal handling is in place before the start is logged, so a SIGTERM sent by anyone who has
    // seen the start line is always answered as described.
    std::string address = argc > 1 ? argv[argc - 1] : "";
    const bool ends_at_once = address.ends_with("#exit");
    if (address.ends_with("#ignore-term"))
        std::signal(SIGTERM, SIG_IGN);
    else if (!ends_at_once)
        std::signal(SIGTERM, on_term);

    std::string pid = std::to_string(getpid());
    std::string line = "start\t" + pid + "\t" + std::to_string(started) + "\t" + std::to_string(argc);
    for (int i = 0; i < argc; ++i)
        line += std::string("\t") + argv[i];
    const char* lang = std::getenv("LANG");
    line += std::string("\nenv\tLANG=") + (lang != nullptr ? lang : "(unset)") + "\n";
    line += "signals\t" + pid + "\t" + status_field("SigBlk") + "\t" + status_field("SigIgn") + "\n";
    line += "proc\t" + pid + "\t" + std::to_string(getppid()) + "\tplayer\n";
    log_line(line);

    if (address.ends_with("#fork") || address.ends_with("#fork-stubborn")) {
        const bool stubborn = address.ends_with("#fork-stubborn");
        if (fork() == 0) {
            if (stubborn)
                std::signal(SIGTERM, SIG_IGN);
            fork_waiting("grandchild");
            log_process("child");
            wait_forever();
        }
    } else if (address.ends_with("#daemon")) {
        // The classic double fork: a new session, then a process that is not its leader and so can
        // never take a controlling terminal.
        if (fork() == 0) {
            setsid();
            fork_waiting("daemon");
            log_process("session");
            _exit(0);
        }
        return 0;
    }
    if (ends_at_once)
        return 0;
    wait_forever();
}
