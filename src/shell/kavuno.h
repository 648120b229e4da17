#pragma once
// The application object: every setting and all state of one run, and one method per task.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/messages.h"
#include "library/stream_library.h"
#include "platform/console.h"
#include "platform/process.h"
#include "shell/menu_number.h"

namespace kavuno::platform {
class ExitSignals;
}

namespace kavuno {

class KaVuNo {
public:
    /// Runs the start-up sequence: program directory, console title (Windows), status line,
    /// settings, localization, player slot, exit-signal handlers.
    KaVuNo();

    std::filesystem::path scriptdir;  ///< the directory of the executable, absolute
    std::string current_status_message;  ///< shown beneath every menu until replaced
    std::string player;
    std::string player_options;
    std::string autoplay;
    std::filesystem::path directory;  ///< the stream directory
    std::string language;
    bool debug = false;
    std::optional<platform::ChildProcess> player_process;
    /// Path text -> display name, for the list the menu was last drawn from.
    library::DisplayNames clean_names;

    /// Gives the settings fields their defaults and reads the settings file over them.
    void load_config();
    /// Sets the locale and installs the translation lookup.
    void setup_localization();
    /// From here on SIGINT, SIGTERM and SIGHUP end the program: the step that notices one returns
    /// at once, and run() takes the way out through handle_exit_signal. A SIGHUP ignored when the
    /// program started (nohup) stays ignored, by the program and its player.
    void setup_signal_handlers();
    /// Prints "Exiting...", stops the player and ends the program with status 0. run() calls it,
    /// once the menu loop has returned.
    [[noreturn]] void handle_exit_signal(int signum, void* frame);

    /// The path texts of the stream directory's playlists in menu order; empty on failure, with
    /// a message: that the directory is missing, or why it could not be listed.
    [[nodiscard]] library::PlaylistList list_m3u_files();
    /// Draws the menu for `m3u_files` and rebuilds clean_names.
    void print_menu(const library::PlaylistList& m3u_files);
    /// The stream address of a playlist, or none after putting the reason on the status line.
    [[nodiscard]] std::optional<std::string> get_stream_url(const std::string& m3u_file);

    /// Ends the running player, if any: terminate, up to 2 seconds' grace, then kill. An exit
    /// signal during the grace period ends the stop early, the program being about to end (the
    /// way out goes on with the same grace period).
    void stop_stream();
    /// Stops the current player, announces the stream and starts the player on `url`.
    void play_stream(const std::string& url, const std::string& stream_name = "");
    /// Starts the stream whose menu number is `autoplay`.
    void handle_autoplay();
    /// The menu loop; returns when the program is to end, and ends it through handle_exit_signal
    /// when an exit signal came or the output broke.
    void run();

    /// Replaces the status line; an error gets a leading BEL. Errors and forced messages are
    /// also printed at once.
    void status_message(std::string_view message, bool is_error = false, bool force_display = false);
    /// Clears the terminal through the system's command interpreter.
    void clear_console();

    /// The translation of message id `id`.
    [[nodiscard]] std::string _(std::string_view id) const { return translator_.translate(id); }

private:
    /// Prints `text` and a line break directly, bypassing the status line.
    void print_line(std::string_view text);
    /// The menus, choices and players of one run, until the program is to end.
    void menu_loop();
    /// Whether the program is to end (an exit signal came, or the output broke): every step
    /// returns at once then, up to run().
    [[nodiscard]] bool leaving() const { return exit_signal_.has_value(); }
    /// Sends the output on; output that can no longer be written means the program is leaving.
    void flush_output();
    /// Reads the next choice, deciding it as its bytes come (a line is never kept whole); none when
    /// the input has ended, or when the program is leaving.
    std::optional<MenuNumberReader> read_choice();
    /// Takes an exit signal that arrived meanwhile, if one did; whether the program is leaving.
    bool take_pending_exit_signal();
    /// Takes the exit signal a wait was interrupted by: the program is leaving.
    void take_exit_signal();
    /// `message`, followed in debug mode by the lines get_stream_url last passed over and why,
    /// which are forgotten then.
    std::string with_skipped_lines(std::string message);
    /// The note that tells of a line get_stream_url passed over.
    [[nodiscard]] std::string skipped_line_note(const library::SkippedLine& line) const;

    i18n::Translator translator_;
    platform::ExitSignals* exit_signals_ = nullptr;
    platform::LineReader input_;
    /// What ends the program, once something does: the exit signal, or 0 for output that broke.
    std::optional<int> exit_signal_;
    /// The way out has begun: the player's stop runs to its end whatever signals come.
    bool exiting_ = false;
    /// The last listing failed (and said why), which is no empty directory.
    bool listing_failed_ = false;
    /// Debug mode: a note per line the last playlist read passed over, the first few of them.
    std::string skipped_lines_;
    /// With more skipped lines than one above this, those past it are counted, not told.
    static constexpr std::size_t skipped_lines_told = 10;
};

}  // namespace kavuno
