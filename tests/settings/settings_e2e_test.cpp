// The built program with a kavuno.ini beside it: file values that show in what the program does,
// the command line winning over the file, the stream directory check, files that are broken, and
// the fallback taken when a user may not create the configured directory.

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace kavuno::e2e {
namespace {

namespace fs = std::filesystem;

// The tests compare whole outputs, so this text has to match to the last character. The path
// appears as it was configured, not resolved: the setting "rel/sub" gives "Warning: Directory
// rel/sub does not exist. Creating it...".
std::string warning(const std::string& path)
{
    return "Warning: Directory " + path + " does not exist. Creating it...\n";
}

// Expected straight after warning() for the same path, because the program announces the attempt
// before it learns that it may not create the directory.
std::string refusal(const std::string& path)
{
    return "Error: Cannot create directory " + path + ". Using script directory instead.\n";
}

// The output that follows the choice "0" at the menu prompt. Runs that never reach a menu, such as
// those with no playlists, are expected to end without it.
const std::string bye = "[clear]\nBye!\n";

class SettingsFileTest : public E2eTest {
protected:
    // The number in front of each file name fixes its place in the menu, so autoplay = 2 means
    // "Second". The playlists lie in a directory the program does not use by default, so they show
    // up only if a setting or an option leads there.
    void SetUp() override
    {
        music = sandbox.root() / "music";
        sandbox.write_file(music / "01-First.m3u", "http://example.test/first\n");
        sandbox.write_file(music / "02-Second.m3u", "http://example.test/second\n");
        sandbox.write_file(music / "03-Third.m3u", "http://example.test/third\n");
    }

    // The file goes into the program directory, while relative paths in the tests start at
    // sandbox.root(). Loops over rows call this again and rely on the new text replacing the old.
    void write_settings(const std::string& text) const
    {
        sandbox.write_file(sandbox.program_dir() / "kavuno.ini", text);
    }

    fs::path music;
    // The menu entries for the files written by SetUp, in menu order and without the number and
    // the extension. Change both together.
    const std::vector<std::string> names{"First", "Second", "Third"};
};

// The rows spell the same settings in different ways, so a single expected announcement, built
// outside the loop, serves them all.
TEST_F(SettingsFileTest, FileValuesShowInWhatTheProgramDoes)
{
    // A playlist in the default directory shows if the file's directory were not used.
    sandbox.playlist("01-Wrong.m3u", "http://example.test/wrong\n");
    const std::string player = fake_player();
    const std::string root = sandbox.root().string();
    struct Case {
        const char* name;
        std::string text;
    };
    // Decoys make a misread visible: autoplay = 3 under [Other] would play "Third", and the
    // commented autoplay = 1 would play "First". In the last row, a byte order mark precedes the
    // first header, root is found through [DEFAULT], and %(two)s resolves to 2 although its key
    // stands further down.
    const std::vector<Case> cases = {
        {"plain",
         "[Settings]\nplayer = " + player + "\nplayer_options = --no-video --volume=50\nautoplay = 2\ndirectory = " +
             music.string() + "\nlanguage =\ndebug = true\n"},
        {"letter case, colons, comments and other sections",
         "; KaVuNo\n[Other]\nautoplay = 3\n\n[Settings]\n# autoplay = 1\nPlayer: " + player +
             "\nPLAYER_OPTIONS:--no-video   --volume=50\nAutoPlay=2\n  ; indented comment\nDirectory=" +
             music.string() + "\nDEBUG = On\n"},
        {"DEFAULT, references, continuation lines and CRLF",
         "\xEF\xBB\xBF[DEFAULT]\r\nroot = " + root + "\r\ndebug = yes\r\n[Settings]\r\nplayer = " + player +
             "\r\nplayer_options =\r\n    --no-video\r\n    --volume=50\r\nautoplay = %(two)s\r\ntwo = 2\r\n"
             "directory = %(root)s/music\r\n"},
    };
    // The options are joined by single spaces here, although one row separates them with three
    // spaces and another with a line break. The "Command:" line is part of the text because each
    // row turns debug on.
    const std::string announcement =
        "Now playing: Second\nCommand: " + player + " --no-video --volume=50 http://example.test/second";
    // The record of player starts grows over the whole test, so the first row waits for one start
    // and the third for three.
    std::size_t played = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write_settings(row.text);
        // No arguments are given, so the player, its options, the playlist and the debug output
        // can only come from the file.
        Program program(sandbox, RunOptions());
        // The announcement is expected twice: once when the player starts, and again within the
        // screen drawn after it.
        EXPECT_EQ(program.expect(prompt), announcement + "\n" + screen(names, announcement));
        // The player is stopped only after it has logged its start.
        auto starts = sandbox.wait_for_starts(++played);
        // This has to be an ASSERT, since back() on an empty vector is undefined.
        ASSERT_EQ(starts.size(), played);
        EXPECT_EQ(starts.back().args,
                  (std::vector<std::string>{player, "--no-video", "--volume=50", "http://example.test/second"}));
        program.send_line("0");
        auto status = program.wait_exit();
        // Stops the test if there is no exit status, because the next line dereferences it.
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_EQ(program.rest(), bye);
    }
}

// Each file value that an option overrides is chosen to show if it got through: a player that does
// not exist, autoplay 3, and debug off. No option replaces player_options, so "--from-file" among
// the player's arguments proves that the file was read at all.
TEST_F(SettingsFileTest, TheCommandLineWins)
{
    // Two levels are missing, so the program has to create the parent directory as well.
    const fs::path from_file = sandbox.root() / "from-file" / "streams";
    write_settings("[Settings]\nplayer = /nonexistent/player\nplayer_options = --from-file\nautoplay = 3\n"
                   "directory = " +
                   from_file.string() + "\ndebug = no\n");
    const std::string player = fake_player();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string announcement;
        std::string address;
    };
    // The first row uses short options and the second mostly long ones, including the form with
    // "=". In the second row the empty -a counts as not given, so the file's 3 selects "Third",
    // and without --debug the file's debug = no keeps the "Command:" line out of the announcement.
    const std::vector<Case> cases = {
        {"every option",
         {"-p", player, "-a", "1", "-d", music.string(), "--debug"},
         "Now playing: First\nCommand: " + player + " --from-file http://example.test/first",
         "http://example.test/first"},
        {"an empty autoplay option leaves the file's",
         {"--player=" + player, "-a", "", "--directory", music.string()},
         "Now playing: Third",
         "http://example.test/third"},
    };
    std::size_t played = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The previous row's run created this directory. Left in place, it would suppress the
        // warning that each row expects.
        fs::remove_all(sandbox.root() / "from-file");
        Program program(sandbox, RunOptions(row.args));
        // The file's directory is made at start-up, before the command line replaces it.
        EXPECT_EQ(program.expect(prompt),
                  warning(from_file.string()) + row.announcement + "\n" + screen(names, row.announcement));
        // The directory exists although the menu lists the playlists from music, which shows that
        // it was created from the file's value and then not used.
        EXPECT_TRUE(fs::is_directory(from_file));
        auto starts = sandbox.wait_for_starts(++played);
        ASSERT_EQ(starts.size(), played);
        EXPECT_EQ(starts.back().args, (std::vector<std::string>{player, "--from-file", row.address}));
        program.send_line("0");
        auto status = program.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(describe_status(*status), "exit 0");
        EXPECT_EQ(program.rest(), bye);
    }
}

