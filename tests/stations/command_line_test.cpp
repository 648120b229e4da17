// The command line: commands with their arguments, the stream directory option anywhere before
// "--", help for the program and for each command, and usage errors.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "stations/command_line.h"

namespace kavuno::stations {
namespace {

std::variant<Invocation, HelpText, UsageText> parse(const std::vector<std::string>& args)
{
    return parse_command_line(args);
}

TEST(CommandLine, Commands)
{
    struct Row {
        std::vector<std::string> args;
        std::optional<std::string> directory;
        std::string summary;  // the command and its fields
    };
    auto summary = [](const Command& command) {
        struct Visitor {
            std::string operator()(const AddCommand& add) const { return "add|" + add.name + "|" + add.address; }
            std::string operator()(const ImportCommand& import) const
            {
                std::string text = import.dry_run ? "import dry" : "import";
                for (const auto& source : import.sources)
                    text += "|" + source;
                return text;
            }
            std::string operator()(const SearchCommand& search) const
            {
                return "search|" + search.name + "|" + search.tag + "|" + search.country + "|" + search.language + "|" +
                    search.codec + "|" + std::to_string(search.limit) + "|" + search.server +
                    (search.add ? "|add " + *search.add : "");
            }
            std::string operator()(const CheckCommand& check) const { return "check|" + check.numbers; }
        };
        return std::visit(Visitor{}, command);
    };
    const std::vector<Row> rows = {
        {{"add", "Jazz FM", "http://a.example/"}, std::nullopt, "add|Jazz FM|http://a.example/"},
        {{"-d", "music", "add", "A", "http://a.example/"}, "music", "add|A|http://a.example/"},
        {{"-dmusic", "add", "A", "B"}, "music", "add|A|B"},
        {{"--directory=music", "add", "A", "B"}, "music", "add|A|B"},
        {{"add", "--directory", "music", "A", "B"}, "music", "add|A|B"},
        {{"-d", "one", "-d", "two", "add", "A", "B"}, "two", "add|A|B"},
        {{"-d", "", "add", "A", "B"}, std::nullopt, "add|A|B"},
        {{"add", "--", "-name", "-d"}, std::nullopt, "add|-name|-d"},
        {{"add", "", ""}, std::nullopt, "add||"},
        {{"import", "a.m3u", "http://b.example/c.pls"}, std::nullopt, "import|a.m3u|http://b.example/c.pls"},
        {{"import", "--dry-run", "a.m3u"}, std::nullopt, "import dry|a.m3u"},
        {{"import", "a.m3u", "--dry-run", "-", "--", "--dry-run"}, std::nullopt, "import dry|a.m3u|-|--dry-run"},
        {{"search"}, std::nullopt, "search||||||20|"},
        {{"search", "--tag", "jazz", "--country=DE", "--language", "german", "--codec", "MP3", "--limit", "5", "Radio"},
         std::nullopt,
         "search|Radio|jazz|DE|german|MP3|5|"},
        {{"search", "--add", "1,3", "--server=http://s.example", "Jazz"},
         std::nullopt,
         "search|Jazz|||||20|http://s.example|add 1,3"},
        {{"search", "--add=2-4 7", "--limit", "3"}, std::nullopt, "search||||||3||add 2-4 7"},
        {{"search", "--add", "", "X"}, std::nullopt, "search|X|||||20||add "},
        {{"check"}, std::nullopt, "check|"},
        {{"check", "2"}, std::nullopt, "check|2"},
        {{"check", "1,3", "5-7", "--", "9"}, std::nullopt, "check|1,3 5-7 9"},
        // A long option shortened to a prefix that names it alone, as the launcher takes them.
        {{"--dir", "music", "add", "A", "B"}, "music", "add|A|B"},
        {{"--d=music", "add", "A", "B"}, "music", "add|A|B"},
        {{"search", "--ta", "jazz", "--cou=DE", "--li", "4", "--ad", "1"}, std::nullopt, "search||jazz|DE|||4||add 1"},
        {{"import", "--dr", "a.m3u"}, std::nullopt, "import dry|a.m3u"},
    };
    for (const auto& row : rows) {
        std::string trace;
        for (const auto& arg : row.args)
            trace += "[" + arg + "]";
        SCOPED_TRACE(trace);
        auto parsed = parse(row.args);
        auto* invocation = std::get_if<Invocation>(&parsed);
        ASSERT_NE(invocation, nullptr) << (std::holds_alternative<UsageText>(parsed) ? std::get<UsageText>(parsed).text
                                                                                     : "help");
        EXPECT_EQ(invocation->directory, row.directory);
        EXPECT_EQ(summary(invocation->command), row.summary);
    }
}

TEST(CommandLine, Help)
{
    struct Row {
        std::vector<std::string> args;
        std::string start;
    };
    const std::vector<Row> rows = {
        {{"-h"}, "usage: kavuno-stations [-h] [-d DIRECTORY] COMMAND ...\n"},
        {{"--help", "add"}, "usage: kavuno-stations [-h] [-d DIRECTORY] add NAME ADDRESS\n"},
        {{"add", "-h"}, "usage: kavuno-stations [-h] [-d DIRECTORY] add NAME ADDRESS\n"},
        {{"import", "--help"}, "usage: kavuno-stations [-h] [-d DIRECTORY] import [--dry-run] FILE_OR_URL...\n"},
        {{"search", "-h"}, "usage: kavuno-stations [-h] [-d DIRECTORY] search [--tag TAG]"},
        {{"check", "-h"}, "usage: kavuno-stations [-h] [-d DIRECTORY] check [NUMBER...]\n"},
        {{"add", "only-a-name", "-h"}, "usage: kavuno-stations [-h] [-d DIRECTORY] add NAME ADDRESS\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.front());
        auto parsed = parse(row.args);
        auto* help = std::get_if<HelpText>(&parsed);
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->text.starts_with(row.start)) << help->text;
        EXPECT_GT(help->text.size(), row.start.size());
    }
}

TEST(CommandLine, UsageErrors)
{
    struct Row {
        std::vector<std::string> args;
        std::string text;
    };
    const std::string usage = "usage: kavuno-stations [-h] [-d DIRECTORY] ";
    const std::string error = "kavuno-stations: error: ";
    const std::vector<Row> rows = {
        {{}, usage + "COMMAND ...\n" + error + "the following arguments are required: COMMAND\n"},
        {{"-d", "x"}, usage + "COMMAND ...\n" + error + "the following arguments are required: COMMAND\n"},
        {{"play"},
         usage + "COMMAND ...\n" + error + "invalid choice: 'play' (choose from 'add', 'import', 'search', 'check')\n"},
        {{"-x", "add"}, usage + "COMMAND ...\n" + error + "unrecognized arguments: -x\n"},
        {{"add"}, usage + "add NAME ADDRESS\n" + error + "the following arguments are required: NAME, ADDRESS\n"},
        {{"add", "A"}, usage + "add NAME ADDRESS\n" + error + "the following arguments are required: ADDRESS\n"},
        {{"add", "A", "B", "C"}, usage + "add NAME ADDRESS\n" + error + "unrecognized arguments: C\n"},
        {{"add", "-name", "B"}, usage + "add NAME ADDRESS\n" + error + "unrecognized arguments: -name\n"},
        {{"add", "--dry-run", "A", "B"}, usage + "add NAME ADDRESS\n" + error + "unrecognized arguments: --dry-run\n"},
        {{"add", "A", "B", "-d"},
         usage + "add NAME ADDRESS\n" + error + "argument -d/--directory: expected one argument\n"},
        {{"import"},
         usage + "import [--dry-run] FILE_OR_URL...\n" + error + "the following arguments are required: FILE_OR_URL\n"},
        {{"import", "--dry-run"},
         usage + "import [--dry-run] FILE_OR_URL...\n" + error + "the following arguments are required: FILE_OR_URL\n"},
        {{"check", "x"}, usage + "check [NUMBER...]\n" + error + "argument NUMBER: 'x' is not a number or a range\n"},
        {{"check", "3-1"},
         usage + "check [NUMBER...]\n" + error + "argument NUMBER: '3-1' is not a number or a range\n"},
        {{"check", ""}, usage + "check [NUMBER...]\n" + error + "argument NUMBER: '' is not a number or a range\n"},
        {{"check", "-2"}, usage + "check [NUMBER...]\n" + error + "unrecognized arguments: -2\n"},
        {{"add", "A", "B", "-\x1B[31m"}, usage + "add NAME ADDRESS\n" + error + "unrecognized arguments: -\\e[31m\n"},
        {{"search", "--l", "x"},
         usage +
             "search [--tag TAG] [--country CODE] [--language LANGUAGE] [--codec CODEC] [--limit N] [--add LIST] "
             "[--server URL] [NAME]\n" +
             error + "ambiguous option: --l could match --language, --limit\n"},
        {{"import", "--d", "a.m3u"},
         usage + "import [--dry-run] FILE_OR_URL...\n" + error +
             "ambiguous option: --d could match --directory, --dry-run\n"},
        {{"--help=x"}, usage + "COMMAND ...\n" + error + "argument -h/--help: ignored explicit argument 'x'\n"},
        {{"--tag", "jazz", "search"}, usage + "COMMAND ...\n" + error + "unrecognized arguments: --tag\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args.front());
        auto parsed = parse(row.args);
        auto* usage_error = std::get_if<UsageText>(&parsed);
        ASSERT_NE(usage_error, nullptr);
        EXPECT_EQ(usage_error->text, row.text);
    }
    for (const char* add : {"x", "1;2", "4-2", "1-"}) {
        SCOPED_TRACE(add);
        auto parsed = parse({"search", "--add", add});
        auto* usage_error = std::get_if<UsageText>(&parsed);
        ASSERT_NE(usage_error, nullptr);
        EXPECT_NE(usage_error->text.find("error: argument --add: '" + std::string(add) +
                                         "' is not a list of numbers and ranges\n"),
                  std::string::npos)
            << usage_error->text;
    }
    // A number past the list is told once the list is known.
    EXPECT_TRUE(std::holds_alternative<Invocation>(parse({"search", "--add", "5000"})));
    EXPECT_TRUE(std::holds_alternative<Invocation>(parse({"check", "0"})));
    for (const char* limit : {"0", "1001", "x", "5x", "-1"}) {
        SCOPED_TRACE(limit);
        auto parsed = parse({"search", "--limit", limit});
        EXPECT_TRUE(std::holds_alternative<UsageText>(parsed));
    }
}

}  // namespace
}  // namespace kavuno::stations
