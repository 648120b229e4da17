/*
 * Turns the arguments of kavuno-stations into a command to carry out, a help text or a usage
 * error, and prints and runs nothing itself. Parser reads the arguments once from left to right;
 * the first positional one is looked up in the commands table and from then on decides which long
 * options are known. Options that belong to a command must therefore follow it, while help and the
 * directory may also come before it. What a command needs is checked after the last argument, and
 * each error message carries the usage line of the command found so far.
 */
#include "stations/command_line.h"

#include <charconv>
#include <vector>

#include "platform/text_encoding.h"
#include "shell/long_options.h"
#include "stations/selection.h"

namespace kavuno::stations {

namespace {

// The leading line break leaves a blank line below the usage line that help_text puts in front;
// the texts in commands begin the same way.
constexpr std::string_view program_help = R"(
Fills the stream directory of kavuno: one playlist per station, named so that kavuno's menu
shows the stations in the order they were added.

commands:
  add NAME ADDRESS      write one station
  import [--dry-run] FILE_OR_URL...
                        split M3U, PLS and XSPF playlists into one station each
  search [OPTIONS] [NAME]
                        look stations up in the community radio directory
  check [NUMBER...]     tell which stations of the stream directory answer

options:
  -h, --help            show this help message and exit; after a command, the command's help
  -d DIRECTORY, --directory DIRECTORY
                        the stream directory (default: kavuno's, from the kavuno.ini beside
                        this program)

Run "kavuno-stations COMMAND -h" for the help of a command.
)";

enum class Name { add, import, search, check };

struct CommandInfo {
    Name name;
    std::string_view word;
    std::string_view usage;  ///< after "kavuno-stations [-h] [-d DIRECTORY] "
    std::string_view help;
};

// A new command needs an entry here, a Name, a case in the switch of parse() and a place in
// program_help and in the message for an invalid choice, which list the words by hand.
constexpr CommandInfo commands[] = {
    {Name::add, "add", "add NAME ADDRESS", R"(
Writes one station into the stream directory, as the playlist NN-NAME.m3u, NN following the
highest number there. NAME is made safe as a file name; ADDRESS must be an http or https
address.

positional arguments:
  NAME                  the name kavuno's menu shows
  ADDRESS               the stream address (http:// or https://)
)"},
    {Name::import, "import", "import [--dry-run] FILE_OR_URL...", R"(
Splits playlists into one station each, in their order: extended M3U and M3U8 (#EXTINF titles),
PLS (FileN and TitleN) and XSPF (each track's location and title), read from files or fetched
from http or https addresses. Entries whose address is not an http or https address are left
out, and said so.

positional arguments:
  FILE_OR_URL           a playlist file, or the http or https address of one

options:
  --dry-run             show what would be written, and write nothing
)"},
    {Name::search, "search",
     "search [--tag TAG] [--country CODE] [--language LANGUAGE] [--codec CODEC] [--limit N] [--add LIST] "
     "[--server URL] [NAME]",
     R"(
Looks stations up in the community radio directory (radio-browser.info) and lists them in a
numbered table, the most voted first; "!" marks a station that failed the directory's last
check. The table fits the terminal's width (without a terminal: the COLUMNS environment
variable, else 80 columns); longer names are cut. The stations chosen by number are added as
"kavuno-stations add" adds them, with the directory's address of the stream: those --add names,
else, when standard input and output are a terminal, those typed in after the table.

positional arguments:
  NAME                  a part of the station's name

options:
  --tag TAG             a tag, such as jazz
  --country CODE        a country, by its two-letter code (DE, FR, ...)
  --language LANGUAGE   a language, such as german
  --codec CODEC         a codec, such as MP3 or AAC
  --limit N             list at most N stations (1 to 1000; default 20)
  --add LIST            add these stations of the list without asking: numbers and ranges,
                        such as 1,3 or "2 5-7"
  --server URL          ask this server of the directory (default: the KAVUNO_STATIONS_SERVER
                        environment variable, else those the directory's DNS names, one after
                        the other until one answers)
)"},
    {Name::check, "check", "check [NUMBER...]", R"(
Connects to the address of every station in the stream directory, or of those with the menu
numbers given, the way a player does (a few at a time), and tells which ones answer with a
stream. Ends with status 1 when any does not, or when a number is not in the menu.

positional arguments:
  NUMBER                a number of kavuno's menu, or a range of them such as 4-6
)"},
};

std::string usage_line(const CommandInfo* command)
{
    std::string line = "usage: " + std::string(program_name) + " [-h] [-d DIRECTORY] ";
    line += command != nullptr ? std::string(command->usage) : std::string("COMMAND ...");
    return line + "\n";
}

std::string help_text(const CommandInfo* command)
{
    return usage_line(command) + std::string(command != nullptr ? command->help : program_help);
}

// Whether `text` is a list of numbers and ranges; whether they are in the list is told later.
bool well_formed(std::string_view text)
{
    auto numbers = parse_selection(text, 1000);  // no list is longer
    return numbers || numbers.error().kind != SelectionError::Kind::malformed;
}

// Arguments as they may be shown in a message: their controls made visible.
using platform::shown;

// A null target marks an option that takes no value. The other targets point to locals of parse(),
// so an entry must not outlive that call.
struct ValueOption {
    std::string_view long_name;
    std::string* target;
};

// Holds the state of one reading, which parse() and its helpers share: the command found so far,
// the first word that named none, and the directory. Nothing resets it, so each command line needs
// a new object, and the arguments must outlive it.
class Parser {
public:
    explicit Parser(std::span<const std::string> args)
        : args_(args)
    {
    }

    // Errors in the options return from within the loop, so they come before help, and help comes
    // before missing or surplus arguments: "add -h" shows the help, but "-h --nope" is an error.
    std::variant<Invocation, HelpText, UsageText> parse()
    {
        std::vector<std::string> positional;
        bool help = false;
        std::string dry_run_word;
        SearchCommand search;
        // Kept as text and checked after the loop, so of several limits only the last one counts
        // and must be valid.
        std::string limit;
        std::string add;
        // Stays empty: its address only tells the directory option from the others.
        std::string directory;  // (a value taken on into directory_)
        for (std::size_t i = 0; i < args_.size(); ++i) {
            const std::string& arg = args_[i];
            if (arg == "--") {
                // Behind "--" even words that begin with "-" are positional, and the first may
                // still name the command.
                for (++i; i < args_.size(); ++i)
                    take_positional(positional, args_[i]);
                break;
            }
            if (arg.size() < 2 || arg.front() != '-') {
                take_positional(positional, arg);
                continue;
            }
            if (arg == "-h") {
                help = true;
                continue;
            }
            // -d DIRECTORY, -dDIRECTORY
            if (arg.starts_with("-d")) {
                // The empty long name leaves two forms: "-dmusic" gives "music", and a bare "-d"
                // takes the next argument and moves i past it.
                std::optional<std::string> value = option_value(arg, "", i);
                if (!value)
                    return error("argument -d/--directory: expected one argument");
                // An empty value changes nothing: an earlier directory stays, else none is set.
                if (!value->empty())
                    directory_ = std::move(*value);
                continue;
            }
            if (!arg.starts_with("--"))
                return error("unrecognized arguments: " + shown(arg));
            // The long options of the command named so far (before it, the program's own), by
            // their names or by a prefix that names one alone; a value attached after "=" or in
            // the next argument.
            std::vector<ValueOption> options = {{"help", nullptr}, {"directory", &directory}};
            if (command_ != nullptr && command_->name == Name::import)
                options.push_back({"dry-run", nullptr});
            if (command_ != nullptr && command_->name == Name::search)
                options.insert(options.end(),
                               {{"tag", &search.tag},
                                {"country", &search.country},
                                {"language", &search.language},
                                {"codec", &search.codec},
                                {"limit", &limit},
                                {"add", &add},
                                {"server", &search.server}});
            // Built in the order of options, so the index that comes back fits both lists.
            std::vector<std::string_view> names;
            for (const auto& option : options)
                names.push_back(option.long_name);
            const std::string_view body = std::string_view(arg).substr(2);
            const std::string_view name = body.substr(0, body.find('='));
            auto found = shell::match_long_option(names, name);
            if (!found)
                return error(shown(found.error()));
            if (!*found)
                return error("unrecognized arguments: " + shown(arg));
            const ValueOption& option = options[**found];
            const std::string full_name = "--" + std::string(option.long_name);
            if (option.target == nullptr) {
                // The sizes differ whenever a "=" was written, so "--dry-run=" is refused even
                // with nothing after it.
                if (name.size() != body.size())
                    return error("argument " + std::string(option.long_name == "help" ? "-h/" : "") + full_name +
                                 ": ignored explicit argument '" + shown(body.substr(name.size() + 1)) + "'");
                if (option.long_name == "help")
                    help = true;
                else
                    dry_run_word = full_name;
                continue;
            }
            // A shortened name is written out before the value is taken, since option_value
            // compares the full one: "--lim=5" becomes "--limit=5" and gives "5"; "--lim 5"
            // becomes "--limit" and takes the next argument.
            auto value =
                option_value(name.size() != body.size() ? full_name + std::string(body.substr(name.size())) : full_name,
                             full_name, i);
            if (!value)
                return error("argument " + std::string(option.target == &directory ? "-d/" : "") + full_name +
                             ": expected one argument");
            if (option.target == &directory) {
                if (!value->empty())
                    directory_ = std::move(*value);
            } else {
                *option.target = std::move(*value);
                // search.add is set only when the option came, so an empty list is still told
                // apart from none.
                if (option.target == &add)
                    search.add = add;
            }
        }
        // Asked only now, when the command is known wherever it stood: "-h add" and "add -h" give
        // the same text.
        if (help)
            return HelpText{help_text(command_)};
        if (command_ == nullptr)
            return error(unknown_command_.empty() ? "the following arguments are required: COMMAND"
                                                  : "invalid choice: '" + shown(unknown_command_) +
                                 "' (choose from 'add', 'import', 'search', 'check')");
        switch (command_->name) {
        case Name::add:
            if (positional.size() < 2)
                return error(positional.empty() ? "the following arguments are required: NAME, ADDRESS"
                                                : "the following arguments are required: ADDRESS");
            if (positional.size() > 2)
                return error("unrecognized arguments: " + joined(positional, 2));
            return Invocation{directory_, AddCommand{positional[0], positional[1]}};
        case Name::import:
            if (positional.empty())
                return error("the following arguments are required: FILE_OR_URL");
            return Invocation{directory_, ImportCommand{!dry_run_word.empty(), positional}};
        case Name::search: {
            if (positional.size() > 1)
                return error("unrecognized arguments: " + joined(positional, 1));
            if (!positional.empty())
                search.name = positional.front();
            // An empty text, even one given as "--limit=", leaves search.limit as it was.
            if (!limit.empty()) {
                int value = 0;
                // from_chars stops at the first character that is no digit, so its end must be the
                // end of the text: "20x" stops after "20" and is refused. A number too large for
                // int is reported in failure.
                auto [end, failure] = std::from_chars(limit.data(), limit.data() + limit.size(), value);
                if (failure != std::errc{} || end != limit.data() + limit.size() || value < 1 || value > 1000)
                    return error("argument --limit: '" + shown(limit) + "' is not a number from 1 to 1000");
                search.limit = value;
            }
            if (search.add && !well_formed(*search.add))
                return error("argument --add: '" + shown(*search.add) + "' is not a list of numbers and ranges");
            return Invocation{directory_, search};
        }
        case Name::check: {
            CheckCommand check;
            for (const auto& number : positional) {
                // Refused by itself, since an empty argument would leave no trace in the joined
                // list.
                if (number.empty() || !well_formed(number))
                    return error("argument NUMBER: '" + shown(number) + "' is not a number or a range");
                // The arguments become one list parted by spaces: "3" and "5-7" give "3 5-7".
                // Without arguments it stays empty.
                check.numbers += (check.numbers.empty() ? "" : " ") + number;
            }
            return Invocation{directory_, check};
        }
        }
        // Reached only for a Name without a case above, as each case returns.
        return error("the following arguments are required: COMMAND");
    }

private:
    // The first positional argument names the command; the rest belong to it.
    void take_positional(std::vector<std::string>& positional, const std::string& arg)
    {
        if (command_ != nullptr) {
            positional.push_back(arg);
            return;
        }
        // The first unknown word is the one the message names; later ones are dropped.
        if (!unknown_command_.empty())
            return;
        // By reference, as command_ keeps the address of the table's entry, not of a copy that
        // ends with the loop.
        for (const auto& command : commands)
            if (arg == command.word)
                command_ = &command;
        // An empty field means that no word came, so an empty argument is stored as two quotes to
        // be told from that.
        if (command_ == nullptr)
            unknown_command_ = arg.empty() ? std::string("''") : arg;
    }

    // The value of an option at `index`: attached ("-dX", "--name=X") or the next argument.
    std::optional<std::string> option_value(const std::string& arg, std::string_view long_name, std::size_t& index)
    {
        if (arg.starts_with(std::string(long_name) + "="))
            return arg.substr(long_name.size() + 1);
        if (arg.size() > 2 && !arg.starts_with("--"))
            return arg.substr(2);
        if (index + 1 >= args_.size())
            return std::nullopt;
        // The next argument is the value even if it begins with "-". index is the caller's loop
        // counter: raising it keeps the value from being read again as an argument of its own.
        return args_[++index];
    }

    std::string joined(const std::vector<std::string>& words, std::size_t first) const
    {
        std::string text;
        for (std::size_t i = first; i < words.size(); ++i)
            text += (i == first ? "" : " ") + shown(words[i]);
        return text;
    }

    UsageText error(const std::string& message) const
    {
        return UsageText{usage_line(command_) + std::string(program_name) + ": error: " + message + "\n"};
    }

    std::span<const std::string> args_;
    // Points into commands; null until a command was named, which also selects the program's own
    // usage and help.
    const CommandInfo* command_ = nullptr;
    std::string unknown_command_;
    std::optional<std::string> directory_;
};

}  // namespace

std::variant<Invocation, HelpText, UsageText> parse_command_line(std::span<const std::string> args)
{
    return Parser(args).parse();
}

}  // namespace kavuno::stations
