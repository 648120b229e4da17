#include "shell/menu_number.h"

#include <limits>

#include "text/text.h"

namespace kavuno {

namespace {

// The size of the UTF-8 sequence that `lead` starts; 0 for a byte that starts none.
unsigned sequence_size(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

}  // namespace

std::optional<std::int64_t> parse_menu_number(std::string_view text)
{
    MenuNumberReader reader;
    reader.feed(text);
    return reader.number();
}

void MenuNumberReader::feed(std::string_view bytes)
{
    if (bytes.empty())
        return;
    if (length_ == 0)
        starts_with_zero_ = bytes.front() == '0';
    length_ = length_ + bytes.size() >= 2 ? 2 : 1;
    for (char c : bytes) {
        if (state_ == State::not_a_number)
            return;  // The rest cannot change the answer.
        take(static_cast<unsigned char>(c));
    }
}

void MenuNumberReader::take(unsigned char byte)
{
    if (partial_size_ > 0) {
        continue_character(byte);
        return;
    }
    if (byte >= '0' && byte <= '9' && state_ != State::trailing) {
        state_ = State::digits;
        // Past the limit the value stays there; only the remaining bytes still need checking.
        constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const auto digit = static_cast<std::uint64_t>(byte - '0');
        value_ = value_ > (limit - digit) / 10 ? limit : value_ * 10 + digit;
        return;
    }
    if ((byte == '+' || byte == '-') && state_ == State::leading) {
        state_ = State::sign;
        negative_ = byte == '-';
        return;
    }
    take_other(byte);
}

void MenuNumberReader::take_other(unsigned char byte)
{
    // White space may only come before the sign or the digits, or after the digits.
    if (state_ == State::sign) {
        state_ = State::not_a_number;
        return;
    }
    if (byte < 0x80) {
        if (text::is_white_space(byte))
            white_space_taken();
        else
            state_ = State::not_a_number;
        return;
    }
    // Beyond ASCII only a whole, well-formed character can be white space: wait for its bytes.
    partial_needed_ = sequence_size(byte);
    if (partial_needed_ == 0) {
        state_ = State::not_a_number;
        return;
    }
    partial_[0] = static_cast<char>(byte);
    partial_size_ = 1;
}

void MenuNumberReader::continue_character(unsigned char byte)
{
    if ((byte & 0xC0) != 0x80) {
        // The character is cut short: it is no white space, and neither is this byte part of it.
        partial_size_ = 0;
        state_ = State::not_a_number;
        return;
    }
    partial_[partial_size_++] = static_cast<char>(byte);
    if (partial_size_ < partial_needed_)
        return;
    std::size_t length = 0;
    const char32_t c = text::decode_utf8(std::string_view(partial_, partial_size_), length);
    partial_size_ = 0;
    if (length == partial_needed_ && text::is_white_space(c))
        white_space_taken();
    else
        state_ = State::not_a_number;
}

void MenuNumberReader::white_space_taken()
{
    if (state_ == State::digits)
        state_ = State::trailing;
}

std::optional<std::int64_t> MenuNumberReader::number() const
{
    // A character still waiting for its other bytes is cut short by the end of the text.
    if ((state_ != State::digits && state_ != State::trailing) || partial_size_ > 0)
        return std::nullopt;
    auto magnitude = static_cast<std::int64_t>(value_);
    return negative_ ? -magnitude : magnitude;
}

}  // namespace kavuno
