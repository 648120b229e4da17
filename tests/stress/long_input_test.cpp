// Input far longer than any real one: a 200 MB line typed at the prompt and one without end,
// playlists of 100 MB or without end, a 100 MB settings file. The program answers as for short
// input and never crashes. Its peak memory stays small whatever the prompt is given, and within a
// small multiple of the input for the files (of the part it reads, for playlists).

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "proc_files.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t input_size = 100'000'000;

// Reading and answering 100 MB takes a few seconds, more under the sanitizers.
constexpr std::chrono::milliseconds long_deadline{120'000};

// The peak memory the program may reach for an input of `size` bytes, `times` its size and the
// program's own.
constexpr std::uint64_t memory_bound(std::size_t size, std::uint64_t times)
{
    return times * std::uint64_t{size} + 20'000'000;
}

// The process's peak resident memory in bytes (VmHWM), or none when it cannot be read.
std::optional<std::uint64_t> peak_memory(pid_t pid)
{
    auto text = read_proc_file(pid, "status");
    if (!text)
        return std::nullopt;
    std::istringstream status(*text);
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;  // given in kB
    return std::nullopt;
}

// Checks the program's peak memory against the bound for `size` bytes of input.
void expect_memory_within(const Program& program, std::size_t size, std::uint64_t times = 3)
{
    auto peak = peak_memory(program.pid());
    ASSERT_TRUE(peak) << "no VmHWM for the program";
#ifdef KAVUNO_PROGRAM_SANITIZED
    static_cast<void>(size);
    static_cast<void>(times);
    std::cout << "peak memory " << *peak / 1'000'000 << " MB (not checked under the sanitizers)\n";
#else
    EXPECT_LE(*peak, memory_bound(size, times))
        << "peak memory " << *peak / 1'000'000 << " MB for " << size / 1'000'000 << " MB of input";
#endif
}

class LongInput : public E2eTest {
protected:
    // Ends the program at its prompt with 0 and checks that it ended well.
    static void end(Program& program)
    {
        program.send_line("0");
        auto status = program.wait_exit(long_deadline);
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
    }

    // The program on pipes, with the fake player. Its memory is limited too, far above what it
    // needs, so that a program that kept what it reads would fail here soon instead of taking
    // the machine's memory (the sanitizers' runtime needs more address space than any limit).
    static RunOptions options(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.end(), {"-p", fake_player()});
        RunOptions options(std::move(arguments), Stdio::pipes);
#ifndef KAVUNO_PROGRAM_SANITIZED
        options.address_space_limit = 256'000'000;
#endif
        return options;
    }
};

// Sends `piece` to the program `count` times: a long input without a copy of it all in the test.
// Each write returns once the program has read all but what the pipe holds.
void send_repeated(Program& program, std::string_view piece, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        program.send(piece);
}

// Checks, while the program runs, that its peak memory stays small whatever the length of the
// line it is reading: it must not keep the line.
void expect_small_memory_while_reading(Program& program)
{
    // The peak is read from /proc while the program waits for more input; a program that has
    // gone (killed for its memory, say) has none to read.
    if (auto peak = peak_memory(program.pid()); !peak) {
        auto status = program.wait_exit();
        FAIL() << "no peak memory to be read: the program "
               << (status ? "ended while reading the line, " + describe_status(*status) : std::string("still runs"));
    }
    expect_memory_within(program, 0);
}

