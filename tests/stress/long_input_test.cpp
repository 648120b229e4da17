// Input far longer than any real one: a 100 MB line typed at the prompt, playlists of 100 MB or
// without end, a 100 MB settings file. The program answers as for short input, never crashes, and
// its peak memory stays within a small multiple of the input (of the part it reads, for playlists).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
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
};

TEST_F(LongInput, LineOfOneHundredMegabytesAtThePrompt)
{
    sandbox.playlist("01-One.m3u", "http://example.test/one\n");
    struct Row {
        const char* name;
        char fill;
        const char* message;
    };
    // A number with more digits than any integer holds is a number, only out of range.
    const Row rows[] = {
        {"digits", '9', "\aInvalid selection."},
        {"letters", 'x', "\aPlease enter a valid number."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Program program(sandbox, RunOptions({"-p", fake_player()}, Stdio::pipes));
        ASSERT_TRUE(program.expect(prompt));
        std::string line(input_size, row.fill);
        line += '\n';
        program.send(line);
        line = std::string();
        ASSERT_EQ(program.expect(prompt, long_deadline),
                  std::string(row.message) + "\n" + screen({"One"}, row.message));
        expect_memory_within(program, input_size);
        end(program);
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
