// The floor the end-to-end benchmarks measure kavuno against: a launcher that does only the
// essential work of each menu pass, in plain C-style code with no C++ library in the loop.
//
//   floor_launcher -d DIRECTORY -p PLAYER [--clear]
//
// Each pass lists and sorts the directory's .m3u files, prints the same menu, status line and
// prompt as kavuno (English texts), and reads a line. "0" or the end of the input ends it; a
// number reads that playlist's address, stops the previous player (SIGTERM, an event-driven wait
// of at most 2 s on a pidfd, then SIGKILL) and starts the next with posix_spawn, its output
// discarded. With --clear every pass first runs "/bin/sh -c clear" and waits for it, as kavuno
// does.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a loop in main that lists the directory, draws the menu, reads a choice and swaps the
// player. All state sits in file-level variables that keep their memory from pass to pass: the
// output buffer, the listing, the status text, the input buffer and the pid of the running player.
// Pointers in `names` hold only until the next list_directory, so a pass finishes with its chosen
// file before listing again. Output collects in memory and must be flushed before the program
// waits or lets a child write to the terminal.
extern char** environ;

namespace {

// Output: one buffer, written out when full and before every wait for input.
char out_buffer[64 * 1024];
size_t out_used = 0;

// A short write continues from where it stopped and an interrupted one is repeated. On another
// error the rest is dropped, and the buffer counts as empty either way.
void flush_out()
{
    size_t done = 0;
    while (done < out_used) {
        ssize_t written = write(STDOUT_FILENO, out_buffer + done, out_used - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += static_cast<size_t>(written);
    }
    out_used = 0;
}

void put(const char* text, size_t length)
{
    while (length > 0) {
        // Flushing a full buffer first keeps `room` above zero, so each round makes progress and a
        // text larger than the buffer goes out in pieces.
        if (out_used == sizeof out_buffer)
            flush_out();
        size_t room = sizeof out_buffer - out_used;
        size_t part = length < room ? length : room;
        memcpy(out_buffer + out_used, text, part);
        out_used += part;
        text += part;
        length -= part;
    }
}

void puts_out(const char* text)
{
    put(text, strlen(text));
}

// Fills the digits from the back: 105 puts '5' at index 23, '0' at 22 and '1' at 21, then prints
// three characters from 21. The do-while makes 0 print as "0".
void put_number(unsigned long number)
{
    char digits[24];
    size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    put(digits + at, sizeof digits - at);
}

// The listing: every name in one growing arena, and an array of pointers into it.
char* arena = nullptr;
size_t arena_used = 0;
size_t arena_size = 0;
size_t* offsets = nullptr;
size_t count = 0;
size_t offsets_size = 0;
const char** names = nullptr;

// The last dot must stand four characters from the end, with at least one character before it, so
// ".m3u" alone is refused. Setting bit 0x20 folds the letters to lower case, so "a.M3U" passes.
bool is_playlist(const char* name, size_t length)
{
    if (length < 5)
        return false;
    const char* suffix = name + length - 4;
    const char* last_dot = strrchr(name, '.');
    if (last_dot != suffix)
        return false;
    return (suffix[1] | 0x20) == 'm' && suffix[2] == '3' && (suffix[3] | 0x20) == 'u';
}

// qsort hands over pointers to the array's elements, which are pointers themselves, hence the
// double indirection. The order is by bytes: "10.m3u" comes before "2.m3u".
int compare_names(const void* left, const void* right)
{
    return strcmp(*static_cast<const char* const*>(left), *static_cast<const char* const*>(right));
}

bool list_directory(const char* directory)
{
    // Only the fill levels are reset; the memory of the previous pass is used again.
    arena_used = 0;
    count = 0;
    DIR* stream = opendir(directory);
    if (stream == nullptr)
        return false;
    while (const dirent* entry = readdir(stream)) {
        size_t length = strlen(entry->d_name);
        if (!is_playlist(entry->d_name, length))
            continue;
        if (arena_used + length + 1 > arena_size) {
            arena_size = arena_size == 0 ? 64 * 1024 : arena_size * 2;
            arena = static_cast<char*>(realloc(arena, arena_size));
        }
        if (count == offsets_size) {
            offsets_size = offsets_size == 0 ? 1024 : offsets_size * 2;
            offsets = static_cast<size_t*>(realloc(offsets, offsets_size * sizeof *offsets));
        }
        memcpy(arena + arena_used, entry->d_name, length + 1);
        // Offsets are stored instead of pointers because a later realloc may move the arena. The
        // pointers are made once the listing is complete.
        offsets[count++] = arena_used;
        arena_used += length + 1;
    }
    closedir(stream);
    // One element more than needed keeps the requested size above zero when no playlist was found.
    names = static_cast<const char**>(realloc(names, (count + 1) * sizeof *names));
    for (size_t i = 0; i < count; ++i)
        names[i] = arena + offsets[i];
    qsort(names, count, sizeof *names, compare_names);
    return true;
}

// The display name: no leading "NNN-" (up to three digits), no trailing ".m3u".
void display_name(const char* name, const char** start, size_t* length)
{
    size_t size = strlen(name);
    size_t digits = 0;
    while (digits < size && digits < 3 && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    // "007-Radio.m3u" becomes "Radio". In "1234-x.m3u" the scan stops after three digits at '4',
    // not at a dash, so the number stays.
    if (digits < size && name[digits] == '-') {
        name += digits + 1;
        size -= digits + 1;
    }
    if (size >= 4 && memcmp(name + size - 4, ".m3u", 4) == 0)
        size -= 4;
    *start = name;
    *length = size;
}

char status[4096];

// Keeps a copy, cut to 4095 bytes, which the next menu shows again, so the caller's text need not
// outlive the call.
void set_status(const char* text, bool print_now)
{
    size_t length = strlen(text);
    if (length > sizeof status - 1)
        length = sizeof status - 1;
    memcpy(status, text, length);
    status[length] = '\0';
    if (print_now) {
        puts_out(status);
        put("\n", 1);
        flush_out();
    }
}

// Input: one line at a time from a buffer that keeps what follows it.
char in_buffer[4096];
size_t in_start = 0;
size_t in_used = 0;

// If one read brings "1\n2\n", the first call returns "1" and leaves in_start at 2, and the next
// returns "2" without reading. Lines too long for `line` are cut to size - 1. Text without a line
// break at the end of the input is not returned.
bool read_line(char* line, size_t size)
{
    for (;;) {
        char* newline = static_cast<char*>(memchr(in_buffer + in_start, '\n', in_used - in_start));
        if (newline != nullptr) {
            size_t length = static_cast<size_t>(newline - (in_buffer + in_start));
            if (length >= size)
                length = size - 1;
            memcpy(line, in_buffer + in_start, length);
            line[length] = '\0';
            in_start = static_cast<size_t>(newline - in_buffer) + 1;
            return true;
        }
        memmove(in_buffer, in_buffer + in_start, in_used - in_start);
        in_used -= in_start;
        in_start = 0;
        // After the move, a full buffer means 4096 bytes without a line break. A read with no room
        // left would return 0 and pass for the end of the input.
        if (in_used == sizeof in_buffer)
            in_used = 0;  // an overlong line is dropped
        ssize_t got = read(STDIN_FILENO, in_buffer + in_used, sizeof in_buffer - in_used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        in_used += static_cast<size_t>(got);
    }
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The first line that is neither blank nor a comment nor an option, trimmed, into `address`.
bool read_address(const char* path, char* address, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[4096];
    // `address` doubles as the buffer for the current line, and line_length carries over from
    // chunk to chunk, so a line may span two reads. When the result is false its content means
    // nothing.
    size_t line_length = 0;
    bool found = false;
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        bool at_end = got <= 0;
        size_t length = at_end ? 0 : static_cast<size_t>(got);
        // The index runs one past the data. That extra position ends a line only at the end of the
        // file, which lets a last line without a line break be judged too.
        for (size_t i = 0; i <= length && !found; ++i) {
            bool line_ends = i == length ? at_end : chunk[i] == '\n' || chunk[i] == '\r';
            if (!line_ends) {
                // One byte stays free for the terminating NUL; what goes beyond that is cut off.
                if (i < length && line_length + 1 < size)
                    address[line_length++] = chunk[i];
                continue;
            }
            size_t first = 0;
            while (first < line_length && is_blank(address[first]))
                ++first;
            while (line_length > first && is_blank(address[line_length - 1]))
                --line_length;
            if (line_length > first && address[first] != '#' && address[first] != '-') {
                memmove(address, address + first, line_length - first);
                address[line_length - first] = '\0';
                found = true;
            }
            line_length = 0;
        }
        if (found || at_end)
            break;
    }
    close(fd);
    return found;
}

// Either -1 or a child that has not been waited for yet, so its pid cannot have passed to another
// process.
pid_t player_pid = -1;

void stop_player()
{
    if (player_pid < 0)
        return;
    // The pidfd becomes readable when the player exits, which gives poll something to wait on.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, player_pid, 0));
    kill(player_pid, SIGTERM);
    pollfd watched = {pidfd, POLLIN, 0};
    int ready = 0;
    do
        ready = poll(&watched, 1, 2000);
    while (ready < 0 && errno == EINTR);
    // Zero means the time ran out with the player still there. The waitpid below then collects it
    // in either case, leaving no zombie.
    if (ready == 0)
        kill(player_pid, SIGKILL);
    waitpid(player_pid, nullptr, 0);
    close(pidfd);
    player_pid = -1;
}

void start_player(const char* player, const char* address)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: stdout is opened on /dev/null first, then stderr is made a duplicate of
    // it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char no_terminal[] = "--no-terminal";
    char* argv[] = {const_cast<char*>(player), no_terminal, const_cast<char*>(address), nullptr};
    // The pid is not to be relied on after a failed spawn, so it is reset and stop_player has
    // nothing to do.
    if (posix_spawnp(&player_pid, player, &actions, nullptr, argv, environ) != 0)
        player_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

void run_clear()
{
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char command[] = "clear";
    char* argv[] = {shell, option, command, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) == 0)
        waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* directory = nullptr;
    const char* player = nullptr;
    bool clear = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-d") == 0 && i + 1 < argc)
            directory = argv[++i];
        else if (strcmp(argv[i], "-p") == 0 && i + 1 < argc)
            player = argv[++i];
        else if (strcmp(argv[i], "--clear") == 0)
            clear = true;
    }
    if (directory == nullptr || player == nullptr) {
        const char usage[] = "usage: floor_launcher -d DIRECTORY -p PLAYER [--clear]\n";
        if (write(STDERR_FILENO, usage, sizeof usage - 1) < 0)
            return 2;
        return 2;
    }
    size_t directory_length = strlen(directory);
    char line[256];
    char address[4096];
    char* path = static_cast<char*>(malloc(directory_length + 2 + 4096));
    for (;;) {
        if (!list_directory(directory) || count == 0) {
            set_status("\aNo M3U files found.", true);
            return 0;
        }
        // The output buffer is empty here, and run_clear waits for its child, so the clearing
        // cannot wipe out part of the new menu.
        if (clear)
            run_clear();
        puts_out("                 KaVuNo                 \n\nAvailable streams:\n");
        for (size_t i = 0; i < count; ++i) {
            const char* name = nullptr;
            size_t length = 0;
            display_name(names[i], &name, &length);
            put_number(i + 1);
            put(". ", 2);
            put(name, length);
            put("\n", 1);
        }
        puts_out("0. Exit\n");
        // Empty only on the first pass. With --clear the message printed at once has just been
        // wiped, so this copy is the one that stays visible.
        if (status[0] != '\0') {
            put("\n", 1);
            puts_out(status);
            put("\n", 1);
        }
        puts_out("Program number (0 to exit): ");
        flush_out();

        // Only the exact text "0" leaves here; "00" goes on to strtol and ends as an invalid
        // selection.
        if (!read_line(line, sizeof line) || strcmp(line, "0") == 0) {
            if (clear)
                run_clear();
            set_status("Bye!", true);
            stop_player();
            return 0;
        }
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an older error would
        // otherwise be taken for one.
        errno = 0;
        long number = strtol(line, &end, 10);
        while (end != nullptr && is_blank(*end))
            ++end;
        if (end == line || end == nullptr || *end != '\0') {
            set_status("\aPlease enter a valid number.", true);
            continue;
        }
        // The test for less than 1 comes before the cast, which would turn a negative number into
        // a huge one.
        if (errno != 0 || number < 1 || static_cast<unsigned long>(number) > count) {
            set_status("\aInvalid selection.", true);
            continue;
        }
        const char* file = names[number - 1];
        memcpy(path, directory, directory_length);
        path[directory_length] = '/';
        strncpy(path + directory_length + 1, file, 4095);
        // The address is read before the old player is stopped, so a playlist without one leaves
        // the current stream playing.
        if (!read_address(path, address, sizeof address)) {
            set_status("\aNo valid stream URL found.", true);
            continue;
        }
        stop_player();
        const char* name = nullptr;
        size_t length = 0;
        display_name(file, &name, &length);
        char announcement[4096] = "Now playing: ";
        size_t prefix = strlen(announcement);
        if (length > sizeof announcement - prefix - 1)
            length = sizeof announcement - prefix - 1;
        memcpy(announcement + prefix, name, length);
        announcement[prefix + length] = '\0';
        set_status(announcement, true);
        start_player(player, address);
    }
}
