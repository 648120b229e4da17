#pragma once
// The stream directory as a list of stations: which files are playlists, their order, their
// display names, and the stream address each one holds.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_error.h"

namespace kavuno::platform {
class ExitSignals;
}

namespace kavuno::library {

/// Whether `file_name` ends in ".m3u" in any letter case. The suffix starts at the last "."; a
/// name whose only "." is its first character has none.
[[nodiscard]] bool has_playlist_suffix(std::string_view file_name);

/// The menu order of two file names: character codes one by one (case-sensitive on POSIX
/// systems, in small letters on Windows).
[[nodiscard]] bool sorts_before(std::string_view left, std::string_view right);

/// The name a station shows in the menu: the playlist's file name without a leading "NNN-" (zero
/// to three digits) and without a trailing ".m3u" in small letters. May be empty.
[[nodiscard]] std::string display_name(std::string_view playlist);

/// display_name as a view into `playlist` itself (the display name is always a piece of it).
[[nodiscard]] std::string_view display_name_view(std::string_view playlist);

/// The playlists of one listing in menu order, kept compactly: the directory once, the file
/// names packed into blocks of 64 KiB, and each playlist as a span of those blocks. Path texts
/// are made on request.
class PlaylistList {
public:
    PlaylistList() = default;
    explicit PlaylistList(std::string_view directory);

    /// Adds a file name at the end; false (and nothing added) when the list cannot hold more.
    bool add(std::string_view file_name);
    /// Puts the names into menu order (sorts_before).
    void sort();

    [[nodiscard]] std::size_t size() const { return spans_.size(); }
    [[nodiscard]] bool empty() const { return spans_.empty(); }
    /// The file name of the playlist at `index` (its menu number minus one).
    [[nodiscard]] std::string_view name(std::size_t index) const { return text(spans_[index]); }
    /// The path text of the playlist at `index`: the directory joined with its file name.
    [[nodiscard]] std::string path(std::size_t index) const;
    [[nodiscard]] std::string operator[](std::size_t index) const { return path(index); }
    [[nodiscard]] std::string front() const { return path(0); }
    /// The index of the playlist whose path text is `path`, if it is in the list.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view path) const;