TEST_F(SettingsFileTest, MissingStreamDirectoryIsCreated)
{
    // The default directory, used when no settings file names another one.
    const fs::path streams = sandbox.streams();
    // A regular file where the path "blocker/sub" needs a directory, so creation fails with "Not a
    // directory". The relative name puts it in the directory from which the program resolves its
    // own relative paths.
    sandbox.write_file("blocker", "not a directory");
    // Longer than any file system takes; a full disk or a read-only file system fails creation
    // the same way, with its own reason.
    const std::string too_long(300, 'n');
    struct Case {
        const char* name;
        std::string settings;  // empty: no settings file
        std::string shown;  // the directory as the messages show it
        fs::path created;  // empty: nothing is created
        std::string end;  // the menu loop's message
    };
    // The messages repeat a relative directory as it was written, while the directory itself
    // appears below sandbox.root(). When creation works, the directory is new and therefore empty,
    // so the run ends with "No M3U files found". When it fails, the reason appears in both
    // messages.
    const std::vector<Case> cases = {
        {"no settings file", "", streams.string(), streams, "\aNo M3U files found in " + streams.string() + ".\n"},
        {"a relative directory, below the working directory", "[Settings]\ndirectory = rel/sub\n", "rel/sub",
         sandbox.root() / "rel" / "sub", "\aNo M3U files found in rel/sub.\n"},
        // Creation fails, and both the start-up and the menu loop say why.
        {"a file in the way", "[Settings]\ndirectory = blocker/sub\n", "blocker/sub", "",
         "Error: Cannot create directory blocker/sub: Not a directory\n"
         "\aDirectory does not exist: blocker/sub: Not a directory\n"},
        {"a name too long", "[Settings]\ndirectory = " + too_long + "\n", too_long, "",
         "Error: Cannot create directory " + too_long +
             ": File name too long\n\aDirectory does not exist: " + too_long + ": File name too long\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both removals give each row the same start: the default directory has to be missing for
        // the first row's warning, and no settings file may be left over where a row has none.
        fs::remove_all(streams);
        fs::remove(sandbox.program_dir() / "kavuno.ini");
        if (!row.settings.empty())
            write_settings(row.settings);
        Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player()}), "0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        // There is no menu screen and no farewell in the expected text, because without playlists
        // the run ends by itself. The exit status is still 0, even when the directory could not be
        // created.
        EXPECT_EQ(outcome.out, warning(row.shown) + row.end);
        if (!row.created.empty()) {
            EXPECT_TRUE(fs::is_directory(row.created));
        }
        // A relative directory must be resolved from the working directory. Had the program's own
        // directory been used, "rel" would have appeared here.
        EXPECT_FALSE(fs::exists(sandbox.program_dir() / "rel"));
    }
}

