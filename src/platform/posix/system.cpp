/*
 * Answers questions about the process from /proc, the argument vector and the locale variables,
 * and checks bytes against a text encoding. Paths and file texts keep their bytes unconverted. A
 * TextChecker holds at most one iconv converter for its whole life, and valid() resets that
 * converter's state on each call, so one checker can serve many texts in turn but not two threads
 * at once.
 */
#include "platform/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <string_view>
#include <system_error>

#include "platform/console.h"
#include "platform/text.h"

namespace kavuno::platform {

std::filesystem::path executable_directory()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::filesystem::current_path(error);
    return executable.parent_path();
}

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    // With an argc of 0 both ends are argv, which gives an empty list.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path path_from_text(std::string_view text)
{
    return std::filesystem::path(text);
}

std::string default_text_encoding()
{
    // The first non-empty variable decides alone: LC_ALL=C gives UTF-8 even when LANG names a
    // codeset.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        std::string_view locale(value);
        auto dot = locale.find('.');
        if (dot == std::string_view::npos)
            break;
        auto codeset = locale.substr(dot + 1);
        // Cuts off a modifier: "de_DE.ISO-8859-15@euro" gives "ISO-8859-15".
        codeset = codeset.substr(0, codeset.find('@'));
        if (!codeset.empty())
            return std::string(codeset);
        break;
    }
    return "UTF-8";
}

std::string output_text_encoding()
{
    return default_text_encoding();
}

TextChecker::TextChecker(const std::string& encoding)
{
    if (is_utf8_name(encoding))
        return;
    iconv_t converter = ::iconv_open("UTF-8", encoding.c_str());
    // For an unknown name converter_ stays null, which makes valid() check for UTF-8.
    if (converter != reinterpret_cast<iconv_t>(-1))
        converter_ = converter;
}

TextChecker::~TextChecker()
{
    if (converter_ != nullptr)
        ::iconv_close(static_cast<iconv_t>(converter_));
}

bool TextChecker::valid(std::string_view bytes)
{
    if (converter_ == nullptr)
        return is_valid_utf8(bytes);
    auto converter = static_cast<iconv_t>(converter_);
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    char output[4096];
    auto* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        // The converted text is discarded, so after E2BIG the next round overwrites the buffer and
        // goes on from in.
        char* out = output;
        std::size_t out_left = sizeof output;
        if (::iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) && errno != E2BIG)
            return false;  // EILSEQ, or an incomplete sequence at the end
    }
    return true;
}

std::string to_internal_text(std::string_view text, const std::string& /*encoding*/)
{
    return std::string(text);
}

char32_t to_small_letter(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

void exit_process(int status)
{
    // A failed flush leaves the exit status unchanged.
    static_cast<void>(flush_out());
    std::exit(status);
}

}  // namespace kavuno::platform
