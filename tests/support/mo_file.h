#pragma once
// Writes small GNU gettext MO files for the tests, in either byte order, and patches their
// numbers to make malformed ones.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kavuno::test_support {

enum class ByteOrder { little, big };

/// Field offsets of the MO header.
namespace mo_header {
inline constexpr std::size_t magic = 0;
inline constexpr std::size_t revision = 4;
inline constexpr std::size_t count = 8;
inline constexpr std::size_t originals = 12;
inline constexpr std::size_t translations = 16;
inline constexpr std::size_t hash_size = 20;
inline constexpr std::size_t hash_offset = 24;
inline constexpr std::size_t size = 28;
}  // namespace mo_header

/// Writes `value` as four bytes at `offset` of `bytes`, which must be long enough.
inline void put_number(std::string& bytes, std::size_t offset, std::uint32_t value, ByteOrder order)
{
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t shift = order == ByteOrder::little ? 8 * i : 8 * (3 - i);
        bytes[offset + i] = static_cast<char>((value >> shift) & 0xffU);
    }
}

/// An MO file holding `entries` (id, translation) in the given order, as msgfmt lays it out:
/// header, table of ids, table of translations, then the NUL-terminated strings; no hash table.
/// Ids with "\4" (a context) or "\0" (a plural) may be given as they are stored.
inline std::string mo_file(const std::vector<std::pair<std::string, std::string>>& entries,
                           ByteOrder order = ByteOrder::little)
{
    const auto count = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t originals = mo_header::size;
    const std::uint32_t translations = originals + 8 * count;
    std::uint32_t next = translations + 8 * count;
    std::string bytes(next, '\0');
    put_number(bytes, mo_header::magic, 0x950412de, order);
    put_number(bytes, mo_header::revision, 0, order);
    put_number(bytes, mo_header::count, count, order);
    put_number(bytes, mo_header::originals, originals, order);
    put_number(bytes, mo_header::translations, translations, order);
    put_number(bytes, mo_header::hash_size, 0, order);
    put_number(bytes, mo_header::hash_offset, next, order);
    auto add_string = [&](std::uint32_t table, std::uint32_t index, const std::string& text) {
        put_number(bytes, table + 8 * index, static_cast<std::uint32_t>(text.size()), order);
        put_number(bytes, table + 8 * index + 4, next, order);
        bytes += text;
        bytes += '\0';
        next += static_cast<std::uint32_t>(text.size() + 1);
    };
    for (std::uint32_t i = 0; i < count; ++i)
        add_string(originals, i, entries[i].first);
    for (std::uint32_t i = 0; i < count; ++i)
        add_string(translations, i, entries[i].second);
    return bytes;
}

}  // namespace kavuno::test_support
