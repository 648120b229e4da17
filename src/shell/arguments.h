#pragma once
// The command line: -a/--autoplay, -d/--directory, -p/--player, --debug and -h/--help.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kavuno {

struct Arguments {
    std::optional<std::string> autoplay;
    std::optional<std::string> directory;
    std::optional<std::string> player;
    bool debug = false;
};

/// A help request: the text to print on standard output before ending with status 0.
struct HelpRequest {
    std::string text;
};

/// A usage error: the usage summary and one error line, for standard error and status 2.
struct UsageError {
    std::string text;
};

/// Parses the arguments after the program name. A value follows its option as the next argument,
/// after "=" for a long option, or attached to a short option. A long option may be shortened to
/// any prefix that names only one option. The last repeat of an option wins.
[[nodiscard]] std::variant<Arguments, HelpRequest, UsageError> parse_arguments(std::span<const std::string> args,
                                                                               std::string_view program_name);

}  // namespace kavuno