TEST_F(LongInput, LineOfTwoHundredMegabytesAtThePrompt)
{
    constexpr std::size_t piece_size = 1 << 20;
    constexpr std::size_t pieces = 200;  // 200 MiB
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    // A run of ideographic spaces (three bytes each), which the reads cut at every place.
    std::string wide_spaces;
    while (wide_spaces.size() + 3 <= piece_size)
        wide_spaces += "\xE3\x80\x80";
    struct Row {
        const char* name;
        std::string before;  // sent `pieces` times
        std::string after;  // sent once, before the line feed
        const char* message;
    };
    // A number with more digits than any integer holds is a number, only out of range.
    const Row rows[] = {
        {"digits", std::string(piece_size, '9'), "", "\aInvalid selection."},
        {"letters", std::string(piece_size, 'x'), "", "\aPlease enter a valid number."},
        {"digits, then a letter", std::string(piece_size, '1'), "x", "\aPlease enter a valid number."},
        {"white space before a choice", wide_spaces, "1\t \xC2\xA0", "Now playing: One"},
    };
    std::size_t played = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Program program(sandbox, options());
        ASSERT_TRUE(program.expect(prompt));
        send_repeated(program, row.before, pieces);
        program.send(row.after);
        expect_small_memory_while_reading(program);
        program.send("\n");
        // Printed at once, then shown beneath the next menu.
        ASSERT_EQ(program.expect(prompt, long_deadline),
                  std::string(row.message) + "\n" + screen({"One"}, row.message));
        if (std::string_view(row.message).starts_with("Now playing")) {
            EXPECT_EQ(sandbox.wait_for_starts(++played).size(), played);
        }
        expect_memory_within(program, 0);
        end(program);
        EXPECT_EQ(sandbox.starts().size(), played);
    }
}

TEST_F(LongInput, LineWithoutEndAtThePromptWhileAStreamPlays)
{
    // What `kavuno < /dev/zero` reads: NUL bytes, and never a line feed. The test writes them
    // itself, so that it knows how far the program has read: a gigabyte, all but what the pipe
    // holds, leaves the program as small as it started. The line still ends in either way a line
    // can: its line feed at last, or an exit signal, which stops the player.
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    const std::string zeros(1 << 20, '\0');
    const std::string playing = "Now playing: One";
    for (bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "ended by SIGTERM" : "ended by a line feed");
        std::ofstream(sandbox.player_log(), std::ios::trunc).close();
        Program program(sandbox, options({"-a", "1"}));
        ASSERT_EQ(program.expect(prompt), playing + "\n" + screen({"One"}, playing));
        auto starts = sandbox.wait_for_starts(1);
        ASSERT_EQ(starts.size(), 1U);
        send_repeated(program, zeros, 1024);
        expect_small_memory_while_reading(program);
        if (signal) {
            program.signal(SIGTERM);
            auto status = program.wait_exit(long_deadline);
            ASSERT_TRUE(status);
            EXPECT_EQ(describe_status(*status), "exit 0");
            EXPECT_EQ(program.rest(), "\nExiting...\n");
            EXPECT_TRUE(sandbox.terminated(starts[0].pid)) << "the player did not get SIGTERM";
        } else {
            // A line of NUL bytes is no number.
            program.send("\n");
            const std::string error = "\aPlease enter a valid number.";
            ASSERT_EQ(program.expect(prompt, long_deadline), error + "\n" + screen({"One"}, error));
            end(program);
        }
        EXPECT_TRUE(player_gone(starts[0].pid));
    }
}

