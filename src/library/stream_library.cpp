#include "library/stream_library.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text_encoding.h"
#include "text/text.h"

namespace kavuno::library {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_character(char c)
{
    return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

bool same_letters(std::string_view text, std::string_view lower)
{
    return std::ranges::equal(text, lower, {}, [](char c) { return text::lower_ascii(c); });
}

// How much of `path` shows that it names a network share or a device on Windows: two
// separators (\\host\share, \\?\, \\.\) or the object namespace's \??\ prefix.
std::optional<std::size_t> network_path_start(std::string_view path)
{
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]))
        return 2;
    if (path.size() >= 4 && is_separator(path[0]) && path.substr(1, 2) == "??" && is_separator(path[3]))
        return 4;
    return std::nullopt;
}

// The same for what follows "file:": a host other than localhost, or a network path.
std::optional<std::size_t> network_file_start(std::string_view rest)
{
    std::size_t host_end = 0;
    if (rest.starts_with("//")) {
        host_end = std::min(rest.find_first_of("/\\", 2), rest.size());
        auto host = rest.substr(2, host_end - 2);
        if (!host.empty() && !same_letters(host, "localhost"))
            return host_end;
    }
    if (auto start = network_path_start(rest.substr(host_end)))
        return host_end + *start;
    return std::nullopt;
}

int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    char lower = text::lower_ascii(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// `text` with each "%" and two hexadecimal digits replaced by the byte they stand for.
std::string percent_decoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high = i + 2 < text.size() && text[i] == '%' ? hex_value(text[i + 1]) : -1;
        int low = high >= 0 ? hex_value(text[i + 2]) : -1;
        if (low >= 0) {
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// The schemes a radio stream comes by, and "file" for a local file. Everything else a player may
// understand (its own filter graphs, devices, other programs' output, scripts) stays out.
constexpr std::string_view stream_schemes[] = {
    "file",  "http",  "https", "icyx",   "mms",    "mmsh", "mmst", "mmsu",  "rtmp",
    "rtmpe", "rtmps", "rtmpt", "rtmpte", "rtmpts", "rtp",  "rtsp", "rtsps", "udp",
};

}  // namespace

bool has_playlist_suffix(std::string_view file_name)
{
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    auto suffix = file_name.substr(dot);
    return std::ranges::equal(suffix, std::string_view(".m3u"), {}, [](char c) { return text::lower_ascii(c); });
}

bool sorts_before(std::string_view left, std::string_view right)
{
    return platform::file_name_before(left, right);
}

bool is_stream_scheme(std::string_view scheme)
{
    return std::ranges::any_of(stream_schemes,
                               [scheme](std::string_view known) { return same_letters(scheme, known); });
}

std::optional<SkippedLine> refusal(std::string_view line)
{
    if (platform::looks_like_option(line))
        return SkippedLine{SkipReason::option, line.substr(0, 1)};
    if (auto start = network_path_start(line))
        return SkippedLine{SkipReason::network_path, line.substr(0, *start)};

    std::string_view scheme;
    std::string_view start;  // the scheme with what marks it as one
    if (auto marker = line.find("://"); marker != std::string_view::npos) {
        // Some players take "access/demux://", a "$" or a list of modules here.
        scheme = line.substr(0, marker);
        start = line.substr(0, marker + 3);
    } else {
        if (line.empty() || !is_letter(line.front()))
            return std::nullopt;
        std::size_t end = 1;
        while (end < line.size() && is_scheme_character(line[end]))
            ++end;
        if (end == line.size())
            return std::nullopt;
        // "name,...:" nests another address in a scheme of its own (subfile,,start,0,,:x).
        const bool nested = line[end] == ',' && line.find(':', end) != std::string_view::npos;
        if (line[end] != ':' && !nested)
            return std::nullopt;
        if (end == 1 && !nested && end + 1 < line.size() && is_separator(line[end + 1]))
            return std::nullopt;  // a Windows drive: C:\Music or C:/Music
        scheme = line.substr(0, end);
        start = line.substr(0, end + 1);
    }
    if (!is_stream_scheme(scheme))
        return SkippedLine{SkipReason::scheme, start};

    if (same_letters(scheme, "file")) {
        // file://host/share and file:////host/share reach other computers on Windows, and so
        // does what percent signs encode as such.
        auto rest = line.substr(scheme.size() + 1);
        if (auto network = network_file_start(rest))
            return SkippedLine{SkipReason::network_path, line.substr(0, scheme.size() + 1 + *network)};
        if (rest.find('%') != std::string_view::npos && network_file_start(percent_decoded(rest)))
            return SkippedLine{SkipReason::network_path, line.substr(0, scheme.size() + 1)};
    }
    return std::nullopt;
}

std::string_view display_name_view(std::string_view playlist)
{
    std::string_view name = platform::file_name(playlist);
    std::size_t digits = 0;
    while (digits < name.size() && digits < 3 && is_digit(name[digits]))
        ++digits;
    if (digits < name.size() && name[digits] == '-')
        name.remove_prefix(digits + 1);
    if (name.ends_with(".m3u"))
        name.remove_suffix(4);
    return name;
}

std::string display_name(std::string_view playlist)
{
    return std::string(display_name_view(playlist));
}

PlaylistList::PlaylistList(std::string_view directory)
    : prefix_(platform::join_path(directory, ""))
{
}

bool PlaylistList::add(std::string_view file_name)
{
    // Each name lies whole in one block; blocks never move, so neither do the names.
    if (file_name.size() > block_size)
        return false;
    // A block keeps at least one byte free, so that a name's offset always fits its bits.
    if (blocks_.empty() || block_size - block_used_ < std::max<std::size_t>(file_name.size(), 1)) {
        if (blocks_.size() >= (std::size_t{1} << (32 - block_bits)))
            return false;
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size));
        block_used_ = 0;
    }
    auto start = static_cast<std::uint32_t>(((blocks_.size() - 1) << block_bits) | block_used_);
    std::copy(file_name.begin(), file_name.end(), blocks_.back().get() + block_used_);
    block_used_ += file_name.size();
    spans_.push_back({start, static_cast<std::uint32_t>(file_name.size())});
    return true;
}

