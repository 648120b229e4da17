// The settings file: which keys take their file values and which keep their defaults, the
// description of what went wrong, and files that are not what a settings file should be.

#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/temp_dir.h"
#include "unprivileged.h"

namespace kavuno::settings {
namespace {

namespace fs = std::filesystem;
using kavuno::test_support::TempDir;

// Only a prefix in these tests: the default stream directory is expected to be this path with
// "streams" added.
const fs::path program_dir = "/opt/kavuno";

// The six settings as plain values, so that a mismatch prints readably.
struct Values {
    std::string player;
    std::string player_options;
    std::string autoplay;
    // Held as text, so a comparison sees the exact spelling: "music/jazz" and an absolute path to
    // the same place would differ.
    std::string directory;
    std::string language;
    bool debug = false;

    // The defaulted comparison covers every member, so a new field is compared at once. The output
    // operator, values_of and mix still have to be extended by hand.
    bool operator==(const Values&) const = default;
};

// GoogleTest finds this operator through the namespace of Values and uses it in failure messages.
// The test without read permission also uses it to turn a result into text. The quotes make empty
// values and trailing spaces visible.
std::ostream& operator<<(std::ostream& out, const Values& values)
{
    return out << "{player '" << values.player << "', player_options '" << values.player_options << "', autoplay '"
               << values.autoplay << "', directory '" << values.directory << "', language '" << values.language
               << "', debug " << values.debug << "}";
}

// The values are matched to the fields of Values by position. Most are strings, so two of them
// swapped by mistake would still compile.
Values values_of(const Settings& settings)
{
    return {settings.player,   settings.player_options, settings.autoplay, settings.directory.string(),
            settings.language, settings.debug};
}

const Values default_values{"mpv", "--no-terminal", "", "/opt/kavuno/streams", "", false};
// Each value differs from its default above, so a key that was wrongly taken or wrongly skipped
// always shows. Keep it that way when changing either constant, and keep these values equal to
// those in full_file.
const Values file_values{"vlc", "--fs --volume=50", "2", "/music", "de_DE.UTF-8", true};

// The expected settings when the first `taken` keys, in the order they are taken, have their
// file values and the rest their defaults.
Values mix(std::size_t taken)
{
    // The order of these steps is the order in which the program takes the keys. For example,
    // mix(3) has the player, its options and autoplay from the file, but the default directory and
    // language, and debug off. mix(0) equals default_values and mix(6) equals file_values.
    Values values = default_values;
    if (taken > 0)
        values.player = file_values.player;
    if (taken > 1)
        values.player_options = file_values.player_options;
    if (taken > 2)
        values.autoplay = file_values.autoplay;
    if (taken > 3)
        values.directory = file_values.directory;
    if (taken > 4)
        values.language = file_values.language;
    if (taken > 5)
        values.debug = file_values.debug;
    return values;
}

const std::string full_file = "[Settings]\n"
                              "player = vlc\n"
                              "player_options = --fs --volume=50\n"
                              "autoplay = 2\n"
                              "directory = /music\n"
                              "language = de_DE.UTF-8\n"
                              "debug = yes\n";

// The full file with the value of one key replaced.
std::string with(const std::string& key, const std::string& value)
{
    // Searching with the line break in front and " = " behind matches only a whole key, so
    // "player" does not hit "player_options". Adding 1 steps over the line break. For "player" the
    // range runs from 11 to 23, which covers "player = vlc" and leaves the line's own break in
    // place. The key must be one of those in full_file.
    std::string text = full_file;
    auto start = text.find("\n" + key + " = ") + 1;
    auto end = text.find('\n', start);
    return text.replace(start, end - start, key + " = " + value);
}

// Builds keys that refer to one another, with a plain value at the end: chain(3) gives c1 =
// %(c2)s, c2 = %(c3)s and c3 = de_DE.UTF-8. A value that refers to c1 needs one step to get there,
// so chain(10) costs exactly 10 steps and is allowed, while chain(11) is one too many.
std::string chain(int length)
{
    std::string text;
    for (int i = 1; i < length; ++i)
        text += "c" + std::to_string(i) + " = %(c" + std::to_string(i + 1) + ")s\n";
    return text + "c" + std::to_string(length) + " = " + file_values.language + "\n";
}

// One text with its outcome. A row with an error can still have taken some keys, so both are
// checked.
struct MixCase {
    const char* name;
    std::string text;
    std::size_t taken;  // how many keys, in order, keep their file values
    std::string error;  // empty: no error
};

// Rows where the file is fine, or fails at one key or in its structure.
std::vector<MixCase> mix_cases()
{
    using namespace std::string_literals;
    return {
        {"the whole file", full_file, 6, ""},
        {"no text", "", 0, ""},
        {"the section in small letters", "[settings]" + full_file.substr(10), 0, ""},
        {"keys in capitals",
         "[Settings]\nPLAYER = vlc\nPlayer_Options: --fs --volume=50\nAutoPlay=2\n"
         "DIRECTORY = /music\nLanguage = de_DE.UTF-8\nDEBUG = Yes\n",
         6, ""},
        {"keys from DEFAULT", "[DEFAULT]" + full_file.substr(10) + "[Settings]\n", 6, ""},
        {"DEFAULT alone supplies no section", "[DEFAULT]" + full_file.substr(10), 0, ""},
        {"section value wins over DEFAULT", "[DEFAULT]\nplayer = other\n" + full_file, 6, ""},
        {"broken values elsewhere harm nothing", full_file + "other = 100%\n[Other]\nplayer = %(none)s\n", 6, ""},
        {"a lone % in player", with("player", "100%"), 0,
         "key 'player': a lone '%' in the value (write '%%' for a percent sign)"},
        {"a missing key in player_options", with("player_options", "%(nope)s"), 1,
         "key 'player_options': reference to the missing key 'nope' in the value"},
        {"a loop in autoplay", with("autoplay", "%(autoplay)s"), 2,
         "key 'autoplay': references loop: 'autoplay' -> 'autoplay'"},
        {"a lone % in directory", with("directory", "/music/100%"), 3,
         "key 'directory': a lone '%' in the value (write '%%' for a percent sign)"},
        {"a chain deeper than 10 steps in language", with("language", "%(c1)s") + chain(11), 4,
         "key 'language': references nested deeper than 10 steps"},
        {"a chain of 10 steps is fine", with("language", "%(c1)s") + chain(10), 6, ""},
        {"a bad boolean", with("debug", "maybe"), 5,
         "key 'debug': 'maybe' is not a boolean (1, yes, true, on or 0, no, false, off)"},
        {"an empty boolean", with("debug", ""), 5,
         "key 'debug': '' is not a boolean (1, yes, true, on or 0, no, false, off)"},
        {"a duplicate section", full_file + "[Settings]\n", 0, "line 8: duplicate section 'Settings'"},
        {"a duplicate key", full_file + "PLAYER = x\n", 0, "line 8: duplicate key 'PLAYER' in section 'Settings'"},
        {"a key line before the first header", "player = vlc\n" + full_file, 0,
         "line 1: a key line before the first section header"},
        {"a line without = or :", full_file + "debug yes\n", 0,
         "line 8: neither a section header, a key line (key = value), a comment nor a continuation"},
        {"undecodable bytes in a comment", full_file + "# caf\xE9\n", 0, "line 8: text that is not valid UTF-8"},
        {"a line that is only a NUL byte", full_file + std::string(1, '\0'), 0,
         "line 8: neither a section header, a key line (key = value), a comment nor a continuation (the line holds "
         "a NUL byte)"},
        // A NUL is a character: only a value that is taken cannot hold one.
        {"NUL bytes where nothing is taken",
         full_file + "# a \0 b\nother = x\0y\nplayer\0 = other\n[Settings\0]\nplayer = \0\n[DEFAULT]\nunused = \0\n"s,
         6, ""},
        {"a NUL byte in language", with("language", "de\0DE"s), 4, "key 'language': a NUL byte in the value"},
        {"a NUL byte in a value that player_options references",
         with("player_options", "%(options)s") + "options = --fs\0\n"s, 1,
         "key 'player_options': a NUL byte in the value of 'options'"},
    };
}

// Each text goes through both entry points, from memory and from a file, which must agree on the
// values and on the message.
TEST(ReadSettings, KeysBeforeAFaultKeepTheirFileValues)
{
    TempDir dir;
    for (const auto& row : mix_cases()) {
        SCOPED_TRACE(row.name);
        // The program directory matters only for the default of directory. No row needs
        // /opt/kavuno to exist.
        Loaded loaded = read_settings(row.text, program_dir, "UTF-8");
        EXPECT_EQ(values_of(loaded.settings), mix(row.taken));
        // An absent error is compared as an empty string, so a row with an empty error demands
        // that none was reported.
        EXPECT_EQ(loaded.error.value_or(""), row.error);

        // The same text read from a file.
        auto file = dir.write("kavuno.ini", row.text);
        Loaded from_file = load_settings_file(file, program_dir, "UTF-8");
        EXPECT_EQ(values_of(from_file.settings), mix(row.taken));
        EXPECT_EQ(from_file.error.value_or(""), row.error);
    }
}

TEST(ReadSettings, ValuesBecomeTheirFields)
{
    struct Case {
        const char* name;
        std::string lines;  // below [Settings]
        Values expected;
    };
    // Copies the defaults and applies one change, so a row states only what its lines alter and
    // all the other fields are checked against their defaults.
    auto defaults_with = [](auto change) {
        Values values = default_values;
        change(values);
        return values;
    };
    // Continuation lines are joined by line breaks, without their indentation and without the
    // empty first line. In the row where all are empty, only three fields change, since autoplay
    // and language are empty by default. An empty directory becomes ".", not the default one. For
    // debug = off and debug = 0 the result equals the defaults, so those rows show only that the
    // words are accepted without an error.
    const std::vector<Case> cases = {
        {"options stay one text", "player_options = --no-video   --volume=50",
         defaults_with([](Values& v) { v.player_options = "--no-video   --volume=50"; })},
        {"empty options", "player_options =", defaults_with([](Values& v) { v.player_options = ""; })},
        {"options over several lines", "player_options =\n  --no-video\n  --volume=50",
         defaults_with([](Values& v) { v.player_options = "--no-video\n--volume=50"; })},
        {"a relative directory stays relative", "directory = music/jazz",
         defaults_with([](Values& v) { v.directory = "music/jazz"; })},
        {"an empty directory is the current one", "directory =", defaults_with([](Values& v) { v.directory = "."; })},
        {"an empty player is taken as it is", "player =  ", defaults_with([](Values& v) { v.player = ""; })},
        {"all empty", "player =\nplayer_options =\nautoplay =\ndirectory =\nlanguage =\n", defaults_with([](Values& v) {
             v.player = "";
             v.player_options = "";
             v.directory = ".";
         })},
        {"a directory from references", "home = /home/me\ndirectory = %(home)s/radio 100%%",
         defaults_with([](Values& v) { v.directory = "/home/me/radio 100%"; })},
        {"autoplay is not checked here", "autoplay = abc", defaults_with([](Values& v) { v.autoplay = "abc"; })},
        {"debug on", "debug = On", defaults_with([](Values& v) { v.debug = true; })},
        {"debug 1", "debug = 1", defaults_with([](Values& v) { v.debug = true; })},
        {"debug TRUE", "debug = TRUE", defaults_with([](Values& v) { v.debug = true; })},
        {"debug off", "debug = off", default_values},
        {"debug 0", "debug: 0", default_values},
        {"a comment-like tail belongs to the value", "player = mpv # the default",
         defaults_with([](Values& v) { v.player = "mpv # the default"; })},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The header is added here, so a row's lines can hold several keys but belong to this one
        // section.
        Loaded loaded = read_settings("[Settings]\n" + row.lines + "\n", program_dir, "UTF-8");
        EXPECT_EQ(loaded.error.value_or(""), "");
        EXPECT_EQ(values_of(loaded.settings), row.expected);
    }
}

// Files that are not a settings file as it should be: either no message and all defaults, or
// the message and the right mix.
TEST(LoadSettingsFile, FilesOfEveryKind)
{
    TempDir dir;
    const auto file = dir.path() / "kavuno.ini";
    struct Case {
        const char* name;
        // Creates whatever should stand at the path of the settings file. It runs just before the
        // file is loaded, so that rows cannot disturb one another.
        std::function<void()> make;
        std::size_t taken;
        std::string error;
    };
    // Returns a function that writes the text later, when its row is reached. The text is captured
    // by copy because many arguments are temporaries that are gone by then, while file outlives
    // the rows and can be captured by reference.
    auto write = [&](const std::string& text) {
        return [&file, text] { std::ofstream(file, std::ios::binary) << text; };
    };
    // The settings come first and comment lines of 103 bytes follow until the text reaches 10 MiB,
    // so all six keys should be taken.
    const std::string ten_mb_comments = [] {
        std::string text = full_file;
        while (text.size() < (10U << 20))
            text += "# " + std::string(100, 'c') + "\n";
        return text;
    }();
    // The keys are numbered because a repeated key would be an error. They stand under [Other], so
    // none of them can touch the settings above.
    const std::string ten_mb_keys = [] {
        std::string text = full_file + "[Other]\n";
        for (int i = 0; text.size() < (10U << 20); ++i)
            text += "key_" + std::to_string(i) + " = " + std::string(80, 'v') + "\n";
        return text;
    }();
    // The text ends with a line break, so a line appended to it has the number of line breaks plus
    // one. The cast is there because count returns a signed type.
    const std::size_t ten_mb_lines = static_cast<std::size_t>(std::ranges::count(ten_mb_comments, '\n'));
    // A missing file, a directory and a named pipe all give the defaults without a message.
    // Opening a pipe for reading in the usual way blocks until someone writes to it, so a loader
    // that did so would hang here. A fault on the last line of 10 MB still discards the settings
    // at the top.
    const std::vector<Case> cases = {
        {"missing", [] {}, 0, ""},
        {"a directory", [&] { fs::create_directory(file); }, 0, ""},
        {"a named pipe", [&] { ::mkfifo(file.c_str(), 0644); }, 0, ""},
        {"a symbolic link to a settings file",
         [&] {
             // The link is followed, so the settings must come from its target, which lies beside
             // it under another name.
             std::ofstream(dir.path() / "real.ini") << full_file;
             fs::create_symlink(dir.path() / "real.ini", file);
         },
         6, ""},
        {"10 MB of comments after the settings", write(ten_mb_comments), 6, ""},
        {"10 MB of other keys", write(ten_mb_keys), 6, ""},
        {"10 MB with a fault on the last line", write(ten_mb_comments + "oops\n"), 0,
         "line " + std::to_string(ten_mb_lines + 1) +
             ": neither a section header, a key line (key = value), a comment nor a continuation"},
        {"a 1 MB line that is nothing", write(full_file + std::string(1U << 20, 'x') + "\n"), 0,
         "line 8: neither a section header, a key line (key = value), a comment nor a continuation"},
        {"a 1 MB line with a lone %", write(with("autoplay", std::string(1U << 20, 'x') + "%")), 2,
         "key 'autoplay': a lone '%' in the value (write '%%' for a percent sign)"},
        {"larger than 64 MiB",
         [&] {
             // Valid settings stand at the start, so the expected defaults show that the size
             // alone rules the file out.
             std::ofstream(file, std::ios::binary) << full_file;
             // One byte over the limit: 67108865 instead of 67108864. Extending a file this way
             // fills it with zero bytes, and many file systems need no disk space for them.
             fs::resize_file(file, (64U << 20) + 1);
         },
         0, "kavuno.ini is larger than 64 MiB"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Removes a file, a directory, a pipe or a link alike. For a link only the link itself
        // goes, not the file it points to.
        fs::remove_all(file);
        row.make();
        Loaded loaded = load_settings_file(file, program_dir, "UTF-8");
        EXPECT_EQ(values_of(loaded.settings), mix(row.taken));
        EXPECT_EQ(loaded.error.value_or(""), row.error);
    }
}

TEST(LoadSettingsFile, LongValueIsTakenWhole)
{
    TempDir dir;
    // A value of just over 1 MiB with a marker at each end, so that a cut at either side is
    // noticed.
    const std::string options = "--first " + std::string(1U << 20, 'o') + " --last";
    Loaded loaded = load_settings_file(dir.write("kavuno.ini", with("player_options", options)), program_dir, "UTF-8");
    EXPECT_EQ(loaded.error.value_or(""), "");
    EXPECT_EQ(loaded.settings.player_options, options);
    // debug stands below the long line, so its value shows that reading went on correctly after
    // it.
    EXPECT_EQ(loaded.settings.debug, true);
}

TEST(LoadSettingsFile, AFailedReadIsReported)
{
    // This file opens, but reading it from the start fails with EIO.
    Loaded loaded = load_settings_file("/proc/self/mem", program_dir, "UTF-8");
    // A file that opens but cannot be read leaves all the defaults, like a missing one, but unlike
    // a missing one it is reported.
    EXPECT_EQ(values_of(loaded.settings), default_values);
    // The message gives only the file's name, "mem", without the directories above it.
    EXPECT_EQ(loaded.error.value_or(""), "cannot read mem: Input/output error");
}

TEST(LoadSettingsFile, AFileWithoutReadPermissionGivesTheDefaultsQuietly)
{
    TempDir dir;
    // Other users need search permission on the directory. Without it they would be stopped there,
    // and the file's own permissions would not be tested.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    auto file = dir.write("kavuno.ini", full_file);
    // The replace option sets the permissions to none instead of adding to or removing from those
    // the file has.
    fs::permissions(file, fs::perms::none, fs::perm_options::replace);
    // The callback hands its result back as a string, so values and error are written into one
    // text there and compared as text afterwards.
    std::string outcome = kavuno::test_support::run_unprivileged([&] {
        Loaded loaded = load_settings_file(file, program_dir, "UTF-8");
        std::ostringstream text;
        text << values_of(loaded.settings) << " error '" << loaded.error.value_or("") << "'";
        return text.str();
    });
    // Built with the same output operator and the same wording as in the callback, so a change to
    // one has to be made in the other.
    std::ostringstream expected;
    expected << default_values << " error ''";
    EXPECT_EQ(outcome, expected.str());
}

TEST(ExampleFile, NamesEveryKeyWithItsDefault)
{
    Loaded loaded = load_settings_file(EXAMPLE_SETTINGS_FILE, program_dir, "UTF-8");
    EXPECT_EQ(loaded.error.value_or(""), "");
    // Loading the example has to give the same result as having no file at all.
    EXPECT_EQ(values_of(loaded.settings), default_values);
    // The file is read a second time as plain text, because the loaded values cannot tell a key
    // set to its default from a key that is not there.
    std::ifstream in(EXAMPLE_SETTINGS_FILE);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line break in front demands that the key starts a line, so a commented key does not
    // count. The " =" behind keeps "player" from being satisfied by "player_options".
    for (const char* key : {"player", "player_options", "autoplay", "language", "debug"})
        EXPECT_NE(text.find(std::string("\n") + key + " ="), std::string::npos) << key;
    // The default directory depends on where the program lies, so the example can show this key
    // only as a comment. An active line would replace /opt/kavuno/streams, which the check of the
    // values above expects.
    EXPECT_NE(text.find("\n# directory ="), std::string::npos);
}

}  // namespace
}  // namespace kavuno::settings
