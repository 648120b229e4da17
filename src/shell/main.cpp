// Entry point: parse the command line first, then build the application, apply the
// command-line overrides and run the menu loop.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "platform/console.h"
#include "platform/program.h"
#include "shell/arguments.h"
#include "shell/kavuno.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args = kavuno::platform::command_line_arguments(argc, argv);
    auto parsed = kavuno::parse_arguments(args, "kavuno");
    if (auto* help = std::get_if<kavuno::HelpRequest>(&parsed)) {
        std::fputs(help->text.c_str(), stdout);
        return 0;
    }
    if (auto* usage = std::get_if<kavuno::UsageError>(&parsed)) {
        std::fputs(usage->text.c_str(), stderr);
        return 2;
    }
    const auto& options = std::get<kavuno::Arguments>(parsed);
    kavuno::platform::open_missing_standard_streams();

    // The constructor reads the settings file, so the overrides must follow it to win.
    kavuno::KaVuNo app;
    // An empty value counts as not given and leaves the setting; the same goes for directory and
    // player.
    if (options.autoplay && !options.autoplay->empty())
        app.autoplay = *options.autoplay;
    if (options.directory && !options.directory->empty())
        app.directory = kavuno::platform::path_from_text(*options.directory);
    if (options.player && !options.player->empty())
        app.player = *options.player;
    // Debug can only be turned on here; without the option the setting stays.
    if (options.debug)
        app.debug = true;
    // After an exit signal or broken output this call does not return, as handle_exit_signal ends
    // the process.
    app.run();
    return 0;
}
