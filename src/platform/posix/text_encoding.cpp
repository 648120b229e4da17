#include "platform/text_encoding.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace kavuno::platform {

std::string default_text_encoding()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        std::string_view locale(value);
        auto dot = locale.find('.');
        if (dot == std::string_view::npos)
            break;
        auto codeset = locale.substr(dot + 1);
        codeset = codeset.substr(0, codeset.find('@'));
        if (!codeset.empty())
            return std::string(codeset);
        break;
    }
    return "UTF-8";
}

namespace {

// What iconv_open returns when it fails.
const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

// A converter from `from` into `to`; none when the system lacks either. A "/" would let a name
// choose how the conversion treats what it cannot convert ("//IGNORE"), so names holding one
// are refused: they come from catalogs and the environment.
iconv_t open_converter(const std::string& to, const std::string& from)
{
    if (to.empty() || from.empty() || to.find('/') != std::string::npos || from.find('/') != std::string::npos)
        return no_converter;
    return ::iconv_open(to.c_str(), from.c_str());
}

}  // namespace

std::string internal_text_encoding()
{
    // The locale the program set decides how the terminal is written to. The C locale is what
    // runs before that, and what stays when the language the user chose is not on the system:
    // the environment's names are the better guess then, as they are for the files read.
    std::string encoding;
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    if (locale != nullptr && std::string_view(locale) != "C" && std::string_view(locale) != "POSIX")
        encoding = ::nl_langinfo(CODESET);
    if (encoding.empty())
        encoding = default_text_encoding();
    if (text::is_utf8_name(encoding))
        return encoding;
    iconv_t converter = open_converter(encoding, "UTF-8");
    if (converter == no_converter)
        return "UTF-8";
    ::iconv_close(converter);
    return encoding;
}

std::string output_text_encoding()
{
    // The terminal reads the bytes by its own encoding, which the environment names; the locale
    // the program set may name another, or one it lacks.
    return default_text_encoding();
}

TextChecker::TextChecker(const std::string& encoding)
{
    if (text::is_utf8_name(encoding))
        return;
    iconv_t converter = ::iconv_open("UTF-8", encoding.c_str());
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
        return text::is_valid_utf8(bytes);
    auto converter = static_cast<iconv_t>(converter_);
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    char output[4096];
    auto* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* out = output;
        std::size_t out_left = sizeof output;
        if (::iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) && errno != E2BIG)
            return false;  // EILSEQ, or an incomplete sequence at the end
    }
    return true;
}

TextConverter::TextConverter(const std::string& from, const std::string& to)
{
    iconv_t converter = open_converter(to, from);
    if (converter != no_converter)
        converter_ = converter;
}

TextConverter::~TextConverter()
{
    if (converter_ != nullptr)
        ::iconv_close(static_cast<iconv_t>(converter_));
}

bool TextConverter::usable() const
{
    return converter_ != nullptr;
}

std::optional<std::string> TextConverter::convert(std::string_view text)
{
    if (converter_ == nullptr)
        return std::nullopt;
    auto converter = static_cast<iconv_t>(converter_);
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    std::string result(text.size() + 16, '\0');
    std::size_t done = 0;
    auto* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    // The input, then (with no input) the sequence that ends a stateful target's shift state.
    bool input = true;
    for (;;) {
        char* out = result.data() + done;
        std::size_t out_left = result.size() - done;
        std::size_t converted = input ? ::iconv(converter, &in, &in_left, &out, &out_left)
                                      : ::iconv(converter, nullptr, nullptr, &out, &out_left);
        done = result.size() - out_left;
        if (converted == static_cast<std::size_t>(-1)) {
            if (errno != E2BIG)
                return std::nullopt;  // EILSEQ: malformed or not in the target; EINVAL: cut short
            result.resize(result.size() * 2);
            continue;
        }
        if (!input)
            break;
        input = false;
    }
    result.resize(done);
    return result;
}

std::optional<std::array<char32_t, 256>> single_byte_characters(const std::string& encoding)
{
    if (text::is_utf8_name(encoding))
        return std::nullopt;
    iconv_t converter = ::iconv_open("UTF-8", encoding.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::array<char32_t, 256> characters{};
    for (std::size_t byte = 0; byte < characters.size(); ++byte) {
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
        char input = static_cast<char>(byte);
        char output[8];
        char* in = &input;
        char* out = output;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof output;
        characters[byte] = text::no_character;
        if (::iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
            continue;
        // One byte makes exactly one character, or it counts as none.
        std::string_view produced(output, static_cast<std::size_t>(out - output));
        std::size_t length = 0;
        if (!produced.empty()) {
            char32_t c = text::decode_utf8(produced, length);
            if (length == produced.size())
                characters[byte] = c;
        }
    }
    ::iconv_close(converter);
    return characters;
}

std::string to_internal_text(std::string_view text, const std::string& /*encoding*/)
{
    return std::string(text);
}

}  // namespace kavuno::platform
