// A stand-in media player for the tests, the same program on POSIX systems and on Windows. It logs
// how it was started to the file named by KAVUNO_FAKE_PLAYER_LOG, writes a line to its standard
// output and one to its standard error (which the program should discard), and then behaves as
// the ending of its last argument, the stream address, asks: "http://example.test/a#fork" asks
// for the behaviour "fork" of the table below. (An address of a scheme the program refuses would
// never reach it.) The processes a behaviour starts run this program too; with the player they
// are its tree, and each logs itself.
//
// The log has one record a line, its fields separated by tabs; every process of the tree appends
// to it (text in UTF-8 on Windows, bytes as they are elsewhere):
//   start <pid> <steady ns> <LANG or "(unset)"> <argc> <arg>...   the player, its argv in full
//                                                                 (its own name first)
//   signals <pid> <SigBlk> <SigIgn>  POSIX only: the signals the player was started with blocked
//                                    and ignored, in hex as /proc/self/status gives them
//   proc <pid> <parent pid> <role>   each process of the tree as it begins: "player" for the
//                                    player itself, and the roles of the table's trees
//   term <pid> <steady ns>           POSIX only: SIGTERM ended this process
// <steady ns> is the monotonic clock (CLOCK_MONOTONIC; on Windows the steady clock's counter).
// The player writes its start, signals and proc lines in one go, so its start is complete once
// its proc line is in. A process that waits has its SIGTERM handling in place before it logs, so
// whoever has read its line may signal it. Windows has no signals: TerminateProcess ends any of
// these processes and nothing is logged; there "ignore-term" waits like the default, "fork-stubborn"
// is "fork", and the behaviours that answer SIGTERM with a new process wait like the default.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <chrono>
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>
#include <tlhelp32.h>
#else
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// What a process does once it has logged itself (and started the next process of its tree).
enum class Then { wait, end };

// One process of a player's tree. Each starts the next one of its list; the player the first.
struct Member {
    std::string_view role;
    Then then = Then::wait;
    bool ignores_term = false;  // POSIX: only SIGKILL ends it
    bool new_session = false;  // leaves the player's session (POSIX) or its console (Windows)
};

// How a process answers SIGTERM by starting another before it ends, as some wrappers and
// players do (POSIX only).
enum class Respawn {
    no,
    once,  // starts a "respawned" process, which waits and ends on SIGTERM
    always,  // starts a "respawned" process that does the same: only SIGKILL ends the line
    daemon,  // starts a process in a new session ("term-session"), which starts a "term-daemon"
             // and ends; the daemon waits and SIGTERM ends it
};

struct Behaviour {
    std::string_view name;  // an address ending in '#' and this name chooses it
    Then then = Then::wait;  // the player's own
    bool ignores_term = false;  // the player's own, POSIX only
    std::vector<Member> tree = {};
    Respawn respawn = Respawn::no;  // the player's answer to SIGTERM, POSIX only
};

// The behaviours. An address without one of these endings gets the first.
const std::vector<Behaviour>& behaviours()
{
    static const std::vector<Behaviour> table = {
        // waits; SIGTERM ends it (the event is logged)
        {.name = ""},
        // ends at once
        {.name = "exit", .then = Then::end},
        // ignores SIGTERM and waits to be killed
        {.name = "ignore-term", .ignores_term = true},
        // starts a child, which starts a grandchild; all three wait, SIGTERM ends each
        {.name = "fork", .tree = {{.role = "child"}, {.role = "grandchild"}}},
        // the same, but the child and the grandchild ignore SIGTERM
        {.name = "fork-stubborn",
         .tree = {{.role = "child", .ignores_term = true}, {.role = "grandchild", .ignores_term = true}}},
        // the classic double fork: starts a process in a new session, which starts the daemon (not
        // its session's leader, so it can never take a controlling terminal) and ends; the player
        // ends at once, the daemon waits and SIGTERM ends it
        {.name = "daemon",
         .then = Then::end,
         .tree = {{.role = "session", .then = Then::end, .new_session = true}, {.role = "daemon"}}},
        // answers SIGTERM with a new process, once, for ever, or with a daemon (see Respawn)
        {.name = "respawn", .respawn = Respawn::once},
        {.name = "respawn-always", .respawn = Respawn::always},
        {.name = "daemon-on-term", .respawn = Respawn::daemon},
    };
    return table;
}

