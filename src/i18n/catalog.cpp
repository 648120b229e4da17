#include "i18n/catalog.h"

#include <cstdint>
#include <system_error>

#include "platform/file.h"
#include "platform/text_encoding.h"
#include "text/text.h"

namespace kavuno::i18n {

namespace {

constexpr std::uint32_t mo_magic = 0x950412de;
constexpr std::uint64_t header_size = 28;  // magic, revision, count, two table offsets, hash size and offset
constexpr std::uint64_t table_entry_size = 8;  // length and offset of one string

// The 32-bit numbers of an MO file in the byte order its magic number shows. Callers check bounds.
class Numbers {
public:
    Numbers(std::string_view bytes, bool big_endian)
        : bytes_(bytes)
        , big_endian_(big_endian)
    {
    }

    [[nodiscard]] std::uint32_t at(std::uint64_t offset) const
    {
        std::uint32_t value = 0;
        for (std::uint64_t i = 0; i < 4; ++i) {
            auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[offset + i]));
            value |= byte << (big_endian_ ? 8 * (3 - i) : 8 * i);
        }
        return value;
    }

private:
    std::string_view bytes_;
    bool big_endian_;
};

// Whether [offset, offset + length) lies within a file of `size` bytes. 64-bit sums of 32-bit
// values cannot overflow.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

bool overlap(std::uint64_t first, std::uint64_t first_length, std::uint64_t second, std::uint64_t second_length)
{
    return first < second + second_length && second < first + first_length;
}

// The value of "charset=" in the Content-Type field of a catalog's header entry, which holds one
// "Name: value" field a line; empty when there is none or it is the template's "CHARSET".
std::string header_charset(std::string_view header)
{
    constexpr std::string_view field = "content-type:";
    constexpr std::string_view parameter = "charset=";
    while (!header.empty()) {
        auto end = header.find('\n');
        auto line = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        const std::string small = text::lower_ascii(line);
        if (!small.starts_with(field))
            continue;
        auto at = small.find(parameter);
        if (at == std::string::npos)
            return {};
        auto value = line.substr(at + parameter.size());
        value = value.substr(0, value.find_first_of(" \t\r;"));
        if (text::lower_ascii(value) == "charset")
            return {};
        return std::string(value);
    }
    return {};
}

}  // namespace

std::optional<Catalog> Catalog::parse(std::string_view bytes)
{
    const std::uint64_t size = bytes.size();
    if (size < header_size)
        return std::nullopt;
    bool big_endian = false;
    if (Numbers(bytes, false).at(0) != mo_magic) {
        if (Numbers(bytes, true).at(0) != mo_magic)
            return std::nullopt;
        big_endian = true;
    }
    const Numbers number(bytes, big_endian);
    // Major revisions 0 and 1 share this layout; 1 only adds strings for other systems, unused here.
    if (number.at(4) >> 16 > 1)
        return std::nullopt;
    const std::uint64_t count = number.at(8);
    const std::uint64_t originals = number.at(12);
    const std::uint64_t translations = number.at(16);
    const std::uint64_t hash_size = number.at(20);
    const std::uint64_t hash_offset = number.at(24);
    const std::uint64_t table_size = count * table_entry_size;
    if (originals < header_size || translations < header_size || !within(originals, table_size, size) ||
        !within(translations, table_size, size))
        return std::nullopt;
    if (count > 0 && overlap(originals, table_size, translations, table_size))
        return std::nullopt;
    if (hash_size > 0 && (hash_offset < header_size || !within(hash_offset, hash_size * 4, size)))
        return std::nullopt;

    auto string_at = [&](std::uint64_t table, std::uint64_t index) -> std::optional<std::string_view> {
        const std::uint64_t length = number.at(table + index * table_entry_size);
        const std::uint64_t offset = number.at(table + index * table_entry_size + 4);
        if (!within(offset, length, size))
            return std::nullopt;
        return bytes.substr(offset, length);
    };

    Catalog catalog;
    bool header_seen = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto id = string_at(originals, i);
        auto text = string_at(translations, i);
        if (!id || !text)
            return std::nullopt;
        // The header has the empty id; "\4" separates a context, "\0" a plural id.
        if (id->empty() && !header_seen) {
            header_seen = true;
            catalog.charset_ = header_charset(text->substr(0, text->find('\0')));
        }
        if (id->empty() || id->find('\4') != std::string_view::npos || id->find('\0') != std::string_view::npos)
            continue;
        // A plain message has one translation; anything after a NUL is not part of it.
        text = text->substr(0, text->find('\0'));
        if (text->empty())
            continue;
        catalog.translations_.emplace(std::string(*id), std::string(*text));
    }
    return catalog;
}

bool Catalog::convert_to(const std::string& encoding)
{
    if (charset_.empty() || (text::is_utf8_name(charset_) && text::is_utf8_name(encoding)))
        return true;
    platform::TextConverter converter(charset_, encoding);
    if (!converter.usable())
        return false;
    // Once, here: lookups then hand out the stored text as it is.
    std::map<std::string, std::string, std::less<>> converted;
    for (const auto& [id, text] : translations_) {
        auto result = converter.convert(text);
        if (result && !result->empty())
            converted.emplace_hint(converted.end(), id, std::move(*result));
    }
    translations_ = std::move(converted);
    return true;
}

void Catalog::show_controls_visibly(text::Controls controls)
{
    // Once, here: lookups then hand out the stored text as it is.
    for (auto& [id, translation] : translations_)
        translation = text::visible(translation, controls);
}

std::optional<Catalog> Catalog::load(const std::filesystem::path& path)
{
    // Only regular files: a directory cannot be read, and a FIFO would block the start.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    auto bytes = platform::read_file(path.string(), max_file_size);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

std::optional<std::string_view> Catalog::find(std::string_view id) const
{
    auto found = translations_.find(id);
    if (found == translations_.end())
        return std::nullopt;
    return std::string_view(found->second);
}

}  // namespace kavuno::i18n
