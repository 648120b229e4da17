/*
 * Carries out one command of the stations program (add, import, search or check) and turns its
 * outcome into the exit status. run_program answers help and wrong usage itself and hands any
 * other invocation to a Companion, which sets up the language and the stream directory and then
 * picks the run_command overload for the command's type. Commands that add stations get a
 * StationWriter from open_writer and pass each station through write, which counts successes in
 * added_ and marks failures in failed_. Helpers that return nothing have already told the user
 * why, so their callers only record the failure or stop. Each command ends in finish, which
 * flushes the output before the status is returned.
 */
#include "stations/program.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "i18n/languages.h"
#include "i18n/messages.h"
#include "library/stream_library.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/file.h"
#include "platform/locale.h"
#include "platform/program.h"
#include "platform/resources.h"
#include "platform/text_encoding.h"
#include "settings/settings.h"
#include "settings/stream_directory.h"
#include "shell/startup.h"
#include "stations/address.h"
#include "stations/command_line.h"
#include "stations/fetch.h"
#include "stations/importers.h"
#include "stations/selection.h"
#include "stations/station_writer.h"
#include "stations/text_columns.h"
#include "stations/text_rules.h"
#include "text/text.h"

namespace kavuno::stations {

namespace {

// The environment variable that names the directory's server when --server does not.
constexpr const char* server_variable = "KAVUNO_STATIONS_SERVER";

// Text from outside the program (a name, a path, an address) as it may go to the terminal.
using platform::shown;

// read_source asks this before is_other_address, which would also accept these two schemes.
bool is_web_address(std::string_view source)
{
    return starts_with_letters(source, "http://") || starts_with_letters(source, "https://");
}

// A source that names another scheme ("ftp://..."), which cannot be imported.
bool is_other_address(std::string_view source)
{
    auto end = source.find("://");
    // With nothing before "://" there is no scheme, and the source is taken for a file path.
    if (end == std::string_view::npos || end == 0)
        return false;
    for (char c : source.substr(0, end))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

// A source's content before its format is known.
struct Playlist {
    // As the server's reply gave it; empty for a file read from the disk, where playlist_format
    // has only the source's name and the bytes to go by.
    std::string content_type;
    std::string bytes;
};

// The state of one run. added_, failed_ and widening_told_ are only ever raised, never reset, so a
// second run on the same object would start with the first one's results.
class Companion {
public:
    int run(const Invocation& invocation)
    {
        // As network tools do: the checks may hold many connections at once.
        descriptors_ = platform::raise_descriptor_limit().value_or(0);
        // As the launcher starts: the program directory, the settings beside it, the language.
        auto print = [this](const std::string& text) { line(text); };
        const auto program_directory = shell::program_directory_or_end(print);
        // These steps may print before translator_ is set; that works because line() translates
        // nothing itself.
        auto loaded = shell::load_settings(program_directory, print);
        translator_ = shell::set_up_language(program_directory, loaded.language, print);
        // A directory from the command line wins over the one in the settings. The settings' path
        // is moved out, so `loaded` has to be finished with by here; its language was used above.
        directory_ =
            invocation.directory ? platform::path_from_text(*invocation.directory) : std::move(loaded.directory);

        // Overload resolution picks the command's method, so a new type in the variant needs its
        // own run_command overload before this compiles.
        return std::visit([this](const auto& command) { return run_command(command); }, invocation.command);
    }

private:
    // The ids contain the %(name)s marks, so callers translate first and fill in the values
    // afterwards. Filling first would change the id that is looked up.
    std::string _(std::string_view id) const { return translator_.translate(id); }

    // A line, sent on at once: a signal that ends the program between two writes leaves whole
    // lines behind.
    void line(std::string_view text)
    {
        std::string whole(text);
        whole += '\n';
        platform::write_out(whole);
        // A failure is passed over here; finish() flushes again and is the place where a failing
        // output changes the exit status.
        static_cast<void>(platform::flush_out());
    }

    // Whether the stream directory exists; says so when it does not. It is never created here.
    bool directory_exists()
    {
        auto problem = settings::directory_problem(directory_);
        if (!problem)
            return true;
        auto message = i18n::fill_placeholders(_("Directory does not exist: %(directory)s"),
                                               {{"directory", shown(platform::path_to_text(directory_))}});
        // An empty problem means there is nothing to add to the message; any other text follows it
        // after a colon.
        line(problem->empty() ? message : message + ": " + *problem);
        return false;
    }

    // Returns nothing after telling the reason, so callers go straight to finish(1). The directory
    // is checked first, which gives a missing one its own message instead of a listing error.
    std::optional<StationWriter> open_writer(bool dry_run)
    {
        if (!directory_exists())
            return std::nullopt;
        auto writer = StationWriter::open(platform::path_to_text(directory_), dry_run);
        if (!writer) {
            line(i18n::fill_placeholders(
                _("Cannot list the directory %(directory)s: %(error)s"),
                {{"directory", shown(platform::path_to_text(directory_))}, {"error", writer.error().description}}));
            return std::nullopt;
        }
        return std::move(*writer);
    }

    // Serves both address_problem() and the entries an import skipped, so some of the cases
    // concern a list and not a single address.
    std::string reason(Problem problem) const
    {
        switch (problem) {
        case Problem::empty_address: return _("no address");
        case Problem::not_http: return _("not an http or https address");
        case Problem::no_host: return _("the address names no host");
        case Problem::white_space: return _("white space in the address");
        case Problem::control_character: return _("a control character in the address");
        case Problem::not_utf8: return _("the address is not UTF-8 text");
        case Problem::too_long:
            return i18n::fill_placeholders(_("the address is longer than %(limit)s bytes"),
                                           {{"limit", std::to_string(longest_address)}});
        case Problem::no_address: return _("an entry without an address");
        case Problem::duplicate: return _("the same as an earlier entry");
        }
        // Reached only by a value outside the cases above. The switch has no default, which lets a
        // compiler warn when a new Problem is left out.
        return {};
    }

    // The number counts lines, entries or tracks, depending on the kind of playlist; the word
    // tells the user which to look for.
    std::string place(const SkippedEntry& entry) const
    {
        const std::string number = std::to_string(entry.number);
        switch (entry.place) {
        case Place::line: return i18n::fill_placeholders(_("line %(number)s"), {{"number", number}});
        case Place::entry: return i18n::fill_placeholders(_("entry %(number)s"), {{"number", number}});
        case Place::track: return i18n::fill_placeholders(_("track %(number)s"), {{"number", number}});
        }
        return number;
    }

    // Writes one station (or, in a dry run, tells what it would write). False when writing
    // failed: what comes after is not tried.
    bool write(StationWriter& writer, const Station& station, bool dry_run)
    {
        auto written = writer.write(station);
        if (written) {
            line(i18n::fill_placeholders(dry_run ? _("Would add %(file)s: %(address)s")
                                                 : _("Added %(file)s: %(address)s"),
                                         {{"file", shown(written->file_name)}, {"address", shown(station.address)}}));
            // An example of the widening: with names compared as text, "100-B.m3u" comes before
            // "99-A.m3u", because '1' is less than '9'. With the older file renamed to "099-A.m3u"
            // the order is right again.
            if (written->widened && !widening_told_) {
                // Told once: the menu sorts the wider numbers before the older stations.
                widening_told_ = true;
                line(i18n::fill_placeholders(
                    _("Note: %(file)s has a longer number than the stations before it, so the menu lists it before "
                      "them. Rename those with leading zeros (such as 099-Name.m3u) to keep the order."),
                    {{"file", shown(written->file_name)}}));
            }
            // A dry run counts too: import prints this number as the stations that would be added.
            ++added_;
            return true;
        }
        failed_ = true;
        // This failure has no file name to show, as no number was left to make one from; the
        // station's name is shown instead.
        if (written.error().kind == WriteError::Kind::numbers_used_up)
            line(i18n::fill_placeholders(_("Not added: %(name)s: the stream directory holds station number 999 "
                                           "already, the last one the menu shows."),
                                         {{"name", shown(station.name)}}));
        else
            line(i18n::fill_placeholders(
                _("Cannot write %(file)s: %(error)s"),
                {{"file", shown(written.error().file_name)}, {"error", written.error().error.description}}));
        return false;
    }

    // The address is checked before the directory is opened, so a refused address is reported as
    // such even when the directory is missing.
    int run_command(const AddCommand& command)
    {
        if (auto problem = address_problem(command.address)) {
            line(i18n::fill_placeholders(
                _("Not added: %(name)s (%(address)s): %(reason)s"),
                {{"name", shown(command.name)}, {"address", shown(command.address)}, {"reason", reason(*problem)}}));
            return finish(1);
        }
        auto writer = open_writer(false);
        if (!writer)
            return finish(1);
        // The result can be dropped: write() has reported a failure and set failed_, which decides
        // the status below.
        write(*writer, Station{command.name, command.address}, false);
        return finish(failed_ ? 1 : 0);
    }

    // A source that cannot be read or understood sets failed_ and the next one is tried, so the
    // stations of the good sources are still added. Only a failure to open the writer or to write
    // a station ends the command early.
    int run_command(const ImportCommand& command)
    {
        // One writer serves all the sources; it is opened before any of them is read, so a missing
        // directory costs no download.
        auto writer = open_writer(command.dry_run);
        if (!writer)
            return finish(1);
        for (const auto& source : command.sources) {
            auto playlist = read_source(source);
            if (!playlist) {
                failed_ = true;
                continue;
            }
            // The declared type, the source's name and the content all go into the decision. No
            // format means a web page, such as a station's home page given in place of its
            // playlist.
            auto format = playlist_format(playlist->content_type, source, playlist->bytes);
            if (!format) {
                line(i18n::fill_placeholders(_("%(source)s is a web page, not a playlist."),
                                             {{"source", shown(source)}}));
                failed_ = true;
                continue;
            }
            auto imported = import_playlist(*format, playlist->bytes);
            if (!imported) {
                report(source, imported.error());
                failed_ = true;
                continue;
            }
            for (const auto& skipped : imported->skipped) {
                line(i18n::fill_placeholders(_("%(source)s, %(place)s: skipped \"%(text)s\": %(reason)s"),
                                             {{"source", shown(source)},
                                              {"place", place(skipped)},
                                              {"text", shown(skipped.text)},
                                              {"reason", reason(skipped.problem)}}));
                // Every skipped entry is told, but only those that is_refusal() picks turn the
                // exit status to 1.
                if (is_refusal(skipped.problem))
                    failed_ = true;
            }
            // When all entries were skipped, the lines above have explained it already; this
            // message is for a playlist that had nothing in it at all.
            if (imported->stations.empty() && imported->skipped.empty()) {
                line(i18n::fill_placeholders(_("No stations in %(source)s."), {{"source", shown(source)}}));
                failed_ = true;
            }
            // A failed write ends the whole import, with the sources still to come and without the
            // closing total.
            for (const auto& station : imported->stations)
                if (!write(*writer, station, command.dry_run))
                    return finish(1);
        }
        line(i18n::fill_placeholders(command.dry_run ? _("Stations that would be added: %(count)s")
                                                     : _("Stations added: %(count)s"),
                                     {{"count", std::to_string(added_)}}));
        return finish(failed_ ? 1 : 0);
    }

    int run_command(const SearchCommand& command)
    {
        if (network_support() == NetworkSupport::absent) {
            line(_("This build cannot search the station directory."));
            return finish(1);
        }
        SearchQuery query;
        query.name = command.name;
        query.tag = command.tag;
        query.countrycode = command.country;
        query.language = command.language;
        query.codec = command.codec;
        query.limit = command.limit;
        // --server, else the environment's server, else those the DNS names.
        std::string server = command.server;
        // An empty --server counts as not given. If the variable is unset or empty as well,
        // search_stations receives an empty server.
        if (server.empty())
            server = platform::environment_variable(server_variable).value_or("");
        static_cast<void>(platform::flush_out());
        auto found = search_stations(query, server);
        if (!found) {
            line(i18n::fill_placeholders(_("Cannot search the station directory: %(error)s"),
                                         {{"error", net_reason(found.error(), Fetched::search_reply)}}));
            return finish(1);
        }
        // A search without matches did its work, so the status is 0.
        if (found->empty()) {
            line(_("No stations found."));
            return finish(0);
        }
        search_table(*found);
        std::optional<std::vector<std::size_t>> chosen;
        // The stations come from --add, from a question, or from nobody. A wrong --add ends the
        // command with status 1 instead of falling back to the question, so a script never waits
        // for an answer.
        if (command.add) {
            auto numbers = parse_selection(*command.add, found->size());
            if (!numbers) {
                line(selection_problem(numbers.error(), found->size()));
                return finish(1);
            }
            // Both streams have to be terminals: the question goes to one and the answer comes
            // from the other, and with the output redirected the user would not see what is being
            // asked.
            chosen = std::move(*numbers);
        } else if (platform::is_terminal(platform::StandardStream::input) &&
                   platform::is_terminal(platform::StandardStream::output)) {
            chosen = ask_selection(found->size());
        } else {
            line(i18n::fill_placeholders(
                _("Add a station with: %(command)s"),
                {{"command", std::string(program_name) + " search [OPTIONS] [NAME] --add 1,3"}}));
        }
        // Covers the hint above, the end of the input at the question and an empty choice. It
        // comes before the writer is opened, so a search that adds nothing needs no stream
        // directory.
        if (!chosen || chosen->empty())
            return finish(0);
        auto writer = open_writer(false);
        if (!writer)
            return finish(1);
        for (std::size_t number : *chosen) {
            // The numbers are those of the table, from 1, and parse_selection was given the list's
            // size as their upper end: 3 means (*found)[2].
            const FoundStation& station = (*found)[number - 1];
            // The resolved address is preferred, and the one the station was entered with stands
            // in when that is empty. Both are members of `station`, so the reference stays valid
            // for the whole step.
            const std::string& address = station.url_resolved.empty() ? station.url : station.url_resolved;
            // The address comes from the directory's reply and gets the same check as a typed one.
            // A refused one drops that station only; the others chosen are still added.
            if (auto problem = address_problem(address)) {
                failed_ = true;
                line(i18n::fill_placeholders(
                    _("Not added: %(name)s (%(address)s): %(reason)s"),
                    {{"name", shown(station.name)}, {"address", shown(address)}, {"reason", reason(*problem)}}));
                continue;
            }
            // Unlike in an import, a failed write only leaves the loop, and the total below still
            // tells how many were added before it.
            if (!write(*writer, Station{station.name, address}, false))
                break;
        }
        line(i18n::fill_placeholders(_("Stations added: %(count)s"), {{"count", std::to_string(added_)}}));
        return finish(failed_ ? 1 : 0);
    }

    // The columns text may take on a line: the terminal's, else COLUMNS's, else 80.
    static std::size_t output_width()
    {
        if (auto columns = platform::terminal_columns())
            return static_cast<std::size_t>(*columns);
        const std::string columns = platform::environment_variable("COLUMNS").value_or("");
        int value = 0;
        // The whole text has to be a positive number: "120" gives 120, but "120x" stops before the
        // end, "" holds no number and "-5" is not positive, so these three give 80.
        auto [end, failure] = std::from_chars(columns.data(), columns.data() + columns.size(), value);
        if (failure == std::errc{} && end == columns.data() + columns.size() && value > 0)
            return static_cast<std::size_t>(value);
        return 80;
    }

    // How a cut text ends: an ellipsis where the output can show one.
    static std::string_view ellipsis()
    {
        return text::is_utf8_name(platform::output_text_encoding()) ? "\u2026" : "...";
    }

    // The stations found as a numbered table that fits the width: "! 12 Name  DE  MP3 128  Votes".
    void search_table(const std::vector<FoundStation>& found)
    {
        struct Row {
            std::string number, name, country, format, votes;
            bool failed = false;
        };
        std::vector<Row> rows;
        Row header{"#", _("Name"), "CC", _("Codec"), _("Votes"), false};
        // In the order of `cells` below: number, name, country, format, votes. The sum in `others`
        // and table_line use the same places, so a new column has to be added in all of them.
        std::size_t widths[5] = {};
        // Measures columns on the screen, not bytes; a name in a wide script would otherwise push
        // the columns after it out of line.
        auto widen = [&widths](const Row& row) {
            const std::string* cells[5] = {&row.number, &row.name, &row.country, &row.format, &row.votes};
            for (std::size_t i = 0; i < 5; ++i)
                widths[i] = std::max(widths[i], display_width(*cells[i]));
        };
        bool any_failed = false;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const FoundStation& station = found[i];
            Row row;
            row.number = std::to_string(i + 1);
            // The text is made fit for the terminal before it is measured, so that the width
            // counted is the width printed.
            row.name = shown(station.name);
            row.country = fit_width(shown(station.countrycode), 3, "");
            // Only the codec is cut to 10 columns. The bit rate follows whole, so "MP3" with 128
            // gives "MP3 128", and a station without a codec shows "128" alone.
            row.format = fit_width(shown(station.codec), 10, ellipsis());
            if (station.bitrate > 0)
                row.format += (row.format.empty() ? "" : " ") + std::to_string(station.bitrate);
            row.votes = std::to_string(station.votes);
            row.failed = !station.lastcheckok;
            any_failed = any_failed || row.failed;
            widen(row);
            rows.push_back(std::move(row));
        }
        widen(header);
        // The name takes what the other columns leave, but never less than a few columns.
        const std::size_t others = 2 + widths[0] + 1 + 2 + widths[2] + 2 + widths[3] + 2 + widths[4];
        const std::size_t width = output_width();
        // Compared before subtracting, as the difference is unsigned and would wrap on a narrow
        // terminal. With 25 columns for the others, a width of 80 leaves 55 for the name; at a
        // width of 30 the name still gets 8, and the lines of 33 columns run over.
        const std::size_t room = width > others + 8 ? width - others : 8;
        widths[1] = std::min(widths[1], room);
        auto table_line = [&widths](const Row& row, std::string_view mark) {
            return std::string(mark) + " " + pad_left(row.number, widths[0]) + " " + pad_right(row.name, widths[1]) +
                "  " + pad_right(row.country, widths[2]) + "  " + pad_right(row.format, widths[3]) + "  " +
                pad_left(row.votes, widths[4]);
        };
        // The header is cut like the names: a translated title can be longer than the room left
        // for them.
        header.name = fit_width(header.name, widths[1], ellipsis());
        line(table_line(header, " "));
        for (auto& row : rows) {
            row.name = fit_width(row.name, widths[1], ellipsis());
            line(table_line(row, row.failed ? "!" : " "));
        }
        // The mark is explained only when at least one row carries it.
        if (any_failed)
            line("! " + _("failed the directory's last check"));
    }

    // Used for --add, for the answer to the question and for the numbers given to check; `count`
    // is the size of the list that the numbers refer to.
    std::string selection_problem(const SelectionError& error, std::size_t count) const
    {
        if (error.kind == SelectionError::Kind::malformed)
            return i18n::fill_placeholders(_("Not a number or a range of numbers: %(text)s"),
                                           {{"text", shown(error.word)}});
        return i18n::fill_placeholders(_("%(number)s is not in the list, which goes from 1 to %(count)s."),
                                       {{"number", shown(error.word)}, {"count", std::to_string(count)}});
    }

    // Asks which of `count` stations to add until the answer is a list of them; none at the end
    // of the input.
    std::optional<std::vector<std::size_t>> ask_selection(std::size_t count)
    {
        platform::LineReader reader;
        // An answer that cannot be read is explained and the question asked again; the loop ends
        // with a valid list, the end of the input or a failing stream.
        for (;;) {
            // A signal that ends the program at the question ends its line.
            platform::set_ending_text("\n");
            platform::write_out(_("Stations to add (such as 1 3 5-7; Enter for none): "));
            // The question may not have reached the user, so no answer is waited for.
            if (!platform::flush_out())
                return std::nullopt;
            std::string answer;
            const auto read = reader.read_line(answer, nullptr);
            platform::set_ending_text("");
            // The question has no line end of its own, and without an answer no typed Enter has
            // moved the cursor on. The empty line keeps later output off the question's line.
            if (read != platform::ReadResult::line) {
                line("");
                return std::nullopt;
            }
            auto numbers = parse_selection(answer, count);
            if (numbers)
                return std::move(*numbers);
            line(selection_problem(numbers.error(), count));
        }
    }

    // Works in three passes over the chosen playlists: read their addresses, probe these together,
    // then print the rows in menu order. The table waits for all the results because its column
    // widths depend on every row.
    int run_command(const CheckCommand& command)
    {
        if (network_support() == NetworkSupport::absent) {
            line(_("This build cannot check stations."));
            return finish(1);
        }
        if (!directory_exists())
            return finish(1);
        auto playlists = library::list_playlists(platform::path_to_text(directory_));
        if (!playlists) {
            line(i18n::fill_placeholders(_("Cannot list the directory %(directory)s: %(error)s"),
                                         {{"directory", shown(platform::path_to_text(directory_))},
                                          {"error", playlists.error().error.description}}));
            return finish(1);
        }
        if (playlists->empty()) {
            line(i18n::fill_placeholders(_("No M3U files found in %(directory)s."),
                                         {{"directory", shown(platform::path_to_text(directory_))}}));
            return finish(0);
        }
        // Numbers outside the list are refused here, before any playlist is read or any connection
        // opened.
        auto chosen = parse_selection(command.numbers, playlists->size());
        if (!chosen) {
            line(selection_problem(chosen.error(), playlists->size()));
            return finish(1);
        }
        std::vector<std::size_t> checked;  // menu places, from 0
        // No numbers means every playlist.
        if (command.numbers.empty())
            for (std::size_t i = 0; i < playlists->size(); ++i)
                checked.push_back(i);
        else
            for (std::size_t number : *chosen)
                checked.push_back(number - 1);
        // The addresses to probe, and for each playlist the place of its own among them, if any.
        std::vector<std::string> urls;
        // Indexed by menu place, like `notes`, and not by position in `checked`; the places of
        // playlists that were not chosen stay empty.
        std::vector<std::optional<std::size_t>> probe_of(playlists->size());
        std::vector<std::string> notes(playlists->size());
        for (std::size_t i : checked) {
            auto address = library::read_stream_address(playlists->path(i), platform::default_text_encoding());
            if (!address)
                notes[i] = _("no stream address in the playlist");
            else if (address_problem(*address))
                notes[i] = i18n::fill_placeholders(_("not checked: %(address)s is not an http or https address"),
                                                   {{"address", shown(*address)}});
            else {
                // Taken before push_back, so it is the index the address is about to get. If the
                // second of three playlists has no address, probe_of holds 0, nothing and 1, and
                // urls has two entries.
                probe_of[i] = urls.size();
                urls.push_back(std::move(*address));
            }
        }
        line(i18n::fill_placeholders(_("Stations to check: %(count)s"), {{"count", std::to_string(urls.size())}}));
        static_cast<void>(platform::flush_out());
        // results[k] belongs to urls[k]; the rows below rely on that order.
        const auto results = probe_streams(urls, probes_at_once(descriptors_), progress_line(urls.size()));
        // Has to come before the table, whose first row would otherwise start on the progress
        // line.
        clear_progress();
        // The table: number, name, alive or dead, and what the stream told or why it failed.
        struct Row {
            std::string number, name, state, details;
        };
        std::vector<Row> rows;
        std::size_t widths[3] = {};
        std::size_t alive = 0;
        for (std::size_t i : checked) {
            // The row as it stands for a playlist that was not probed: "-" and the note that tells
            // why. A probe's result replaces the details, and the state unless the failure was
            // local.
            Row row{std::to_string(i + 1), shown(library::display_name(playlists->name(i))), "-", notes[i]};
            if (probe_of[i]) {
                const ProbeResult& result = results[*probe_of[i]];
                if (result.alive) {
                    ++alive;
                    row.state = _("alive");
                    row.details = stream_details(result);
                } else if (result.error.kind == NetFailure::local) {
                    // Not the station's fault: it was never reached.
                    row.details = i18n::fill_placeholders(_("not checked, a failure on this computer: %(error)s"),
                                                          {{"error", net_reason(result.error, Fetched::stream)}});
                } else {
                    row.state = _("dead");
                    row.details = net_reason(result.error, Fetched::stream);
                }
            }
            // A playlist that was not probed, or could not be for a local reason, fails the
            // command just as a dead station does: status 0 means that every chosen station
            // answered.
            if (!probe_of[i] || !results[*probe_of[i]].alive)
                failed_ = true;
            widths[0] = std::max(widths[0], display_width(row.number));
            widths[1] = std::max(widths[1], display_width(row.name));
            widths[2] = std::max(widths[2], display_width(row.state));
            rows.push_back(std::move(row));
        }
        // A third of the width, but at least 12 columns: 80 gives 26, while 30 would give 10 and
        // so gets 12. Shorter names keep the column narrower. The details are not cut and may run
        // over the line.
        widths[1] = std::min(widths[1], std::max<std::size_t>(12, output_width() / 3));
        for (const auto& row : rows) {
            std::string text = pad_left(row.number, widths[0]) + "  " +
                pad_right(fit_width(row.name, widths[1], ellipsis()), widths[1]) + "  ";
            // The state is padded only when details follow, so a row without them does not end in
            // spaces.
            text += row.details.empty() ? row.state : pad_right(row.state, widths[2]) + "  " + row.details;
            line(text);
        }
        // Counts all chosen playlists, not just the probed ones: three chosen, one of them without
        // an address and two alive, gives 2 of 3, although the line before the probes said 2.
        line(i18n::fill_placeholders(_("Stations that answer: %(alive)s of %(count)s"),
                                     {{"alive", std::to_string(alive)}, {"count", std::to_string(checked.size())}}));
        return finish(failed_ ? 1 : 0);
    }

    // On a terminal, a line that tells how many of `count` probes ended, rewritten in place.
    std::function<void(std::size_t)> progress_line(std::size_t count)
    {
        // The empty function stands for "show no progress". Calling it would throw, so whoever
        // receives it has to test it first.
        if (count == 0 || !platform::is_terminal(platform::StandardStream::output))
            return {};
        // Captures `this`, so it may be called only while this object lives. The calls share
        // progress_width_, which clear_progress() needs later to erase the line.
        return [this, count](std::size_t done) {
            const std::string text =
                i18n::fill_placeholders(_("Checked %(done)s of %(count)s..."),
                                        {{"done", std::to_string(done)}, {"count", std::to_string(count)}});
            const std::size_t width = display_width(text);
            // A signal that ends the program ends the line, whatever the terminal echoed after it
            // (^C): the shell's prompt comes on a line of its own.
            platform::set_ending_text("\n");
            // "\r" goes back to the start of the line without erasing it, so a shorter text needs
            // spaces over the rest of a longer one: after 20 columns, a text of 18 is followed by
            // two.
            platform::write_out("\r" + text + std::string(progress_width_ > width ? progress_width_ - width : 0, ' '));
            progress_width_ = std::max(progress_width_, width);
            static_cast<void>(platform::flush_out());
        };
    }

    // Erases the line with as many spaces as its longest text took and leaves the cursor at the
    // start.
    void clear_progress()
    {
        // Nothing was drawn, as when the output is no terminal; a redirected output thus receives
        // no "\r" from here.
        if (progress_width_ == 0)
            return;
        platform::write_out("\r" + std::string(progress_width_, ' ') + "\r");
        static_cast<void>(platform::flush_out());
        // Only after the line is gone: until then a signal still has to end it, and from here on
        // an extra line break would be out of place.
        platform::set_ending_text("");
        progress_width_ = 0;
    }

    // What a live stream told of itself: "audio/mpeg, 128 kbit/s".
    static std::string stream_details(const ProbeResult& result)
    {
        std::string details = shown(result.content_type);
        // The comma is needed only after a content type; with a bit rate alone the text is "128
        // kbit/s".
        if (!result.bitrate.empty())
            details += (details.empty() ? "" : ", ") + shown(result.bitrate) + " kbit/s";
        return details;
    }

    // Tells why a whole source was given up; single entries that were skipped are told by the
    // import itself. The caller sets failed_.
    void report(const std::string& source, const ImportError& error)
    {
        const std::string line_number = std::to_string(error.line);
        switch (error.kind) {
        case ImportError::Kind::unsupported:
            line(i18n::fill_placeholders(_("This build cannot read XSPF playlists: %(source)s"),
                                         {{"source", shown(source)}}));
            break;
        case ImportError::Kind::malformed:
            line(i18n::fill_placeholders(_("%(source)s, line %(line)s: not a readable XSPF playlist: %(error)s"),
                                         {{"source", shown(source)}, {"line", line_number}, {"error", error.detail}}));
            break;
        case ImportError::Kind::entities:
            line(i18n::fill_placeholders(
                _("%(source)s, line %(line)s: the playlist declares XML entities, which are not read."),
                {{"source", shown(source)}, {"line", line_number}}));
            break;
        }
    }

    std::optional<Playlist> read_source(const std::string& source)
    {
        if (is_web_address(source))
            return download(source);
        if (is_other_address(source)) {
            line(i18n::fill_placeholders(_("%(source)s: only files and http or https addresses can be imported."),
                                         {{"source", shown(source)}}));
            return std::nullopt;
        }
        auto bytes = platform::read_file(source, longest_playlist_file);
        if (!bytes) {
            // Going over the size limit is this program's own rule and not an error of the system,
            // so the message names the limit.
            if (bytes.error().kind == platform::Failure::limit)
                line(i18n::fill_placeholders(
                    _("%(file)s is larger than %(limit)s bytes."),
                    {{"file", shown(source)}, {"limit", std::to_string(longest_playlist_file)}}));
            else
                line(i18n::fill_placeholders(_("Cannot read %(file)s: %(error)s"),
                                             {{"file", shown(source)}, {"error", bytes.error().description}}));
            return std::nullopt;
        }
        return Playlist{{}, std::move(*bytes)};
    }

    // Reports its own failures, like read_source, which passes the result on. A build without
    // network support says so before the address is looked at, since no address would help there.
    std::optional<Playlist> download(const std::string& source)
    {
        switch (network_support()) {
        case NetworkSupport::absent:
            line(i18n::fill_placeholders(_("This build cannot fetch playlists from the network: %(source)s"),
                                         {{"source", shown(source)}}));
            return std::nullopt;
        case NetworkSupport::present: break;
        }
        // An address that breaks the rules is refused with the same words as in an add, and no
        // request is made for it.
        if (auto problem = address_problem(source)) {
            line(i18n::fill_placeholders(_("Cannot fetch %(source)s: %(error)s"),
                                         {{"source", shown(source)}, {"error", reason(*problem)}}));
            return std::nullopt;
        }
        static_cast<void>(platform::flush_out());  // what was said so far shows while the fetch waits
        auto response = fetch_playlist(source, longest_playlist_download);
        if (!response) {
            line(i18n::fill_placeholders(
                _("Cannot fetch %(source)s: %(error)s"),
                {{"source", shown(source)}, {"error", net_reason(response.error(), Fetched::playlist)}}));
            return std::nullopt;
        }
        return Playlist{std::move(response->content_type), std::move(response->body)};
    }

    // What a request fetched, for the words of its failures.
    enum class Fetched { playlist, search_reply, stream };

    // Of the three things fetched only the search reply changes the words, and only for a reply
    // that is too large; any other fetch is called a playlist there.
    std::string net_reason(const NetError& error, Fetched fetched) const
    {
        switch (error.kind) {
        case NetFailure::no_such_host: return _("the host name is not known");
        case NetFailure::refused: return _("the connection was refused");
        case NetFailure::timeout: return _("no answer in time");
        case NetFailure::http_status:
            return i18n::fill_placeholders(_("the server answered with status %(status)s"),
                                           {{"status", std::to_string(error.status)}});
        case NetFailure::too_large:
            return i18n::fill_placeholders(fetched == Fetched::search_reply
                                               ? _("the reply is larger than %(limit)s bytes")
                                               : _("the playlist is larger than %(limit)s bytes"),
                                           {{"limit", std::to_string(error.limit)}});
        case NetFailure::bad_reply: return _("the reply is not a list of stations");
        case NetFailure::too_deep:
            return i18n::fill_placeholders(_("the reply is nested deeper than %(limit)s levels"),
                                           {{"limit", std::to_string(error.limit)}});
        case NetFailure::not_audio: return _("the answer is no audio stream");
        // These two kinds have no fixed words; the detail that came with the error is shown, or a
        // general text when there is none.
        case NetFailure::local:
        case NetFailure::other: break;
        }
        return error.detail.empty() ? _("an unknown failure") : shown(error.detail);
    }

    // Output that cannot be delivered, such as a list redirected to a full disk, turns even a
    // success into status 1.
    int finish(int status)
    {
        if (!platform::flush_out())
            return 1;
        return status;
    }

    // Set by run() before any command; the methods that call _() rely on that.
    i18n::Translator translator_;
    // The command line's directory or else the settings'. It is not checked when set:
    // directory_exists() does that for the commands that need it, so a plain search works without
    // one.
    std::filesystem::path directory_;
    std::uint64_t descriptors_ = 0;  // how many the process may have open; 0: unknown
    std::size_t added_ = 0;
    // Something asked for was not done. Commands that go on after a failure record it here and
    // turn it into status 1 at their end.
    bool failed_ = false;
    bool widening_told_ = false;
    std::size_t progress_width_ = 0;  // of the progress line on the terminal; 0: none shown
};

}  // namespace

// Returns 0 for success, 1 for a failure and 2 for arguments that cannot be understood, so that a
// script can tell wrong usage from a command that failed.
int run_program(std::span<const std::string> args)
{
    auto parsed = parse_command_line(args);
    // Help was asked for and goes to the standard output, where it can be piped; the text for
    // wrong usage goes to the standard error.
    if (auto* help = std::get_if<HelpText>(&parsed)) {
        platform::write_out(help->text);
        return platform::flush_out() ? 0 : 1;
    }
    if (auto* usage = std::get_if<UsageText>(&parsed)) {
        std::fputs(usage->text.c_str(), stderr);
        return 2;
    }
    // Comes before anything opens a file: the system gives out the lowest free descriptor, so with
    // the standard output closed a new playlist could get number 1 and receive the program's
    // messages.
    platform::open_missing_standard_streams();
    // A signal ends the program at once, whatever it does: no new station is left half written,
    // nor a temporary file behind, and the parent sees the signal's own ending.
    static_cast<void>(platform::end_at_exit_signals());
    Companion companion;
    return companion.run(std::get<Invocation>(parsed));
}

}  // namespace kavuno::stations