const Behaviour& behaviour_for(std::string_view address)
{
    for (const auto& row : behaviours())
        if (!row.name.empty() && address.size() > row.name.size() && address.ends_with(row.name) &&
            address[address.size() - row.name.size() - 1] == '#')
            return row;
    return behaviours().front();
}

// Windows starts each process of a tree as this program again, with these arguments: the mode,
// the behaviour's name and the member's place in its tree.
constexpr std::string_view member_mode = "#member";

[[noreturn]] void run_member(const Behaviour& behaviour, std::size_t index);

// --- What differs between the systems ----------------------------------------------------------

#ifndef _WIN32

int g_log = -1;

void open_log()
{
    if (const char* path = std::getenv("KAVUNO_FAKE_PLAYER_LOG"))
        g_log = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void log_text(const std::string& text)
{
    if (g_log >= 0) [[maybe_unused]]
        auto written = ::write(g_log, text.data(), text.size());
}

long long now_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long own_pid()
{
    return ::getpid();
}

long long parent_pid()
{
    return ::getppid();
}

std::vector<std::string> arguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

std::string lang()
{
    const char* value = std::getenv("LANG");
    return value != nullptr ? value : "(unset)";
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

// "<SigBlk>\t<SigIgn>" of this process.
std::string signal_state()
{
    return status_field("SigBlk") + "\t" + status_field("SigIgn");
}

extern "C" void on_term(int)
{
    char line[96];
    int length = std::snprintf(line, sizeof line, "term\t%d\t%lld\n", static_cast<int>(::getpid()), now_ns());
    if (g_log >= 0 && length > 0) [[maybe_unused]]
        auto written = ::write(g_log, line, static_cast<std::size_t>(length));
    ::_exit(0);
}

std::string proc_line(std::string_view role);

Respawn g_respawn = Respawn::no;

[[noreturn]] void wait_forever();

// Becomes a process of its own that logs itself as `role`, with SIGTERM unblocked (the handler
// that forked it has it blocked) and handled as `term`.
[[noreturn]] void become(std::string_view role, void (*term)(int))
{
    std::signal(SIGTERM, term);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    log_text(proc_line(role));
    wait_forever();
}

// SIGTERM for a process that starts another before it ends. (The process is single-threaded and
// waits in pause(), so what the child does here interrupts nothing.)
extern "C" void respawn_on_term(int)
{
    if (g_respawn == Respawn::daemon) {
        if (::fork() == 0) {
            ::setsid();
            if (::fork() == 0)
                become("term-daemon", on_term);
            ::_exit(0);
        }
    } else if (::fork() == 0) {
        become("respawned", g_respawn == Respawn::always ? respawn_on_term : on_term);
    }
    ::_exit(0);
}

// A process that ignores SIGTERM says so; one that waits logs the signal and ends; one that ends
// by itself keeps what it was started with.
void handle_term(bool ignores, Then then)
{
    if (ignores)
        std::signal(SIGTERM, SIG_IGN);
    else if (then == Then::wait)
        std::signal(SIGTERM, on_term);
}

void answer_term_with_a_process(Respawn respawn)
{
    g_respawn = respawn;
    if (respawn != Respawn::no)
        std::signal(SIGTERM, respawn_on_term);
}

void enter_new_session()
{
    ::setsid();
}

// A failed fork leaves the log short, which the test notices.
void start_member(const Behaviour& behaviour, std::size_t index)
{
    if (::fork() == 0)
        run_member(behaviour, index);
}

[[noreturn]] void end_now()
{
    ::_exit(0);
}

[[noreturn]] void wait_forever()
{
    for (;;)
        ::pause();
}

#else

HANDLE g_log = INVALID_HANDLE_VALUE;

std::string utf8(const wchar_t* text)
{
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string narrow(static_cast<std::size_t>(length - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// Whether the variable is set (an empty value is), and its value in `value`.
bool variable(const wchar_t* name, std::wstring& value)
{
    wchar_t buffer[4096];
    DWORD length = ::GetEnvironmentVariableW(name, buffer, 4096);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return false;
    value = length < 4096 ? std::wstring(buffer, length) : std::wstring();
    return true;
}

void open_log()
{
    std::wstring path;
    if (variable(L"KAVUNO_FAKE_PLAYER_LOG", path))
        g_log = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
}

void log_text(const std::string& text)
{
    DWORD written = 0;
    if (g_log != INVALID_HANDLE_VALUE)
        ::WriteFile(g_log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

long long now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long own_pid()
{
    return ::GetCurrentProcessId();
}

// The process that started this one, as the system remembers it (also once it has ended).
long long parent_pid()
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD self = ::GetCurrentProcessId();
    long long parent = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    ::CloseHandle(snapshot);
    return parent;
}

// The arguments as the command line gives them, in UTF-8 (the C runtime's would be in the ANSI
// code page).
std::vector<std::string> arguments(int, char**)
{
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (args == nullptr)
        return result;
    for (int i = 0; i < count; ++i)
        result.push_back(utf8(args[i]));
    ::LocalFree(args);
    return result;
}

std::string lang()
{
    std::wstring value;
    return variable(L"LANG", value) ? utf8(value.c_str()) : "(unset)";
}

std::string signal_state()
{
    return {};
}

void handle_term(bool, Then) { }

void answer_term_with_a_process(Respawn) { }

// Done as the member is started: detached from the console, in a process group of its own.
void enter_new_session() { }

// A process that cannot be started leaves the log short, which the test notices.
void start_member(const Behaviour& behaviour, std::size_t index)
{
    std::wstring self(32768, L'\0');
    DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0 || length == self.size())
        return;
    self.resize(length);
    std::wstring command_line = L"\"" + self + L"\" " + std::wstring(member_mode.begin(), member_mode.end()) + L" " +
        std::wstring(behaviour.name.begin(), behaviour.name.end()) + L" " + std::to_wstring(index);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    DWORD flags = behaviour.tree[index].new_session ? DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP : 0;
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                          &info))
        return;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
}

[[noreturn]] void end_now()
{
    ::ExitProcess(0);
}

[[noreturn]] void wait_forever()
{
    for (;;)
        ::Sleep(INFINITE);
}

#endif

// --- The same everywhere -----------------------------------------------------------------------

std::string proc_line(std::string_view role)
{
    return "proc\t" + std::to_string(own_pid()) + "\t" + std::to_string(parent_pid()) + "\t" + std::string(role) + "\n";
}

void run_member(const Behaviour& behaviour, std::size_t index)
{
    const Member& member = behaviour.tree.at(index);
    handle_term(member.ignores_term, member.then);
    if (member.new_session)
        enter_new_session();
    if (index + 1 < behaviour.tree.size())
        start_member(behaviour, index + 1);
    log_text(proc_line(member.role));
    if (member.then == Then::end)
        end_now();
    wait_forever();
}

}  // namespace

int main(int argc, char** argv)
{
    const long long started = now_ns();
    // As the player was started, before it sets up its own handling.
    const std::string signals = signal_state();
    open_log();
    const std::vector<std::string> args = arguments(argc, argv);

    if (args.size() == 4 && args[1] == member_mode) {
        for (const auto& row : behaviours())
            if (row.name == args[2] && !row.tree.empty())
                run_member(row, std::stoul(args[3]));
        return 1;
    }

    const Behaviour& behaviour = behaviour_for(args.size() > 1 ? args.back() : "");
    handle_term(behaviour.ignores_term, behaviour.then);
    answer_term_with_a_process(behaviour.respawn);
    const std::string pid = std::to_string(own_pid());
    std::string text =
        "start\t" + pid + "\t" + std::to_string(started) + "\t" + lang() + "\t" + std::to_string(args.size());
    for (const auto& arg : args)
        text += "\t" + arg;
    text += "\n";
    if (!signals.empty())
        text += "signals\t" + pid + "\t" + signals + "\n";
    text += proc_line("player");
    log_text(text);

    std::fputs("fake player output\n", stdout);
    std::fputs("fake player error\n", stderr);
    std::fflush(stdout);
    std::fflush(stderr);

    if (!behaviour.tree.empty())
        start_member(behaviour, 0);
    if (behaviour.then == Then::end)
        return 0;
    wait_forever();
}
