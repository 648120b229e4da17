#include "platform/windows/console_text.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace kavuno::platform::windows {

namespace {

bool is_high_surrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

std::size_t console_write_length(std::wstring_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    return is_high_surrogate(text[limit - 1]) ? limit - 1 : limit;
}

std::size_t complete_utf8_length(std::string_view text)
{
    // Look back over at most three continuation bytes for the lead byte of the last sequence.
    std::size_t lead = text.size();
    for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
        auto byte = static_cast<unsigned char>(text[lead - 1]);
        if ((byte & 0xC0) != 0x80) {
            std::size_t need = byte >= 0xF8 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            std::size_t have = text.size() - (lead - 1);
            return have < need ? lead - 1 : text.size();
        }
        --lead;
    }
    return text.size();  // only continuation bytes at the end: no character to wait for
}

ConsoleRead classify_console_read(bool succeeded, unsigned long got, unsigned long error)
{
    if (succeeded && got > 0)
        return ConsoleRead::text;
    // Ctrl-C breaks into the line: the read fails, or returns nothing, with this error; the
    // exit-signal event reports the rest.
    return error == ERROR_OPERATION_ABORTED ? ConsoleRead::retry : ConsoleRead::end;
}

std::string ConsoleDecoder::decode(std::wstring_view chunk)
{
    std::wstring units;
    if (held_ != 0) {
        units.push_back(held_);
        held_ = 0;
    }
    units.append(chunk);
    if (!units.empty() && is_high_surrogate(units.back())) {
        held_ = units.back();
        units.pop_back();
    }
    return to_utf8(units);
}

std::string ConsoleDecoder::finish()
{
    if (held_ == 0)
        return {};
    wchar_t lone = held_;
    held_ = 0;
    return to_utf8(std::wstring_view(&lone, 1));
}

}  // namespace kavuno::platform::windows