void PlaylistList::sort()
{
    // Spans are small and cheap to move; the names stay where they are. A merge sort needs
    // fewer comparisons than the default sort, and comparisons are what costs here.
    std::ranges::stable_sort(spans_, [this](Span left, Span right) { return sorts_before(text(left), text(right)); });
}

std::string PlaylistList::path(std::size_t index) const
{
    std::string joined;
    auto file = name(index);
    joined.reserve(prefix_.size() + file.size());
    joined.append(prefix_).append(file);
    return joined;
}

std::optional<std::size_t> PlaylistList::find(std::string_view path) const
{
    if (!path.starts_with(prefix_))
        return std::nullopt;
    auto file = path.substr(prefix_.size());
    std::size_t low = 0;
    std::size_t high = size();
    while (low < high) {  // the first entry that does not sort before `file`
        std::size_t middle = low + (high - low) / 2;
        if (sorts_before(name(middle), file))
            low = middle + 1;
        else
            high = middle;
    }
    // Names that sort alike (only on Windows, where letter case is ignored) lie side by side.
    for (std::size_t i = low; i < size() && !sorts_before(file, name(i)); ++i)
        if (name(i) == file)
            return i;
    return std::nullopt;
}

std::expected<PlaylistList, ListingError> list_playlists(const std::string& directory)
{
    PlaylistList playlists(directory);
    bool too_many = false;
    auto visit = [&](std::string_view name) {
        if (!too_many && has_playlist_suffix(name))
            too_many = !playlists.add(name);
    };
    // Names are visited straight from the directory stream: none is kept but the playlists'.
    auto listed = platform::for_each_directory_entry(directory, visit);
    if (listed && too_many)
        listed = std::unexpected(platform::limit_reached("list_playlists", EOVERFLOW));
    if (!listed) {
        int code = listed.error().code;
        bool missing = code == ENOENT || code == ENOTDIR;
        return std::unexpected(
            ListingError{missing ? ListingFailure::directory_missing : ListingFailure::unreadable, listed.error()});
    }
    playlists.sort();
    return playlists;
}