// Broken settings files never stop the program: each gives its message, or none, and the
// program goes on with the file values taken before the fault.
TEST_F(SettingsFileTest, BrokenFilesGiveTheirMessageAndTheRightMix)
{
    using namespace std::string_literals;
    // None of the rows has a directory value that is taken, so the program lists its default
    // directory throughout. With the same playlists there, the expected screens can use names.
    for (const auto& name : {"01-First.m3u", "02-Second.m3u", "03-Third.m3u"})
        fs::copy_file(music / name, sandbox.streams() / name);
    const std::string player = fake_player();
    // Taken in this order: player_options, autoplay, then directory, language, debug.
    const std::string base = "[Settings]\nplayer_options = --from-file\nautoplay = 1\n";
    const std::string error = "Unexpected error while loading config: ";
    const std::string not_a_line = "neither a section header, a key line (key = value), a comment nor a continuation";
    const std::string lone = "a lone '%' in the value (write '%%' for a percent sign)";
    // The value of directory leads to c1, c1 to c2 and so on up to c12, which makes 12 steps
    // against the limit of 10. The chain ends in a directory that exists, so only its depth can
    // make it fail.
    std::string deep_chain = "directory = %(c1)s\n";
    for (int i = 1; i <= 11; ++i)
        deep_chain += "c" + std::to_string(i) + " = %(c" + std::to_string(i + 1) + ")s\n";
    deep_chain += "c12 = " + sandbox.streams().string() + "\n";
    // Each comment line adds 203 bytes until the text reaches 10 MiB. The settings stand at the
    // top and must still be taken.
    std::string ten_mb = base;
    while (ten_mb.size() < (10U << 20))
        ten_mb += "; " + std::string(200, '-') + "\n";

    struct Case {
        const char* name;
        std::string text;  // empty: see `directory`
        std::string message;  // empty: none
        // When false, autoplay stays at its default, nothing is played, and the plain menu is
        // expected.
        bool file_values;  // whether autoplay and player_options come from the file
        bool directory = false;  // kavuno.ini is a directory
    };
    const std::vector<Case> cases = {
        {"a sound file", base, "", true},
        {"a lone % in directory", base + "directory = 100%\n", "key 'directory': " + lone, true},
        {"a missing key in language", base + "language = %(nope)s\n",
         "key 'language': reference to the missing key 'nope' in the value", true},
        {"a loop in debug", base + "debug = %(a)s\na = %(b)s\nb = %(A)s\n",
         "key 'debug': references loop: 'a' -> 'b' -> 'a'", true},
        {"a chain deeper than 10 steps", base + deep_chain, "key 'directory': references nested deeper than 10 steps",
         true},
        {"a bad boolean", base + "debug = maybe\n",
         "key 'debug': 'maybe' is not a boolean (1, yes, true, on or 0, no, false, off)", true},
        {"a lone % before the keys are reached", "[Settings]\nplayer = 50%\n" + base.substr(11),
         "key 'player': " + lone, false},
        {"a duplicate section", base + "[Settings]\n", "line 4: duplicate section 'Settings'", false},
        {"a duplicate key", base + "Autoplay = 2\n", "line 4: duplicate key 'Autoplay' in section 'Settings'", false},
        // Keys ignore letter case by Unicode's rule: É is a capital é, the Kelvin sign a capital k.
        {"a duplicate key in other capitals beyond ASCII", base + "\xC3\x89t\xC3\xA9 = 1\n\xC3\xA9T\xC3\x89 = 2\n",
         "line 5: duplicate key '\xC3\xA9T\xC3\x89' in section 'Settings'", false},
        {"the Kelvin sign is a capital k", base + "knob = 1\n\xE2\x84\xAAnob = 2\n",
         "line 5: duplicate key '\xE2\x84\xAAnob' in section 'Settings'", false},
        {"a reference in other capitals beyond ASCII",
         "[Settings]\n\xC3\x89T\xC3\x89 = --from-file\nplayer_options = %(\xC3\xA9t\xC3\xA9)s\nautoplay = 1\n", "",
         true},
        {"a key line before the first header", "debug = yes\n" + base,
         "line 1: a key line before the first section header", false},
        {"a line that is nothing", base + "play loud\n", "line 4: " + not_a_line, false},
        {"undecodable bytes",
         base +
             "language = fran\xE7"
             "ais\n",
         "line 4: text that is not valid UTF-8", false},
        // A NUL byte is a character: only in a value that is taken does it do harm.
        {"NUL bytes in a comment, an ignored key and an ignored section",
         base + "# a \0 b\nother\0 = \0\n[Other\0]\nplayer = \0\n"s, "", true},
        {"a NUL byte in a value that is taken", base + "debug = y\0es\n"s, "key 'debug': a NUL byte in the value",
         true},
        {"a 1 MB line", base + std::string(1U << 20, '#') + "\n" + std::string(1U << 20, '=') + "\n",
         "line 5: a key line without a key name", false},
        {"a 10 MB file", ten_mb, "", true},
        {"an empty file", "", "", false},
        {"a directory", "", "", false, true},
    };
    // The player and the debug switch come from the command line in every row, so this text
    // depends on the file only through autoplay and player_options.
    const std::string announcement =
        "Now playing: First\nCommand: " + player + " --from-file http://example.test/first";
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row left. The last row needs this most, since a directory
        // cannot be created where a file stands.
        fs::remove_all(sandbox.program_dir() / "kavuno.ini");
        if (row.directory)
            fs::create_directory(sandbox.program_dir() / "kavuno.ini");
        else
            write_settings(row.text);
        Outcome outcome = run_with_input(sandbox, RunOptions({"-p", player, "--debug"}), "0\n");
        EXPECT_EQ(outcome.status, "exit 0");
        std::string expected = row.message.empty() ? "" : error + row.message + "\n";
        // The error line, if there is one, comes first, followed by the menu with or without an
        // announcement, depending on which values survived.
        expected += row.file_values ? announcement + "\n" + screen(names, announcement) : screen(names);
        EXPECT_EQ(outcome.out, expected + bye);
        // The messages about a broken file belong to standard output, so nothing may appear here.
        EXPECT_EQ(outcome.err, "");
    }
}

