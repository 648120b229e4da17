#pragma once
// The companion's command line: kavuno-stations [-h] [-d DIRECTORY] COMMAND ...

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavuno::stations {

inline constexpr std::string_view program_name = "kavuno-stations";

struct AddCommand {
    std::string name;
    std::string address;
};

struct ImportCommand {
    bool dry_run = false;
    std::vector<std::string> sources;  ///< files and http(s) addresses, in the order given
};

struct SearchCommand {
    std::string server;  ///< the directory's API server ("https://host"); empty: KAVUNO_STATIONS_SERVER, else DNS
    std::string name;
    std::string tag;
    std::string country;
    std::string language;
    std::string codec;
    int limit = 20;
    std::optional<std::string> add;  ///< --add: the numbers of the list to add ("1,3 5-7"), well-formed
};

struct CheckCommand {
    std::string numbers;  ///< the menu numbers to check ("2 4-6"), well-formed; empty: all
};

using Command = std::variant<AddCommand, ImportCommand, SearchCommand, CheckCommand>;

/// A command to run, in the stream directory given with -d, if one was.
struct Invocation {
    std::optional<std::string> directory;  ///< never empty: an empty -d leaves the default
    Command command;
};

/// A help request: the text for standard output before ending with status 0.
struct HelpText {
    std::string text;
};

/// A usage error: the usage line and one error line, for standard error and status 2.
struct UsageText {
    std::string text;
};

/// Parses the arguments after the program name. Options come before or after the command's name,
/// up to a "--" after which every argument is a value; a value follows its option as the next
/// argument, after "=" for a long option, or attached to a short one; the last repeat wins.
/// -h before the command asks for the program's help, after it for the command's.
[[nodiscard]] std::variant<Invocation, HelpText, UsageText> parse_command_line(std::span<const std::string> args);

}  // namespace kavuno::stations
