// The command line: the input split at NUL bytes is the argument list after the program name.
// Whatever it holds, the parser gives options, a help text or a usage error, and every value it
// keeps was given in an argument.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "shell/arguments.h"

namespace {

using kavuno::fuzz::check;

bool given(const std::vector<std::string>& args, const std::optional<std::string>& value)
{
    if (!value)
        return true;
    for (const auto& arg : args)
        if (arg.find(*value) != std::string::npos)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    if (size > 0)
        for (auto piece : kavuno::fuzz::split_at_nul(kavuno::fuzz::as_text(data, size)))
            args.emplace_back(piece);

    auto parsed = kavuno::parse_arguments(args, "kavuno");
    if (const auto* options = std::get_if<kavuno::Arguments>(&parsed)) {
        check(given(args, options->autoplay) && given(args, options->directory) && given(args, options->player),
              "every value comes from an argument");
    } else if (const auto* help = std::get_if<kavuno::HelpRequest>(&parsed)) {
        check(help->text.starts_with("usage: kavuno [-h]") &&
                  help->text.find("KaVuNo - Tobrelune") != std::string::npos,
              "the help has the usage line and the description");
    } else {
        const auto& usage = std::get<kavuno::UsageError>(parsed);
        check(usage.text.starts_with("usage: kavuno [-h]") && usage.text.ends_with("\n") &&
                  usage.text.find("\nkavuno: error: ") != std::string::npos,
              "a usage error has the usage line and one error line");
    }
    return 0;
}