    /// Goes through the path texts in menu order.
    class iterator {
    public:
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const PlaylistList* list, std::size_t index)
            : list_(list)
            , index_(index)
        {
        }
        std::string operator*() const { return list_->path(index_); }
        iterator& operator++()
        {
            ++index_;
            return *this;
        }
        iterator operator++(int)
        {
            auto before = *this;
            ++index_;
            return before;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        const PlaylistList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    [[nodiscard]] iterator begin() const { return {this, 0}; }
    [[nodiscard]] iterator end() const { return {this, size()}; }

private:
    static constexpr std::size_t block_bits = 16;
    static constexpr std::size_t block_size = std::size_t{1} << block_bits;

    struct Span {
        std::uint32_t start;  // block number << block_bits | offset in the block
        std::uint32_t length;
    };
    [[nodiscard]] std::string_view text(Span span) const
    {
        return {blocks_[span.start >> block_bits].get() + (span.start & (block_size - 1)), span.length};
    }

    std::string prefix_;  // the directory as it starts every path text
    std::vector<std::unique_ptr<char[]>> blocks_;  // filled one after the other
    std::size_t block_used_ = block_size;  // bytes used in the last block
    std::vector<Span> spans_;  // menu order once sorted
};

/// Path text -> display name, for the list the menu was last drawn from; it serves while
/// that list lives (the pass that drew the menu). A display name is its file name with a
/// few characters cut off each end, so each entry keeps just those two counts.
class DisplayNames {
public:
    void clear()
    {
        list_ = nullptr;
        trims_.clear();
    }
    /// Starts the map for `list`; add() then gives the display names in list order.
    void start(const PlaylistList& list)
    {
        clear();
        list_ = &list;
        trims_.reserve(list.size());
    }
    /// Adds the display name of the next playlist: a piece of its file name.
    void add(std::string_view display_name)
    {
        std::string_view file = list_->name(trims_.size());
        auto front = static_cast<std::size_t>(display_name.data() - file.data());
        auto back = file.size() - front - display_name.size();
        assert(front <= 255 && back <= 255);
        trims_.push_back({static_cast<std::uint8_t>(front), static_cast<std::uint8_t>(back)});
    }
    [[nodiscard]] std::size_t size() const { return trims_.size(); }
    /// The display name of the playlist with path text `path`; none when the list holds no
    /// such path (or was not drawn that far).
    [[nodiscard]] std::optional<std::string> at(std::string_view path) const
    {
        auto index = list_ != nullptr ? list_->find(path) : std::nullopt;
        if (!index || *index >= trims_.size())
            return std::nullopt;
        std::string_view file = list_->name(*index);
        auto [front, back] = trims_[*index];
        return std::string(file.substr(front, file.size() - front - back));
    }

private:
    const PlaylistList* list_ = nullptr;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> trims_;  // cut from the front, the back
};

enum class ListingFailure { directory_missing, unreadable };

struct ListingError {
    ListingFailure kind = ListingFailure::unreadable;
    platform::SystemError error;
};

/// The playlists of `directory` (not recursive, hidden entries included) as path texts, the
/// directory joined with each file name, in menu order. Fails when the directory is missing or
/// cannot be read.
[[nodiscard]] std::expected<PlaylistList, ListingError> list_playlists(const std::string& directory);

/// Whether a scheme, in any letter case, is one that a radio stream comes by (http, https, mms,
/// rtsp, rtmp, icyx and their kin) or names a local file (file). Players take many other
/// schemes, some of which make them run filters, capture devices, read other programs' output or
/// write files; none of those may come from a playlist.
[[nodiscard]] bool is_stream_scheme(std::string_view scheme);

/// Why a line that is neither blank nor a comment is not a playlist's stream address.
enum class SkipReason {
    option,  ///< it begins with "-": the player would take it as an option
    scheme,  ///< it begins with a scheme that is not a stream's or a local file's
    network_path,  ///< it names a file on another computer (\\host\share, file://host/...)
};

struct SkippedLine {
    SkipReason reason = SkipReason::option;
    /// The beginning of the line that decided: "-", "av://", "data:", "\\", "file://host".
    std::string_view start;
};

/// Why `line` (trimmed, neither empty nor a comment) cannot be a stream address; none when it
/// can. A line the system's programs may take as an option is one (platform::looks_like_option).
/// Whatever comes before a "://" is a scheme to players, whichever characters it holds; without
/// one, a scheme is RFC 3986's (a letter, then letters, digits, "+", "-" or "."), followed by ":",
/// or by "," and later a ":" (a scheme that nests another address). A letter, ":" and a slash or
/// backslash begin a Windows drive path, and a line without a scheme is a path. A path that
/// begins with two slashes or backslashes, or with \??\, names a network share or a device on
/// Windows; so does a file: address with a host other than localhost, or whose path is such a
/// path, percent-encoded or not.
[[nodiscard]] std::optional<SkippedLine> refusal(std::string_view line);

/// `interrupted`: an exit signal arrived while the read waited (for the writer of a FIFO, say).
/// `too_long`: the address is longer than any argument the system passes to a program.
enum class AddressFailure { no_address, not_found, unreadable, interrupted, too_long };

/// How much of a playlist is read at most: an address further on is not looked for.
inline constexpr std::size_t longest_playlist_read = 16 * 1024 * 1024;

struct AddressError {
    AddressFailure kind = AddressFailure::no_address;
    std::string description;  ///< the system's description, for `unreadable` and `too_long`
};

/// Told of each line that read_stream_address passes over although it is neither blank nor a
/// comment.
using SkipObserver = std::function<void(const SkippedLine&)>;

/// The stream address of a playlist: its first line that, trimmed, is neither empty nor begins
/// with "#" (a comment), and that refusal() accepts. Lines end at LF, CRLF or a lone CR. Reading
/// stops at the address. Text that does not decode in `encoding` up to the address makes the
/// file unreadable. Time and memory stay bounded whatever the file holds: reading also stops at
/// the first line longer than platform::longest_argument() (`too_long` when its beginning, that
/// many bytes, trimmed, would be the address; no address otherwise), and after
/// longest_playlist_read bytes (a line cut there is not looked at). `skipped`, when given, hears of every refused line
/// before the address. When `interrupt` is given, an exit signal ends a wait for the file's writer.
[[nodiscard]] std::expected<std::string, AddressError>
read_stream_address(const std::string& playlist, const std::string& encoding, const SkipObserver& skipped = {},
                    const platform::ExitSignals* interrupt = nullptr);

}  // namespace kavuno::library
