#include "library/stream_library.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "platform/directory.h"
#include "platform/system.h"
#include "platform/text.h"

namespace kavuno::library {

namespace {

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool has_playlist_suffix(std::string_view file_name)
{
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    auto suffix = file_name.substr(dot);
    return std::ranges::equal(suffix, std::string_view(".m3u"), {}, lower_ascii);
}

bool sorts_before(std::string_view left, std::string_view right)
{
#ifdef _WIN32
    return std::ranges::lexicographical_compare(left, right, {}, lower_ascii, lower_ascii);
#else
    // Bytes compare as unsigned values, so UTF-8 names sort by their character codes.
    return left < right;
#endif
}

std::string display_name(std::string_view playlist)
{
    std::string_view name = platform::file_name(playlist);
    std::size_t digits = 0;
    while (digits < name.size() && digits < 3 && is_digit(name[digits]))
        ++digits;
    if (digits < name.size() && name[digits] == '-')
        name.remove_prefix(digits + 1);
    if (name.ends_with(".m3u"))
        name.remove_suffix(4);
    return std::string(name);
}

std::expected<std::vector<std::string>, ListingError> list_playlists(const std::string& directory)
{
    auto entries = platform::directory_entries(directory);
    if (!entries) {
        int code = entries.error().code;
        bool missing = code == ENOENT || code == ENOTDIR;
        return std::unexpected(
            ListingError{missing ? ListingFailure::directory_missing : ListingFailure::unreadable, entries.error()});
    }
    // Every path text starts with the same directory, so sorting the texts sorts the names.
    std::vector<std::string> playlists;
    for (const auto& name : *entries)
        if (has_playlist_suffix(name))
            playlists.push_back(platform::join_path(directory, name));
    std::ranges::sort(playlists, sorts_before);
    return playlists;
}

std::expected<std::string, AddressError> read_stream_address(const std::string& playlist, const std::string& encoding)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(playlist.c_str(), "rb"));
    if (!file) {
        int code = errno;
        if (code == ENOENT)
            return std::unexpected(AddressError{AddressFailure::not_found, {}});
        return std::unexpected(AddressError{AddressFailure::unreadable, platform::system_error(code).description});
    }

    // Our own buffer is the only one needed.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    platform::TextChecker checker(encoding);
    std::optional<std::expected<std::string, AddressError>> found;
    // Looks at one complete line; returns true once it has settled the outcome.
    auto examine = [&](std::string_view line) {
        if (!checker.valid(line)) {
            found = std::unexpected(AddressError{AddressFailure::unreadable, "the text is not valid " + encoding});
            return true;
        }
        auto trimmed = platform::trim(line);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '-')
            return false;
        found = std::string(trimmed);
        return true;
    };

    // Small reads: a playlist's address is usually in its first few lines, however large it is.
    constexpr std::size_t chunk_size = 4096;
    char chunk[chunk_size];
    std::string partial;  // a line that continues into the next chunk
    int read_error = 0;
    for (;;) {
        std::size_t got = std::fread(chunk, 1, chunk_size, file.get());
        if (got == 0) {
            if (std::ferror(file.get()))
                read_error = errno;
            break;
        }
        // CR and LF both end a line. CRLF thus leaves an empty line between them, which is
        // skipped like every blank line.
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < got; ++i) {
            if (chunk[i] != '\n' && chunk[i] != '\r')
                continue;
            std::string_view piece(chunk + line_start, i - line_start);
            bool settled = partial.empty() ? examine(piece) : examine(partial.append(piece));
            if (settled)
                return std::move(*found);
            partial.clear();
            line_start = i + 1;
        }
        partial.append(chunk + line_start, got - line_start);
    }
    if (read_error != 0)
        return std::unexpected(
            AddressError{AddressFailure::unreadable, platform::system_error(read_error).description});
    if (!partial.empty() && examine(partial))
        return std::move(*found);
    return std::unexpected(AddressError{AddressFailure::no_address, {}});
}

}  // namespace kavuno::library
