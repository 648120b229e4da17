#pragma once
// Key names without regard to letter case: each character stands for its small letter by
// Unicode's simple lower-case mapping, the same in every locale and on every system, in the text
// encoding the file is read in.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace kavuno::settings {

/// The small letter of `c` by Unicode's simple lower-case mapping; `c` itself when it has none.
[[nodiscard]] char32_t small_letter(char32_t c);

/// Writes and compares the key names of text in one encoding in small letters. In UTF-8 every
/// character is lowered. In another encoding, the characters it writes in one byte are lowered
/// when it has their small letter in one byte too; its longer characters stay as they are (and a
/// byte inside one is never taken for a letter).
class KeyCase {
public:
    /// For text in `encoding`, a codeset name as TextChecker takes it.
    explicit KeyCase(const std::string& encoding);

    /// `name` in small letters, in the same encoding, in `small` (which it replaces).
    void lower(std::string_view name, std::string& small);

    /// Below, equal to or above zero as the small-letter form of `a` comes before, with or after
    /// that of `b`, compared byte by byte as unsigned values; without building either.
    [[nodiscard]] int compare(std::string_view a, std::string_view b);

private:
    // The size of the character that starts `text` in a multi-byte encoding, at least 1.
    std::size_t character_size(std::string_view text);

    bool utf8_ = true;
    std::array<unsigned char, 256> lower_byte_{};  // each single-byte character's small letter
    std::array<bool, 256> starts_longer_{};  // bytes that start a character of several bytes
    std::unique_ptr<platform::TextChecker> checker_;  // finds where those characters end
};

}  // namespace kavuno::settings
