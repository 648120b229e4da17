#include "platform/text_encoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <windows.h>

#include "platform/windows/wide.h"
#include "text/text.h"

namespace kavuno::platform {

std::string internal_text_encoding()
{
    // The program keeps its texts in UTF-8; the output writes them as UTF-16 to a console and as
    // UTF-8 to files and pipes.
    return "UTF-8";
}

std::string default_text_encoding()
{
    // Files are read in the ANSI code page, unless the system (or the program's manifest) has
    // made that UTF-8.
    UINT page = ::GetACP();
    if (page == CP_UTF8)
        return "UTF-8";
    return "CP" + std::to_string(page);
}

std::string output_text_encoding()
{
    // What is written is the program's own text; the output converts it.
    return internal_text_encoding();
}

namespace {

// The conversion calls count in int.
constexpr std::size_t max_piece = 0x7FFFFFFF;

// Code page 20127 is US-ASCII, which the system decodes leniently; it is checked by hand.
constexpr UINT ascii_code_page = 20127;

// The Windows code page for a codeset name ("ISO-8859-1", "CP1252", "ASCII", ...); 0 when there
// is none.
UINT code_page(const std::string& encoding)
{
    std::string name;
    for (char c : encoding)
        if (c != '-' && c != '_')
            name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (name == "ASCII" || name == "USASCII" || name == "ANSIX3.41968")
        return ascii_code_page;
    if (name == "LATIN1")
        return 28591;
    auto number = [&](std::string_view prefix) -> UINT {
        if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 5)
            return 0;
        UINT value = 0;
        for (char c : std::string_view(name).substr(prefix.size())) {
            if (c < '0' || c > '9')
                return 0;
            value = value * 10 + static_cast<UINT>(c - '0');
        }
        return value;
    };
    UINT page = 0;
    if (UINT part = number("ISO8859"); part >= 1 && part <= 15)
        page = 28590 + part;
    else if (UINT windows_page = number("WINDOWS"))
        page = windows_page;
    else if (UINT cp = number("CP"))
        page = cp;
    return page != 0 && ::IsValidCodePage(page) ? page : 0;
}

}  // namespace

// converter_ holds the code page number; none for UTF-8 and for names the system lacks.
TextChecker::TextChecker(const std::string& encoding)
{
    if (text::is_utf8_name(encoding))
        return;
    if (UINT page = code_page(encoding))
        converter_ = reinterpret_cast<void*>(static_cast<std::uintptr_t>(page));
}

TextChecker::~TextChecker() = default;

bool TextChecker::valid(std::string_view bytes)
{
    if (converter_ == nullptr)
        return text::is_valid_utf8(bytes);
    auto page = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(converter_));
    if (page == ascii_code_page) {
        for (char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        return true;
    }
    if (bytes.empty())
        return true;
    if (bytes.size() > 0x7FFFFFFF)
        return false;
    return ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                 0) != 0;
}

std::optional<std::array<char32_t, 256>> single_byte_characters(const std::string& encoding)
{
    if (text::is_utf8_name(encoding))
        return std::nullopt;
    UINT page = code_page(encoding);
    if (page == 0)
        return std::nullopt;  // taken as UTF-8, as TextChecker does
    std::array<char32_t, 256> characters{};
    for (std::size_t byte = 0; byte < characters.size(); ++byte) {
        characters[byte] = text::no_character;
        if (page == ascii_code_page) {
            if (byte < 0x80)
                characters[byte] = static_cast<char32_t>(byte);
            continue;
        }
        char input = static_cast<char>(byte);
        wchar_t output[2];
        // A lead byte of the East Asian code pages is no character alone, and fails.
        int length = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, &input, 1, output, 2);
        if (length == 1 && (output[0] < 0xD800 || output[0] > 0xDFFF))
            characters[byte] = static_cast<char32_t>(output[0]);
    }
    return characters;
}