TEST_F(LongInput, PlaylistsWithoutEndAreReadWithinBounds)
{
    // No address can be longer than one argument of a program: reading a line stops there, and a
    // playlist is read up to 16 MiB at most. Whatever the file holds, the answer comes at once
    // and the memory stays small.
    const fs::path file = sandbox.streams() / "01-Big.m3u";
    const std::string no_stream =
        "\aNo valid stream in file " + file.string() + ".\n\aNo valid stream URL found in " + file.string() + ".\n";
    const std::string too_long =
        "\aAn error occurred: Argument list too long\n\aNo valid stream URL found in " + file.string() + ".\n";
    const std::string big(input_size, 'a');
    std::string many_comments;
    while (many_comments.size() <= 17 * 1024 * 1024)
        many_comments += "#EXTINF:-1,A station of the same name again and again\n";
    struct Row {
        const char* name;
        std::function<void()> make;  // writes the playlist
        std::string answer;  // what the choice prints before the next screen
        std::optional<std::string> played;  // the address the player gets
    };
    const std::vector<Row> rows = {
        {"an address line of 100 MB", [&] { sandbox.playlist("01-Big.m3u", "http://" + big + "\n"); }, too_long,
         std::nullopt},
        {"endless zeros", [&] { fs::create_symlink("/dev/zero", file); }, too_long, std::nullopt},
        {"a sparse 1 GB file without a line break",
         [&] {
             sandbox.playlist("01-Big.m3u", "");
             fs::resize_file(file, 1'000'000'000);
         },
         too_long, std::nullopt},
        {"a comment line of 100 MB before the address",
         [&] { sandbox.playlist("01-Big.m3u", "#" + big + "\nhttp://example.test/after\n"); }, no_stream, std::nullopt},
        {"an address after 17 MiB of comments",
         [&] { sandbox.playlist("01-Big.m3u", many_comments + "http://example.test/after\n"); }, no_stream,
         std::nullopt},
        {"an address after a long comment line",
         [&] { sandbox.playlist("01-Big.m3u", "#" + std::string(100'000, 'c') + "\nhttp://example.test/after\n"); },
         "Now playing: Big\n", "http://example.test/after"},
        {"text that is not valid before a long address",
         [&] { sandbox.playlist("01-Big.m3u", "#\xFF\nhttp://" + big + "\n"); },
         "\aError reading file " + file.string() + ": the text is not valid UTF-8\n\aNo valid stream URL found in " +
             file.string() + ".\n",
         std::nullopt},
    };
    std::size_t played = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(file);
        row.make();
        Program program(sandbox, RunOptions({"-p", fake_player()}, Stdio::pipes));
        ASSERT_TRUE(program.expect(prompt));
        program.send_line("1");
        auto shown = program.expect(prompt, long_deadline);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(shown->starts_with(row.answer)) << shown->substr(0, 300);
        if (row.played) {
            auto starts = sandbox.wait_for_starts(++played);
            ASSERT_EQ(starts.size(), played);
            EXPECT_EQ(starts.back().args.back(), *row.played);
        }
        // Far below the size of the file: a few chunks and one line of the longest argument.
        expect_memory_within(program, 0);
        end(program);
        EXPECT_EQ(sandbox.starts().size(), played) << "no player may start on a failed choice";
    }
}

TEST_F(LongInput, SettingsFileOfOneHundredMegabytesIsRefused)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    // Readable as settings, were it not so large: it would autoplay the first stream.
    std::string text = "[Settings]\nautoplay = 1\nplayer = " + fake_player() + "\n";
    text += "player_options = " + std::string(input_size, 'x') + "\n";
    sandbox.write_file(sandbox.program_dir() / "kavuno.ini", text);
    Program program(sandbox, RunOptions({}, Stdio::pipes));
    // Every setting keeps its default: no autoplay.
    ASSERT_EQ(program.expect(prompt, long_deadline),
              "Unexpected error while loading config: kavuno.ini is larger than 64 MiB\n" + screen({"One"}));
    expect_memory_within(program, 0);
    end(program);
    EXPECT_TRUE(sandbox.starts().empty());
}

// Settings files under the size limit whose every few bytes make a key, a section or a long value:
// the reader keeps them in a few times their size, and still finds the settings among them.
TEST_F(LongInput, SettingsFilesOfTwentyMegabytesInTinyPieces)
{
    constexpr std::size_t size = 20'000'000;
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    const std::string settings = "[Settings]\nautoplay = 1\nplayer = " + fake_player() + "\n";
    // `before` and `after` around a number of its own, again and again.
    auto repeated = [](std::string_view before, std::string_view after) {
        std::string text;
        for (unsigned i = 0; text.size() < size; ++i)
            text.append(before).append(std::to_string(i)).append(after);
        return text;
    };
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"a key on every line", settings + repeated("k", "=\n")},
        {"a section on every line", settings + repeated("[s", "]\n")},
        {"one long value", settings + "other = " + std::string(size, 'x') + "\n"},
    };
    std::size_t played = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sandbox.write_file(sandbox.program_dir() / "kavuno.ini", row.text);
        Program program(sandbox, RunOptions({}, Stdio::pipes));
        auto shown = program.expect(prompt, long_deadline);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->starts_with("Now playing: One\n")) << shown->substr(0, 300);
        EXPECT_EQ(sandbox.wait_for_starts(++played).size(), played) << "the settings were read: autoplay started";
        expect_memory_within(program, row.text.size(), 5);
        end(program);
    }
}

}  // namespace
}  // namespace kavuno::e2e