std::expected<std::string, AddressError> read_stream_address(const std::string& playlist, const std::string& encoding,
                                                             const SkipObserver& skipped,
                                                             const platform::ExitSignals* interrupt)
{
    auto file = platform::open_file(playlist, interrupt);
    if (!file) {
        const auto& failure = file.error();
        if (failure.kind == platform::Failure::system && failure.code == ENOENT)
            return std::unexpected(AddressError{AddressFailure::not_found, {}});
        if (failure.kind == platform::Failure::interrupted)
            return std::unexpected(AddressError{AddressFailure::interrupted, {}});
        return std::unexpected(AddressError{AddressFailure::unreadable, std::move(file.error().description)});
    }

    platform::TextChecker checker(encoding);
    std::optional<std::expected<std::string, AddressError>> found;
    auto invalid = [&] {
        found = std::unexpected(AddressError{AddressFailure::unreadable, "the text is not valid " + encoding});
        return true;
    };
    // In UTF-8 a run of whole lines is valid exactly when each of its lines is, so the lines of a
    // chunk are checked together: the skipped ones before the address (or the chunk's end) and
    // the address line itself, in one pass. Other encodings are checked line by line.
    const bool utf8 = text::is_utf8_name(encoding);
    const char* unchecked = nullptr;  // the first byte of a chunk's lines not checked yet
    auto check_up_to = [&](const char* end) {
        bool valid = unchecked == nullptr || text::is_valid_utf8(std::string_view(unchecked, end));
        unchecked = nullptr;
        return valid;
    };
    // Looks at one complete line; returns true once it has settled the outcome. `deferred` says
    // that the line lies within the chunk from `unchecked` on, and is checked with it.
    auto examine = [&](std::string_view line, bool deferred) {
        if (!deferred && !checker.valid(line))
            return invalid();
        // "#" is not white space: a line that starts with one is skipped untrimmed.
        if (!line.empty() && line.front() == '#')
            return false;
        auto trimmed = text::trim(line);
        if (trimmed.empty() || trimmed.front() == '#')
            return false;
        if (auto refused = refusal(trimmed)) {
            if (skipped)
                skipped(*refused);
            return false;
        }
        if (deferred && !check_up_to(line.data() + line.size()))
            return invalid();
        found = platform::to_internal_text(trimmed, encoding);
        return true;
    };

    // A small first read: a playlist's address is usually in its first few lines, however large
    // it is. Should it lie further on, larger reads follow.
    constexpr std::size_t first_read = 4096;
    constexpr std::size_t chunk_size = 64 * 1024;
    auto chunk = std::make_unique_for_overwrite<char[]>(chunk_size);
    std::size_t want = first_read;
    std::string partial;  // a line that continues into the next chunk
    std::optional<platform::SystemError> read_error;
    bool first_chunk = true;
    // No argument is longer than this: a line longer than it ends the read, and nothing beyond it
    // could change the answer. Its beginning tells whether it would have been the address.
    const std::size_t longest_line = platform::longest_argument();
    auto overlong = [&](std::string_view line) -> std::expected<std::string, AddressError> {
        auto start = text::trim(line.substr(0, longest_line));
        if (start.empty() || start.front() == '#' || refusal(start))
            return std::unexpected(AddressError{AddressFailure::no_address, {}});
        return std::unexpected(
            AddressError{AddressFailure::too_long, platform::limit_reached("read_stream_address", E2BIG).description});
    };
    std::size_t total = 0;
    bool cut = false;  // the read stopped at its bound, within the last line
    for (;;) {
        if (total >= longest_playlist_read) {
            cut = true;
            break;
        }
        auto read = platform::read_some(*file, chunk.get(), std::min(want, longest_playlist_read - total), interrupt);
        want = chunk_size;
        if (!read) {
            read_error = std::move(read.error());
            break;
        }
        if (*read == 0)
            break;
        const std::size_t got = *read;
        total += got;
        // CR and LF both end a line. CRLF thus leaves an empty line between them, which is
        // skipped like every blank line. The next CR and the next LF are each searched for once,
        // so every byte is looked at a bounded number of times whichever ends the lines.
        const char* end = chunk.get() + got;
        auto next = [end](const char* from, char c) {
            const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
            return at != nullptr ? static_cast<const char*>(at) : end;
        };
        const char* line_start = chunk.get();
        // Editors on some systems start UTF-8 files with a byte-order mark; it is not part of
        // the first line.
        if (utf8 && first_chunk && got >= 3 && std::memcmp(line_start, "\xEF\xBB\xBF", 3) == 0)
            line_start += 3;
        first_chunk = false;
        const char* next_lf = next(line_start, '\n');
        const char* next_cr = next(line_start, '\r');
        for (;;) {
            if (next_lf < line_start)
                next_lf = next(line_start, '\n');
            if (next_cr < line_start)
                next_cr = next(line_start, '\r');
            const char* line_end = std::min(next_lf, next_cr);
            if (line_end == end)
                break;
            if (utf8 && partial.empty() && (*line_start == '#' || (*line_start == '-' && !skipped))) {
                // A comment (or, when nobody hears of it, an option) line, checked later with
                // the rest of the chunk: the common case of long playlists, so it takes the
                // shortest way.
                if (unchecked == nullptr)
                    unchecked = line_start;
                line_start = line_end + 1;
                continue;
            }
            std::string_view piece(line_start, static_cast<std::size_t>(line_end - line_start));
            bool settled = false;
            if (partial.empty()) {
                if (utf8 && unchecked == nullptr)
                    unchecked = line_start;
                settled = examine(piece, utf8);
            } else {
                if (partial.size() + piece.size() > longest_line)
                    return overlong(partial.append(piece));
                settled = examine(partial.append(piece), false);
            }
            if (settled)
                return std::move(*found);
            partial.clear();
            line_start = line_end + 1;
        }
        // The lines skipped in this chunk are checked before its bytes go.
        if (!check_up_to(line_start) && invalid())
            return std::move(*found);
        partial.append(line_start, end);
        if (partial.size() > longest_line)
            return overlong(partial);
    }
    // The exit signals alone interrupt a read (every other signal keeps its default effect).
    if (read_error && read_error->kind == platform::Failure::interrupted)
        return std::unexpected(AddressError{AddressFailure::interrupted, {}});
    if (read_error)
        return std::unexpected(AddressError{AddressFailure::unreadable, std::move(read_error->description)});
    if (!partial.empty() && !cut && examine(partial, false))
        return std::move(*found);
    return std::unexpected(AddressError{AddressFailure::no_address, {}});
}

}  // namespace kavuno::library
