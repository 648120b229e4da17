#include "shell/kavuno.h"

#include <charconv>
#include <chrono>
#include <system_error>

#include "i18n/languages.h"
#include "library/stream_library.h"
#include "platform/locale.h"
#include "platform/program.h"
#include "platform/signals.h"
#include "platform/system_error.h"
#include "platform/text_encoding.h"
#include "player/player.h"
#include "settings/settings.h"
#include "settings/stream_directory.h"
#include "shell/menu_number.h"
#include "shell/startup.h"
#include "text/text.h"

namespace kavuno {

namespace {

constexpr std::string_view title_line = "                 KaVuNo                 ";

// Text from outside the program (a name, a path, an address, a setting) as it may go to the
// terminal: with its control characters shown, not sent.
std::string shown(std::string_view text)
{
    return platform::shown(text);
}

std::string shown(const std::string& text)
{
    return shown(std::string_view(text));
}

std::string shown(const std::filesystem::path& path)
{
    return shown(platform::path_to_text(path));
}

}  // namespace

KaVuNo::KaVuNo()
{
    scriptdir = shell::program_directory_or_end([this](const std::string& text) { print_line(text); });
    platform::set_console_title("KaVuNo");
    current_status_message.clear();
    load_config();
    setup_localization();
    player_process.reset();
    setup_signal_handlers();
}

void KaVuNo::load_config()
{
    // The defaults, with what the settings file holds laid over them. This runs before the
    // locale is set, so the messages are printed directly and in English.
    auto loaded = shell::load_settings(scriptdir, [this](const std::string& text) { print_line(text); });
    player = std::move(loaded.player);
    player_options = std::move(loaded.player_options);
    autoplay = std::move(loaded.autoplay);
    directory = std::move(loaded.directory);
    language = std::move(loaded.language);
    debug = loaded.debug;
    if (leaving())
        return;  // Nobody would see what happens to the stream directory.
    settings::ensure_stream_directory(directory, scriptdir,
                                      [this](const std::string& text) { print_line(shown(text)); });
}

void KaVuNo::setup_localization()
{
    // LANG carries the language to the catalog choice and to every program started later.
    translator_ =
        shell::set_up_language(scriptdir, language, [this](const std::string& text) { status_message(text, true); });
}

void KaVuNo::setup_signal_handlers()
{
    auto signals = platform::ExitSignals::install();
    if (!signals) {
        // Nothing could stop the player when the program is told to end.
        print_line("Error: Cannot watch for exit signals (" + signals.error().description + ").");
        platform::exit_process(1);
    }
    exit_signals_ = *signals;
    // Output that takes nothing (a terminal stopped with Ctrl-S, a pipe nobody reads) is waited
    // for only until an exit signal comes.
    platform::set_output_waits(exit_signals_, std::nullopt);
}

void KaVuNo::handle_exit_signal([[maybe_unused]] int signum, [[maybe_unused]] void* frame)
{
    // From here on further signals change nothing: the player is stopped and the program ends.
    exiting_ = true;
    // Output that takes nothing now must not hold up the stop: what it does not take at once
    // waits until the player has been stopped, and then a second at most.
    platform::set_output_waits(nullptr, std::chrono::steady_clock::now());
    platform::write_out("\n");
    print_line(_("Exiting..."));
    stop_stream();
    platform::set_output_waits(nullptr, std::chrono::steady_clock::now() + std::chrono::seconds{1});
    platform::exit_process(0);
}

library::PlaylistList KaVuNo::list_m3u_files()
{
    auto playlists = library::list_playlists(platform::path_to_text(directory));
    if (playlists)
        return std::move(*playlists);
    if (playlists.error().kind == library::ListingFailure::directory_missing) {
        print_line(_("The entered directory could not be found."));
    } else {
        // Not an empty directory: one that could not be read, for a reason the user can mend.
        listing_failed_ = true;
        status_message(
            i18n::fill_placeholders(_("Cannot list the directory %(directory)s: %(error)s"),
                                    {{"directory", shown(directory)}, {"error", playlists.error().error.description}}),
            true);
    }
    return {};
}

void KaVuNo::print_menu(const library::PlaylistList& m3u_files)
{
    clean_names.start(m3u_files);
    // The menu goes out in blocks of about 64 KiB: few writes, and little memory however long it is.
    constexpr std::size_t block = 64 * 1024;
    std::string menu;
    menu.reserve(block + 512);
    menu.append(title_line).append("\n\n").append(_("Available streams:")).append("\n");
    char number[24];
    const auto controls = text::controls_of(platform::output_text_encoding());
    for (std::size_t i = 0; i < m3u_files.size(); ++i) {
        std::string_view name = library::display_name_view(m3u_files.name(i));
        clean_names.add(name);
        auto [end, error] = std::to_chars(number, number + sizeof number, i + 1);
        static_cast<void>(error);
        menu.append(number, end).append(". ");
        text::append_visible(menu, name, controls);
        menu.push_back('\n');
        if (menu.size() >= block) {
            platform::write_out(menu);
            menu.clear();
        }
    }
    menu.append("0. ").append(_("Exit")).append("\n");
    platform::write_out(menu);
}

std::optional<std::string> KaVuNo::get_stream_url(const std::string& m3u_file)
{
    // In debug mode the lines passed over are told beneath the message that follows.
    skipped_lines_.clear();
    // Past the first few, they are counted; a count stands for two lines or more.
    std::size_t skipped = 0;
    std::string one_more;
    library::SkipObserver note_skipped;
    if (debug)
        note_skipped = [&](const library::SkippedLine& line) {
            ++skipped;
            if (skipped <= skipped_lines_told)
                skipped_lines_.append("\n").append(skipped_line_note(line));
            else if (skipped == skipped_lines_told + 1)
                one_more = skipped_line_note(line);
        };
    auto address =
        library::read_stream_address(m3u_file, platform::default_text_encoding(), note_skipped, exit_signals_);
    if (!address && address.error().kind == library::AddressFailure::interrupted) {
        // An exit signal while the file kept the read waiting: no fault of the file.
        skipped_lines_.clear();
        take_exit_signal();
        return std::nullopt;
    }
    if (!address && address.error().kind == library::AddressFailure::unreadable)
        skipped_lines_.clear();  // told of lines of a file that is not text after all
    else if (skipped == skipped_lines_told + 1)
        skipped_lines_.append("\n").append(one_more);
    else if (skipped > skipped_lines_told)
        skipped_lines_.append("\n").append(i18n::fill_placeholders(
            _("Skipped %(count)s more lines."), {{"count", std::to_string(skipped - skipped_lines_told)}}));
    if (address)
        return std::move(*address);
    const std::string file = shown(m3u_file);
    switch (address.error().kind) {
    case library::AddressFailure::no_address:
        status_message(i18n::fill_placeholders(_("No valid stream in file %(file)s."), {{"file", file}}), true);
        break;
    case library::AddressFailure::not_found:
        status_message(i18n::fill_placeholders(_("File %(file)s not found."), {{"file", file}}), true);
        break;
    case library::AddressFailure::too_long:
        // What starting the player with it would say.
        status_message(i18n::fill_placeholders(_("An error occurred: %(error_message)s"),
                                               {{"error_message", address.error().description}}),
                       true);
        break;
    case library::AddressFailure::unreadable:
    case library::AddressFailure::interrupted:
        status_message(i18n::fill_placeholders(_("Error reading file %(filename)s: %(error)s"),
                                               {{"filename", file}, {"error", address.error().description}}),
                       true);
        break;
    }
    return std::nullopt;
}

void KaVuNo::stop_stream()
{
    if (!player_process)
        return;
    auto report = [this](const platform::SystemError& error) {
        if (debug)
            print_line(i18n::fill_placeholders(_("Error stopping player: %(error_message)s"),
                                               {{"error_message", platform::with_call(error)}}));
    };
    // On the way out the stop runs to its end, whatever signals come.
    const platform::ExitSignals* interrupt = exiting_ ? nullptr : exit_signals_;
    if (player::stop(*player_process, interrupt, report) == player::StopResult::interrupted)
        take_exit_signal();
}

void KaVuNo::play_stream(const std::string& url, const std::string& stream_name)
{
    if (leaving())
        return;
    stop_stream();
    if (leaving())
        return;  // The old player is in its grace period still: the way out ends it.
    auto command = player::build_command(player, player_options, url);
    std::string announcement = stream_name.empty()
        ? _("Playing...")
        : i18n::fill_placeholders(_("Now playing: %(stream_name)s"), {{"stream_name", shown(stream_name)}});
    if (debug)
        announcement += "\n" +
            i18n::fill_placeholders(_("Command: %(command)s"), {{"command", shown(player::join_command(command))}});
    status_message(with_skipped_lines(std::move(announcement)), false, true);

    // A signal that came while the old player was stopped ends the program before a new one starts.
    if (take_pending_exit_signal())
        return;
    auto launched = player::launch(command);
    if (!launched) {
        if (launched.error().kind == platform::SpawnFailure::not_found)
            status_message(i18n::fill_placeholders(_("Error: The player %(player_name)s cannot be found."),
                                                   {{"player_name", shown(player)}}),
                           true);
        else
            status_message(i18n::fill_placeholders(_("An error occurred: %(error_message)s"),
                                                   {{"error_message", launched.error().error.description}}),
                           true);
        return;  // The old, already stopped handle stays.
    }
    player_process = std::move(*launched);
}

void KaVuNo::handle_autoplay()
{
    auto m3u_files = list_m3u_files();
    if (m3u_files.empty()) {
        if (!listing_failed_)
            print_line(_("No M3U files found for autoplay."));
        return;
    }
    auto number = parse_menu_number(autoplay);
    if (!number) {
        status_message(i18n::fill_placeholders(_("Autoplay failed: '%(number)s' is not a valid menu number."),
                                               {{"number", shown(autoplay)}}),
                       true);
        return;
    }
    if (*number < 1 || static_cast<std::uint64_t>(*number) > m3u_files.size()) {
        status_message(i18n::fill_placeholders(_("Autoplay failed: Invalid menu number %(number)s."),
                                               {{"number", shown(autoplay)}}),
                       true);
        return;
    }
    const auto chosen = m3u_files[static_cast<std::size_t>(*number - 1)];
    auto url = get_stream_url(chosen);
    if (leaving())
        return;
    if (!url) {
        status_message(with_skipped_lines(i18n::fill_placeholders(
                           _("Autoplay failed: No valid stream URL found in %(file)s."), {{"file", shown(chosen)}})),
                       true);
        return;
    }
    play_stream(*url, library::display_name(chosen));
}

void KaVuNo::run()
{
    // Output that broke while the settings were read already ends the program.
    if (!leaving())
        menu_loop();
    // The one way out for an exit signal, and for output that nobody sees any more: every step
    // that notices one returns here, so nothing of the menu's is still in use when the program ends.
    if (leaving())
        handle_exit_signal(*exit_signal_, nullptr);
}

void KaVuNo::menu_loop()
{
    if (auto problem = settings::directory_problem(directory)) {
        auto message =
            i18n::fill_placeholders(_("Directory does not exist: %(directory)s"), {{"directory", shown(directory)}});
        // The system's reason, unless it is just that: a name too long, a file in the way, ...
        status_message(problem->empty() ? message : message + ": " + *problem, true);
        return;
    }
    if (!autoplay.empty())
        handle_autoplay();

    // clean_names refers to the list of the pass that drew the menu: it is forgotten with it.
    struct ForgetNames {
        library::DisplayNames& names;
        ~ForgetNames() { names.clear(); }
    };
    for (;;) {
        // Signals that came outside a wait (while a player started, say) are taken here.
        if (leaving() || take_pending_exit_signal())
            return;
        ForgetNames forget{clean_names};  // before the list, so that it ends after it
        auto m3u_files = list_m3u_files();
        if (m3u_files.empty()) {
            if (leaving() || take_pending_exit_signal())
                return;
            if (!std::exchange(listing_failed_, false))
                status_message(i18n::fill_placeholders(_("No M3U files found in %(directory)s."),
                                                       {{"directory", shown(directory)}}),
                               true);
            // The program ends here: a player left playing could no longer be stopped from it.
            stop_stream();
            return;
        }
        clear_console();
        print_menu(m3u_files);
        if (!current_status_message.empty()) {
            platform::write_out("\n");
            platform::write_out(current_status_message);
            platform::write_out("\n");
        }
        platform::write_out(_("Program number (0 to exit): "));
        flush_output();

        auto choice = read_choice();
        if (leaving())
            return;
        // The end of the input takes the way out of the choice "0"; waiting on would spin.
        if (!choice || choice->is_exactly_zero()) {
            clear_console();
            status_message(_("Bye!"), false, true);
            stop_stream();
            return;
        }
        auto number = choice->number();
        if (!number) {
            status_message(_("Please enter a valid number."), true);
            continue;
        }
        if (*number < 1 || static_cast<std::uint64_t>(*number) > m3u_files.size()) {
            status_message(_("Invalid selection."), true);
            continue;
        }
        const auto chosen = m3u_files[static_cast<std::size_t>(*number - 1)];
        auto url = get_stream_url(chosen);
        if (leaving())
            return;
        if (url)
            play_stream(*url, clean_names.at(chosen).value_or(""));
        else
            status_message(with_skipped_lines(i18n::fill_placeholders(_("No valid stream URL found in %(file)s."),
                                                                      {{"file", shown(chosen)}})),
                           true);
    }
}

void KaVuNo::status_message(std::string_view text, bool is_error, bool force_display)
{
    std::string message(is_error ? "\a" : "");
    message.append(text);  // `text` may be the status line itself
    current_status_message = std::move(message);
    if (is_error || force_display)
        print_line(current_status_message);
}

void KaVuNo::clear_console()
{
    // Everything written so far must reach the terminal before the screen is cleared.
    flush_output();
    if (!leaving())
        platform::clear_screen(exit_signals_);
}

void KaVuNo::print_line(std::string_view text)
{
    platform::write_out(text);
    platform::write_out("\n");
    flush_output();
}

void KaVuNo::flush_output()
{
    // Output that cannot be written any more (its reader went away, its terminal hung up) ends
    // the program the way an exit signal does: nobody is left to use the menu, and the player
    // must not play on.
    if (!platform::flush_out() && !leaving())
        exit_signal_ = 0;
}

std::string KaVuNo::skipped_line_note(const library::SkippedLine& line) const
{
    // The line's beginning may hold anything: only printable ASCII is shown as it is.
    constexpr std::size_t longest = 40;
    std::string start;
    for (char c : line.start.substr(0, longest))
        start.push_back(c >= ' ' && c <= '~' ? c : '?');
    if (line.start.size() > longest)
        start.append("...");
    switch (line.reason) {
    case library::SkipReason::option:
        return i18n::fill_placeholders(
            _("Skipped a line beginning with \"%(start)s\": the player would take it as an option."),
            {{"start", start}});
    case library::SkipReason::scheme:
        return i18n::fill_placeholders(_("Skipped a line beginning with \"%(start)s\": not the address of a stream."),
                                       {{"start", start}});
    case library::SkipReason::network_path:
        return i18n::fill_placeholders(_("Skipped a line beginning with \"%(start)s\": a network or device path."),
                                       {{"start", start}});
    }
    return {};
}

std::string KaVuNo::with_skipped_lines(std::string message)
{
    message.append(skipped_lines_);
    skipped_lines_.clear();
    return message;
}

bool KaVuNo::take_pending_exit_signal()
{
    if (!leaving() && exit_signals_ != nullptr && exit_signals_->pending())
        take_exit_signal();
    return leaving();
}

void KaVuNo::take_exit_signal()
{
    if (!leaving())
        exit_signal_ = exit_signals_->take().value_or(0);
}

std::optional<MenuNumberReader> KaVuNo::read_choice()
{
    // The line is read as it comes, a piece at a time: however long, it takes no more memory.
    MenuNumberReader choice;
    switch (input_.read_pieces([&choice](std::string_view piece) { choice.feed(piece); }, exit_signals_)) {
    case platform::ReadResult::line: return choice;
    case platform::ReadResult::end: return std::nullopt;
    case platform::ReadResult::interrupted: take_exit_signal(); break;
    case platform::ReadResult::output_closed:
        // Nobody sees the menu any more: the program ends as it would at its next write.
        exit_signal_ = 0;
        break;
    }
    return std::nullopt;
}

}  // namespace kavuno
