// Text shown on the terminal: whatever a name holds, what is shown has no control left (nor, in
// UTF-8, a byte that does not decode), and undoing the escapes gives the name back.

#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/text.h"

namespace {

using kavuno::fuzz::check;
using kavuno::text::Controls;

// `shown` with each escape turned back into its byte; none when an escape is malformed. Only
// for text that held no backslash of its own.
std::optional<std::string> undo_escapes(std::string_view shown)
{
    constexpr std::string_view named = "abtnvfr";
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            text.push_back(shown[i]);
            continue;
        }
        if (i + 1 >= shown.size())
            return std::nullopt;
        char kind = shown[++i];
        if (auto at = named.find(kind); at != std::string_view::npos) {
            text.push_back(static_cast<char>(0x07 + at));
        } else if (kind == 'e') {
            text.push_back('\x1b');
        } else if (kind == 'x' && i + 2 < shown.size() && hex(shown[i + 1]) >= 0 && hex(shown[i + 2]) >= 0) {
            text.push_back(static_cast<char>(hex(shown[i + 1]) * 16 + hex(shown[i + 2])));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = kavuno::fuzz::as_text(data, size);
    bool printable = true;
    for (char c : text)
        printable = printable && c >= ' ' && c <= '~';
    for (Controls controls : {Controls::utf8, Controls::c1_bytes, Controls::c0_only}) {
        std::string shown = kavuno::text::visible(text, controls);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            auto byte = static_cast<std::uint8_t>(shown[i]);
            check(byte >= 0x20 && byte != 0x7F, "no C0 control or DEL is left");
            if (controls == Controls::c1_bytes)
                check(byte < 0x80 || byte > 0x9F, "no C1 byte is left");
            if (controls == Controls::utf8 && byte == 0xC2 && i + 1 < shown.size())
                check(static_cast<std::uint8_t>(shown[i + 1]) > 0x9F, "no C1 character is left");
        }
        if (controls == Controls::utf8)
            check(kavuno::text::is_valid_utf8(shown), "what is shown is UTF-8");
        if (printable)
            check(shown == text, "printable ASCII is shown as it is");
        if (text.find('\\') == std::string_view::npos)
            check(undo_escapes(shown) == text, "undoing the escapes gives the text back");
    }
    return 0;
}
