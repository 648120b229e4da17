/*
 * Checks how a command line becomes one of three outcomes held in a variant: parsed options, a
 * request for help, or a usage error. The tests hand argument lists, without the program's own
 * name in front, to one helper and ask which alternative came back before looking inside it.
 * Tables cover the accepted spellings and the exact error lines, and the last two tests settle
 * which outcome wins when help and a mistake stand on the same command line.
 */
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace kavuno {
namespace {

// The fixed name is what the expected usage and error lines below begin with, so changing it here
// means changing those texts too.
std::variant<Arguments, HelpRequest, UsageError> parse(std::vector<std::string> args)
{
    return parse_arguments(args, "kavuno");
}

TEST(Arguments, AcceptedForms)
{
    // An empty optional means the option was not given, which differs from an empty value:
    // "--autoplay=" must yield "" and not an empty optional.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> autoplay, directory, player;
        bool debug;
    };
    // Values stay text exactly as typed: " 2 " keeps its spaces and "-a=2" gives "=2", since only
    // the long form treats = as a separator. A long name may be cut to any unique prefix, so
    // "--deb" and "--dir" are told apart at their third letter.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, {}, false},
        {"short with next value", {"-a", "3"}, "3", {}, {}, false},
        {"short with attached value", {"-dmusic", "-pvlc"}, {}, "music", "vlc", false},
        {"short with attached = keeps it", {"-a=2"}, "=2", {}, {}, false},
        {"long with =", {"--directory=/srv/radio"}, {}, "/srv/radio", {}, false},
        {"long with next value", {"--player", "mplayer"}, {}, {}, "mplayer", false},
        {"long with empty value", {"--autoplay="}, "", {}, {}, false},
        {"unique prefixes", {"--deb", "--dir", "x", "--pl=y", "--a", "1"}, "1", "x", "y", true},
        {"last repeat wins", {"-a", "1", "--autoplay", "2", "-a3"}, "3", {}, {}, false},
        {"negative number is a value", {"-a", "-1"}, "-1", {}, {}, false},
        {"lone dash is a value", {"-d", "-"}, {}, "-", {}, false},
        {"value with spaces", {"-a", " 2 "}, " 2 ", {}, {}, false},
        {"double dash ends options", {"--debug", "--"}, {}, {}, {}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto result = parse(row.args);
        // Ends the test at the first row with another outcome, because std::get below would throw
        // on the wrong alternative.
        ASSERT_TRUE(std::holds_alternative<Arguments>(result));
        const auto& parsed = std::get<Arguments>(result);
        EXPECT_EQ(parsed.autoplay, row.autoplay);
        EXPECT_EQ(parsed.directory, row.directory);
        EXPECT_EQ(parsed.player, row.player);
        EXPECT_EQ(parsed.debug, row.debug);
    }
}

TEST(Arguments, UsageErrors)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* error_line;
    };
    const std::vector<Case> cases = {
        {"unknown long", {"--volume", "3"}, "kavuno: error: unrecognized arguments: --volume\n"},
        {"unknown short", {"-x"}, "kavuno: error: unrecognized arguments: -x\n"},
        {"ambiguous prefix", {"--d", "x"}, "kavuno: error: ambiguous option: --d could match --directory, --debug\n"},
        {"missing value at end", {"-a"}, "kavuno: error: argument -a/--autoplay: expected one argument\n"},
        {"option where value belongs",
         {"--player", "--debug"},
         "kavuno: error: argument -p/--player: expected one argument\n"},
        {"value for a flag", {"--debug=yes"}, "kavuno: error: argument --debug: ignored explicit argument 'yes'\n"},
        {"stray argument", {"-a", "1", "extra"}, "kavuno: error: unrecognized arguments: extra\n"},
        {"argument after double dash", {"--", "-a", "1"}, "kavuno: error: unrecognized arguments: -a 1\n"},
        // Arguments are often file names: their terminal controls are shown, not sent.
        {"file names with controls",
         {"01-Red\x1b[31m.m3u", "a\nb"},
         "kavuno: error: unrecognized arguments: 01-Red\\e[31m.m3u a\\nb\n"},
        {"unknown option with controls", {"--\x1b]0;x\a"}, "kavuno: error: unrecognized arguments: --\\e]0;x\\a\n"},
    };
    // The start, the end and the newline count together pin the text to one usage line and one
    // error line. The row with "a\nb" depends on this: a newline passed through unescaped would
    // raise the count to 3.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto result = parse(row.args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(result));
        const auto& text = std::get<UsageError>(result).text;
        EXPECT_TRUE(text.starts_with("usage: kavuno [-h] [-a AUTOPLAY] [-d DIRECTORY] [-p PLAYER] [--debug]\n"))
            << text;
        EXPECT_TRUE(text.ends_with(row.error_line)) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "usage line and one error line";
    }
}

TEST(Arguments, HelpListsDescriptionAndEveryOption)
{
    // In the last list the unknown "-x" comes after "-h" and must not turn the help into an error.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"--he"}, {"-a", "1", "-h", "-x"}}) {
        SCOPED_TRACE(args.front());
        auto result = parse(args);
        ASSERT_TRUE(std::holds_alternative<HelpRequest>(result));
        const auto& text = std::get<HelpRequest>(result).text;
        // Each piece is searched for separately, so column widths and the order of the options may
        // change without failing the test.
        for (const char* expected :
             {"KaVuNo - Tobrelune", "-h, --help", "show this help message and exit", "-a AUTOPLAY, --autoplay AUTOPLAY",
              "Automatically play a stream at startup", "-d DIRECTORY, --directory DIRECTORY",
              "Directory containing M3U files", "-p PLAYER, --player PLAYER", "Media player executable", "--debug",
              "Enable debug output"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST(Arguments, ErrorBeforeHelpWins)
{
    auto result = parse({"--bogus", "-h"});
    EXPECT_TRUE(std::holds_alternative<UsageError>(result));
}

}  // namespace
}  // namespace kavuno