std::string to_internal_text(std::string_view text, const std::string& encoding)
{
    if (text::is_utf8_name(encoding))
        return std::string(text);
    UINT page = code_page(encoding);
    if (page == 0 || page == ascii_code_page)
        return std::string(text);
    // Through UTF-16, in pieces that fit the system's int counts; a piece never ends inside a
    // two-byte character of the East Asian code pages.
    std::wstring wide;
    while (!text.empty()) {
        std::size_t size = text.size();
        if (size > max_piece) {
            size = max_piece;
            // The run of possible lead bytes before the cut starts on a character; an odd run
            // ends with a lead byte whose second byte lies beyond the cut.
            std::size_t run = 0;
            while (run < size && ::IsDBCSLeadByteEx(page, static_cast<BYTE>(text[size - 1 - run])))
                ++run;
            if (run % 2 == 1 && size > 1)
                --size;
        }
        auto count = static_cast<int>(size);
        int length = ::MultiByteToWideChar(page, 0, text.data(), count, nullptr, 0);
        std::size_t at = wide.size();
        if (length > 0) {
            wide.resize(at + static_cast<std::size_t>(length));
            length = ::MultiByteToWideChar(page, 0, text.data(), count, wide.data() + at, length);
        }
        wide.resize(at + static_cast<std::size_t>(length > 0 ? length : 0));
        if (length <= 0)
            wide += L'\xFFFD';
        text.remove_prefix(size);
    }
    return windows::to_utf8(wide);
}

namespace {

// The code pages of one conversion.
struct CodePages {
    UINT from = 0;
    UINT to = 0;
};

// The code page for a codeset name, UTF-8 included; 0 when there is none.
UINT any_code_page(const std::string& encoding)
{
    return text::is_utf8_name(encoding) ? CP_UTF8 : code_page(encoding);
}

// Whether the system converts into `page` only without telling of characters the page lacks:
// for these it refuses to report stand-ins, and would put them in silently.
bool converts_into_silently(UINT page)
{
    return page == 42 || (page >= 50220 && page <= 50229) || page == 52936 || (page >= 57002 && page <= 57011) ||
        page == 65000;
}

}  // namespace

TextConverter::TextConverter(const std::string& from, const std::string& to)
{
    UINT from_page = any_code_page(from);
    UINT to_page = any_code_page(to);
    if (from_page != 0 && to_page != 0 && !converts_into_silently(to_page))
        converter_ = new CodePages{from_page, to_page};
}

TextConverter::~TextConverter()
{
    delete static_cast<CodePages*>(converter_);
}

bool TextConverter::usable() const
{
    return converter_ != nullptr;
}

std::optional<std::string> TextConverter::convert(std::string_view text)
{
    if (converter_ == nullptr || text.size() > max_piece)
        return std::nullopt;
    const auto pages = *static_cast<const CodePages*>(converter_);
    if (text.empty())
        return std::string();
    // Through UTF-16. The system's US-ASCII decodes and encodes leniently; it is done by hand.
    std::wstring wide;
    if (pages.from == ascii_code_page) {
        for (char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return std::nullopt;
            wide += static_cast<wchar_t>(c);
        }
    } else {
        auto count = static_cast<int>(text.size());
        int length = ::MultiByteToWideChar(pages.from, MB_ERR_INVALID_CHARS, text.data(), count, nullptr, 0);
        if (length <= 0)
            return std::nullopt;
        wide.resize(static_cast<std::size_t>(length));
        if (::MultiByteToWideChar(pages.from, MB_ERR_INVALID_CHARS, text.data(), count, wide.data(), length) != length)
            return std::nullopt;
    }
    if (pages.to == ascii_code_page) {
        std::string result;
        for (wchar_t c : wide) {
            if (c >= 0x80)
                return std::nullopt;
            result += static_cast<char>(c);
        }
        return result;
    }
    if (wide.size() > max_piece / 4)
        return std::nullopt;  // what comes out might not fit the system's count
    // Into UTF-8 and GB 18030 every character converts, and the system refuses unpaired halves
    // of surrogate pairs; into other code pages it tells whether it had to put in a stand-in.
    const bool complete = pages.to == CP_UTF8 || pages.to == 54936;
    const DWORD flags = complete ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL stand_in = FALSE;
    BOOL* tell = complete ? nullptr : &stand_in;
    auto count = static_cast<int>(wide.size());
    int length = ::WideCharToMultiByte(pages.to, flags, wide.data(), count, nullptr, 0, nullptr, tell);
    if (length <= 0 || stand_in)
        return std::nullopt;
    std::string result(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(pages.to, flags, wide.data(), count, result.data(), length, nullptr, tell) != length ||
        stand_in)
        return std::nullopt;
    return result;
}

}  // namespace kavuno::platform
