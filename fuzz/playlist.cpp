// The playlist address reader: the input is a playlist file's content. The reader works through
// the file in chunks; its answer must be that of reading the whole text line by line: the first
// line that, trimmed, is neither empty nor begins with "#" and is not refused (an option, or an
// address of a scheme other than a stream's), unless a line before it (or it) is not valid text;
// in UTF-8 a byte-order mark at the start is passed over. A line longer than any argument ends the
// reading. Every refused line is told, in order.
// Read in UTF-8 and in a codeset where every byte is valid.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "fuzz_check.h"
#include "library/stream_library.h"
#include "platform/process.h"
#include "platform/text_encoding.h"
#include "text/text.h"

namespace {

using kavuno::fuzz::check;
using kavuno::library::AddressFailure;

// The file is kept in memory; the reader opens it by name like any playlist.
class MemoryFile {
public:
    MemoryFile()
        : fd_(::memfd_create("playlist.m3u", MFD_CLOEXEC))
    {
        check(fd_ >= 0, "memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

    const std::string& write(std::string_view content)
    {
        check(::ftruncate(fd_, 0) == 0, "ftruncate");
        std::size_t done = 0;
        while (done < content.size()) {
            auto written = ::pwrite(fd_, content.data() + done, content.size() - done, static_cast<off_t>(done));
            check(written > 0, "pwrite");
            done += static_cast<std::size_t>(written);
        }
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

struct Answer {
    bool found = false;
    AddressFailure failure = AddressFailure::no_address;
    std::string address;
    std::vector<std::string> skipped;  // "-" for an option, else the scheme

    bool operator==(const Answer&) const = default;
};

std::string told(const kavuno::library::SkippedLine& line)
{
    return std::to_string(static_cast<int>(line.reason)) + std::string(line.start);
}

// What may reach the player, said apart from the reader's own rule: no option, no path that
// begins with two separators or \??\, and whatever stands before a "://" (or, without one, a
// scheme and ":" or ",") is one of these schemes. (Hosts of file: addresses are left to the unit
// tests.)
bool may_reach_the_player(std::string_view address)
{
    static constexpr std::string_view allowed[] = {"file",   "http",   "https", "icyx",  "mms",   "mmsh",
                                                   "mmst",   "mmsu",   "rtmp",  "rtmpe", "rtmps", "rtmpt",
                                                   "rtmpte", "rtmpts", "rtp",   "rtsp",  "rtsps", "udp"};
    auto is_allowed = [](std::string_view scheme) {
        std::string lower(scheme);
        for (char& c : lower)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return std::ranges::find(allowed, lower) != std::end(allowed);
    };
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    auto is_scheme = [](std::string_view candidate) {
        return !candidate.empty() && std::isalpha(static_cast<unsigned char>(candidate[0])) != 0 &&
            std::ranges::all_of(candidate, [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
            });
    };
    if (address.starts_with('-') || (address.size() >= 2 && separator(address[0]) && separator(address[1])) ||
        (address.size() >= 4 && separator(address[0]) && address.substr(1, 2) == "??" && separator(address[3])))
        return false;
    if (auto marker = address.find("://"); marker != std::string_view::npos)
        return is_allowed(address.substr(0, marker));
    auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return true;
    // A scheme that nests another address: "name," and a ":" later.
    if (auto comma = address.find(','); comma < colon && is_scheme(address.substr(0, comma)))
        return is_allowed(address.substr(0, comma));
    auto candidate = address.substr(0, colon);
    bool drive = colon == 1 && address.size() > 2 && separator(address[2]);
    return !is_scheme(candidate) || drive || is_allowed(candidate);
}

Answer reference(std::string_view text, const std::string& encoding)
{
    std::vector<std::string> skipped;
    kavuno::platform::TextChecker checker(encoding);
    // Only so much of a file is read; a line it cuts is not looked at.
    bool cut = false;
    if (text.size() >= kavuno::library::longest_playlist_read) {
        text = text.substr(0, kavuno::library::longest_playlist_read);
        cut = true;
    }
    // A UTF-8 byte-order mark at the very start is not text.
    if (kavuno::text::is_utf8_name(encoding) && text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::size_t longest = kavuno::platform::longest_argument();
    std::size_t start = 0;
    for (;;) {
        auto end = text.find_first_of("\r\n", start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos && cut)
            return {false, AddressFailure::no_address, {}, std::move(skipped)};
        if (line.size() > longest) {
            // Longer than any argument: the read ends; the line's beginning tells whether it would
            // have been the address.
            auto beginning = kavuno::text::trim(line.substr(0, longest));
            bool passed_over =
                beginning.empty() || beginning.front() == '#' || kavuno::library::refusal(beginning).has_value();
            return {false, passed_over ? AddressFailure::no_address : AddressFailure::too_long, {}, std::move(skipped)};
        }
        if (!checker.valid(line))
            return {false, AddressFailure::unreadable, {}, {}};
        auto trimmed = kavuno::text::trim(line);
        if (!trimmed.empty() && trimmed.front() != '#') {
            auto refused = kavuno::library::refusal(trimmed);
            if (!refused)
                return {true, AddressFailure::no_address, std::string(trimmed), std::move(skipped)};
            skipped.push_back(told(*refused));
        }
        if (end == std::string_view::npos)
            return {false, AddressFailure::no_address, {}, std::move(skipped)};
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile file;
    auto text = kavuno::fuzz::as_text(data, size);
    const std::string& path = file.write(text);
    for (const std::string encoding : {"UTF-8", "ISO-8859-1"}) {
        std::vector<std::string> skipped;
        auto read = kavuno::library::read_stream_address(
            path, encoding, [&](const kavuno::library::SkippedLine& line) { skipped.push_back(told(line)); });
        Answer answer;
        if (read)
            answer = {true, AddressFailure::no_address, *read, std::move(skipped)};
        else
            answer = {false, read.error().kind, {}, std::move(skipped)};
        auto expected = reference(text, encoding);
        if (expected.failure == AddressFailure::unreadable) {
            // Where a read finds the text invalid depends on its chunks, so what it told before is
            // not compared.
            answer.skipped.clear();
            expected.skipped.clear();
        }
        check(answer == expected, "the reader answers as a whole-text reading does");
        check(!read || may_reach_the_player(*read), "only streams and local files reach the player");
        // Without a listener, the reader takes the shortest way over option lines; same answer.
        auto unheard = kavuno::library::read_stream_address(path, encoding);
        check(unheard.has_value() == read.has_value() && (!unheard || *unheard == *read),
              "the reader answers alike whether anyone hears of skipped lines");
    }
    return 0;
}
