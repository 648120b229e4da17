#pragma once
// Reading a menu number typed at the prompt or given for autoplay.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavuno {

/// Reads `text` as a whole decimal number: white space around it and one leading "+" or "-" are
/// accepted. A number too large for 64 bits is clamped to the nearest 64-bit value (it lies
/// outside every menu all the same). Returns none when `text` is not such a number.
[[nodiscard]] std::optional<std::int64_t> parse_menu_number(std::string_view text);

/// Reads a menu number as its bytes come, in pieces of any size, without keeping them: a text of
/// any length takes the same few bytes. Each piece is decided as it comes (white space, a sign,
/// digits, anything else), so the answers for the pieces fed so far are those parse_menu_number
/// gives for them together.
class MenuNumberReader {
public:
    /// Takes the next bytes of the text.
    void feed(std::string_view bytes);

    /// Whether the text so far is exactly "0", and nothing else.
    [[nodiscard]] bool is_exactly_zero() const { return length_ == 1 && starts_with_zero_; }

    /// The text so far as parse_menu_number reads it.
    [[nodiscard]] std::optional<std::int64_t> number() const;

private:
    enum class State {
        leading,  ///< nothing but white space so far
        sign,  ///< just after the sign
        digits,  ///< within the digits
        trailing,  ///< white space after the digits
        not_a_number,  ///< nothing that follows can make it a number
    };

    // Takes the next byte of the text.
    void take(unsigned char byte);
    // Takes a byte that is neither a digit nor, at the start, a sign: white space (or the start of
    // a character that may be white space) keeps the number possible.
    void take_other(unsigned char byte);
    // Takes a byte of the character that partial_ begins.
    void continue_character(unsigned char byte);
    // Takes the white-space character that ends here.
    void white_space_taken();

    State state_ = State::leading;
    bool negative_ = false;
    std::uint64_t value_ = 0;  // clamped to the largest 64-bit signed value
    unsigned length_ = 0;  // the text's length in bytes, counted up to 2
    bool starts_with_zero_ = false;
    // The first bytes of a character of more than one byte whose other bytes have not come yet;
    // only white space needs decoding, and no white-space character takes more than 3 bytes.
    char partial_[4] = {};
    unsigned partial_size_ = 0;
    unsigned partial_needed_ = 0;
};

}  // namespace kavuno