// A user who may not create the configured directory gets the program directory's "streams".
// The program runs as "nobody" when the tests run as root, since root may create anything.
class UnprivilegedTest : public SettingsFileTest {
protected:
    // Prepares a sandbox that another user can enter and run programs in, then a directory where
    // that user may not create anything.
    void SetUp() override
    {
        SettingsFileTest::SetUp();
        const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
            fs::perms::others_read | fs::perms::others_exec;
        // Reaching a file takes search permission on each directory above it, so the root and bin
        // directories are opened along with the "clear" command itself.
        for (const auto& path : {sandbox.root(), sandbox.bin_dir(), sandbox.bin_dir() / "clear"})
            fs::permissions(path, open);
        // Anyone may write here, so that the unprivileged program can create its "streams"
        // directory. The fallback test takes this right away for one of its rows.
        fs::permissions(sandbox.program_dir(), fs::perms::all);
        // The program's real executable stays in the program directory, which it reports as its own;
        // what the tests start is a script that drops privileges and runs it.
        const fs::path real = sandbox.program_dir() / "kavuno-real";
        fs::rename(sandbox.executable(), real);
        fs::permissions(real, open);
        const std::string drop = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
        // With exec the program takes the place of the shell, so the exit status the tests see is
        // its own. "$@" hands on the arguments unchanged, including empty ones and those with
        // spaces.
        sandbox.write_file(sandbox.executable(), "#!/bin/sh\nexec " + drop + "'" + real.string() + "' \"$@\"\n");
        fs::permissions(sandbox.executable(), open);
        locked = sandbox.root() / "locked";
        fs::create_directory(locked);
        // Read and search only, for everyone: the owner is refused too unless it is root.
        fs::permissions(locked,
                        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    }

    void TearDown() override
    {
        // A test that stops early may leave this directory read-only, and then the files in it
        // could not be removed by an ordinary user.
        fs::permissions(sandbox.program_dir(), fs::perms::all);
        SettingsFileTest::TearDown();
    }

    fs::path locked;
};

TEST_F(UnprivilegedTest, RefusedCreationFallsBackToTheProgramsStreams)
{
    // The parent exists but is read-only, so creating "radio" is refused with a permission error.
    const std::string wanted = (locked / "radio").string();
    const std::string streams = sandbox.streams().string();
    struct Case {
        const char* name;
        bool streams_exists;
        bool program_dir_writable;
        std::string end;
    };
    // An existing fallback is used without a further message, and its playlist appears in the
    // menu. In the last row the program directory is read-only as well, so the second attempt
    // fails too and the run ends without a menu, still with status 0.
    const std::vector<Case> cases = {
        {"the fallback is created", false, true, "\aNo M3U files found in " + streams + ".\n"},
        {"the fallback exists", true, true, screen({"Here"}) + bye},
        {"the fallback cannot be created either", false, false,
         "Error: Cannot create directory " + streams + ": Permission denied\n\aDirectory does not exist: " + streams +
             "\n"},
    };
    write_settings("[Settings]\ndirectory = " + wanted + "\n");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Undoes the previous row, which may have created or filled the fallback. It needs write
        // permission on the program directory, which is restored after each run.
        fs::remove_all(sandbox.streams());
        if (row.streams_exists)
            sandbox.playlist("01-Here.m3u", "http://example.test/here\n");
        // For the last row, everyone keeps only read and search permission. The owner loses write
        // permission too, because without root the program runs as the same user as the tests.
        fs::permissions(sandbox.program_dir(),
                        row.program_dir_writable
                            ? fs::perms::all
                            : fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player()}), "0\n");
        // Restored before the checks, so that a failing check cannot affect the next row's
        // preparation.
        fs::permissions(sandbox.program_dir(), fs::perms::all);
        EXPECT_EQ(outcome.status, "exit 0");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, warning(wanted) + refusal(wanted) + row.end);
        // The fallback must exist if it was there before or could be created: true for the first
        // two rows, false for the third.
        EXPECT_EQ(fs::is_directory(sandbox.streams()), row.streams_exists || row.program_dir_writable);
        EXPECT_FALSE(fs::exists(locked / "radio"));
    }
}

// Had the file been read, the music directory and "First" playing would show. The expected screen
// has only "Here", from the default directory, with nothing playing and no message. The test needs
// this fixture because root could read the file whatever its permissions.
TEST_F(UnprivilegedTest, AnUnreadableFileGivesTheDefaultsQuietly)
{
    sandbox.playlist("01-Here.m3u", "http://example.test/here\n");
    write_settings("[Settings]\ndirectory = " + music.string() + "\nautoplay = 1\n");
    fs::permissions(sandbox.program_dir() / "kavuno.ini", fs::perms::none);
    Outcome outcome = run_with_input(sandbox, RunOptions({"-p", fake_player()}), "0\n");
    EXPECT_EQ(outcome.status, "exit 0");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, screen({"Here"}) + bye);
}

}  // namespace
}  // namespace kavuno::e2e
