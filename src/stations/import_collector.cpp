/*
 * Sorts the entries an importer finds into stations and skipped ones, both gathered in imported_
 * in the order they are told. An address is checked first, then looked up among those already
 * accepted, and only then becomes a station. The free functions prepare raw bytes before an
 * importer splits them into lines.
 */
#include "stations/import_collector.h"

#include "stations/address.h"
#include "text/text.h"

namespace kavuno::stations {

void ImportCollector::add(Place place, std::size_t number, std::string_view title, std::string_view address)
{
    address = text::trim(address);
    if (auto problem = address_problem(address)) {
        imported_.skipped.push_back({place, number, std::string(address), *problem});
        return;
    }
    // Refused addresses are never stored here, so one that comes twice is reported both times with
    // its own problem, not as a duplicate. The trimmed text is compared exactly, letter case
    // included.
    if (!addresses_.emplace(address).second) {
        repeat(place, number, address);
        return;
    }
    title = text::trim(title);
    imported_.stations.push_back(
        {title.empty() ? name_from_address(address) : std::string(title), std::string(address)});
}

void ImportCollector::no_address(Place place, std::size_t number, std::string_view title)
{
    imported_.skipped.push_back({place, number, std::string(text::trim(title)), Problem::no_address});
}

void ImportCollector::repeat(Place place, std::size_t number, std::string_view text)
{
    imported_.skipped.push_back({place, number, std::string(text::trim(text)), Problem::duplicate});
}

std::string_view without_byte_order_mark(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return bytes;
}

std::string as_utf8(std::string_view text)
{
    if (text::is_valid_utf8(text))
        return std::string(text);
    std::string utf8;
    utf8.reserve(text.size() + text.size() / 4);
    for (char byte : text) {
        auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            utf8.push_back(byte);
        } else {
            // A Latin-1 byte is its own code point, so 0x80 to 0xFF take two bytes in UTF-8: 0xE9
            // becomes 0xC3 0xA9.
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return utf8;
}

}  // namespace kavuno::stations
