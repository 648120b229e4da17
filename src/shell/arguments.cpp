#include "shell/arguments.h"

#include <array>
#include <vector>

#include "platform/text_encoding.h"
#include "shell/long_options.h"

namespace kavuno {

namespace {

enum class Option { help, autoplay, directory, player, debug };

struct OptionInfo {
    Option option;
    char short_name;  // '\0' when the option has none
    std::string_view long_name;
    std::string_view metavar;  // empty for flags
    std::string_view help;
};

constexpr std::array<OptionInfo, 5> options{{
    {Option::help, 'h', "help", "", "show this help message and exit"},
    {Option::autoplay, 'a', "autoplay", "AUTOPLAY", "Automatically play a stream at startup"},
    {Option::directory, 'd', "directory", "DIRECTORY", "Directory containing M3U files"},
    {Option::player, 'p', "player", "PLAYER", "Media player executable"},
    {Option::debug, '\0', "debug", "", "Enable debug output"},
}};

constexpr std::string_view description = "KaVuNo - Tobrelune";

std::string usage_line(std::string_view program)
{
    return "usage: " + std::string(program) + " [-h] [-a AUTOPLAY] [-d DIRECTORY] [-p PLAYER] [--debug]\n";
}

std::string help_text(std::string_view program)
{
    std::string text = usage_line(program) + "\n" + std::string(description) + "\n\noptions:\n";
    constexpr std::size_t help_column = 24;
    for (const auto& info : options) {
        std::string names;
        if (info.short_name != '\0') {
            names += '-';
            names += info.short_name;
            if (!info.metavar.empty())
                names += " " + std::string(info.metavar);
            names += ", ";
        }
        names += "--" + std::string(info.long_name);
        if (!info.metavar.empty())
            names += " " + std::string(info.metavar);
        std::string line = "  " + names;
        if (line.size() + 2 <= help_column)
            line += std::string(help_column - line.size(), ' ');
        else
            line += "\n" + std::string(help_column, ' ');
        text += line + std::string(info.help) + "\n";
    }
    return text;
}

std::string display_names(const OptionInfo& info)
{
    std::string names;
    if (info.short_name != '\0')
        names = std::string("-") + info.short_name + "/";
    return names + "--" + std::string(info.long_name);
}

// A following argument is taken as an option's value unless it looks like an option itself;
// negative numbers such as "-1" are values.
bool looks_like_option(std::string_view arg)
{
    if (arg.size() < 2 || arg.front() != '-')
        return false;
    return !(arg[1] >= '0' && arg[1] <= '9');
}

class Parser {
public:
    Parser(std::span<const std::string> args, std::string_view program)
        : args_(args)
        , program_(program)
    {
    }

    std::variant<Arguments, HelpRequest, UsageError> parse()
    {
        for (index_ = 0; index_ < args_.size(); ++index_) {
            std::string_view arg = args_[index_];
            bool ok = true;
            if (arg == "--") {
                if (index_ + 1 < args_.size())
                    return error("unrecognized arguments: " + joined_from(index_ + 1));
                break;
            }
            if (arg.starts_with("--"))
                ok = parse_long(arg.substr(2));
            else if (arg.size() > 1 && arg.front() == '-')
                ok = parse_short(arg.substr(1));
            else
                return error("unrecognized arguments: " + joined_from(index_));
            if (!ok)
                return *failure_;
            if (help_)
                return HelpRequest{help_text(program_)};
        }
        return result_;
    }

private:
    bool parse_long(std::string_view body)
    {
        auto equals = body.find('=');
        std::string_view name = body.substr(0, equals);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos)
            attached = body.substr(equals + 1);

        std::array<std::string_view, options.size()> long_names;
        for (std::size_t i = 0; i < options.size(); ++i)
            long_names[i] = options[i].long_name;
        auto found = shell::match_long_option(long_names, name);
        if (!found)
            return fail(found.error());
        if (!*found)
            return fail("unrecognized arguments: " + std::string(args_[index_]));
        const OptionInfo* match = &options[**found];

        if (match->metavar.empty()) {
            if (attached)
                return fail("argument " + display_names(*match) + ": ignored explicit argument '" +
                            std::string(*attached) + "'");
            return take_flag(*match);
        }
        if (attached)
            return take_value(*match, *attached);
        return take_next_value(*match);
    }

    bool parse_short(std::string_view cluster)
    {
        for (std::size_t i = 0; i < cluster.size(); ++i) {
            const OptionInfo* match = nullptr;
            for (const auto& info : options)
                if (info.short_name != '\0' && info.short_name == cluster[i])
                    match = &info;
            if (match == nullptr)
                return fail("unrecognized arguments: " + std::string(args_[index_]));
            if (match->metavar.empty()) {
                if (!take_flag(*match) || help_)
                    return true;
                continue;
            }
            if (i + 1 < cluster.size())
                return take_value(*match, cluster.substr(i + 1));
            return take_next_value(*match);
        }
        return true;
    }

    bool take_flag(const OptionInfo& info)
    {
        if (info.option == Option::help)
            help_ = true;
        else
            result_.debug = true;
        return true;
    }

    bool take_next_value(const OptionInfo& info)
    {
        if (index_ + 1 >= args_.size() || looks_like_option(args_[index_ + 1]))
            return fail("argument " + display_names(info) + ": expected one argument");
        ++index_;
        return take_value(info, args_[index_]);
    }

    bool take_value(const OptionInfo& info, std::string_view value)
    {
        switch (info.option) {
        case Option::autoplay: result_.autoplay = std::string(value); break;
        case Option::directory: result_.directory = std::string(value); break;
        case Option::player: result_.player = std::string(value); break;
        default: break;
        }
        return true;
    }

    std::string joined_from(std::size_t first) const
    {
        std::string joined;
        for (std::size_t i = first; i < args_.size(); ++i)
            joined += (i == first ? "" : " ") + args_[i];
        return joined;
    }

    bool fail(const std::string& message)
    {
        failure_ = error(message);
        return false;
    }

    UsageError error(const std::string& message) const
    {
        // The message quotes arguments, which may be file names holding terminal controls.
        auto shown = platform::shown(message);
        return UsageError{usage_line(program_) + std::string(program_) + ": error: " + shown + "\n"};
    }

    std::span<const std::string> args_;
    std::string_view program_;
    std::size_t index_ = 0;
    Arguments result_;
    bool help_ = false;
    std::optional<UsageError> failure_;
};

}  // namespace

std::variant<Arguments, HelpRequest, UsageError> parse_arguments(std::span<const std::string> args,
                                                                 std::string_view program_name)
{
    return Parser(args, program_name).parse();
}

}  // namespace kavuno
