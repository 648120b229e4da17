// A stand-in media player for the end-to-end benchmarks. The first thing it does is read
// CLOCK_MONOTONIC; it then appends one line to the file named by KAVUNO_FAKE_PLAYER_LOG:
//   start <pid> <monotonic ns> <argc> <arg>...      (tab-separated)
// and behaves as its last argument (the stream address) asks:
//   ...#exit          ends at once
//   ...#ignore-term   ignores SIGTERM and waits to be killed
//   anything else     waits; SIGTERM ends it and logs  term <pid> <monotonic ns>
// It is plain C-style code, so that its own start costs the program and the floor alike little.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

int log_fd = -1;

long long now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void write_all(const char* text, size_t length)
{
    if (log_fd >= 0 && write(log_fd, text, length) < 0)
        return;
}

bool ends_with(const char* text, const char* ending)
{
    size_t length = strlen(text);
    size_t ending_length = strlen(ending);
    return length >= ending_length && strcmp(text + length - ending_length, ending) == 0;
}

extern "C" void on_term(int)
{
    char line[96];
    int length = snprintf(line, sizeof line, "term\t%d\t%lld\n", static_cast<int>(getpid()), now_ns());
    if (length > 0)
        write_all(line, static_cast<size_t>(length));
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    long long started = now_ns();
    const char* address = argc > 1 ? argv[argc - 1] : "";
    bool ends_at_once = ends_with(address, "#exit");
    if (ends_with(address, "#ignore-term"))
        signal(SIGTERM, SIG_IGN);
    else if (!ends_at_once)
        signal(SIGTERM, on_term);
    if (const char* path = getenv("KAVUNO_FAKE_PLAYER_LOG"))
        log_fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    char line[8192];
    int length = snprintf(line, sizeof line, "start\t%d\t%lld\t%d", static_cast<int>(getpid()), started, argc);
    for (int i = 0; i < argc && length > 0 && static_cast<size_t>(length) < sizeof line; ++i)
        length += snprintf(line + length, sizeof line - static_cast<size_t>(length), "\t%s", argv[i]);
    if (length > 0 && static_cast<size_t>(length) < sizeof line - 1) {
        line[length++] = '\n';
        write_all(line, static_cast<size_t>(length));
    }
    if (ends_at_once)
        return 0;
    for (;;)
        pause();
}
