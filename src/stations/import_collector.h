#pragma once
// What the importers share: the entries they find go through here on their way into Imported.

#include <set>
#include <string>
#include <string_view>

#include "stations/station.h"

namespace kavuno::stations {

/// Gathers one playlist's entries: checks each address, leaves out repeats, names the stations.
class ImportCollector {
public:
    /// An entry with `address` (trimmed here) and `title` (empty: none) at `place` `number`.
    void add(Place place, std::size_t number, std::string_view title, std::string_view address);
    /// An entry that has a title but no address.
    void no_address(Place place, std::size_t number, std::string_view title);
    /// An entry left out as a repeat of an earlier one.
    void repeat(Place place, std::size_t number, std::string_view text);

    [[nodiscard]] Imported take() { return std::move(imported_); }

private:
    Imported imported_;
    std::set<std::string, std::less<>> addresses_;
};

/// `bytes` without a UTF-8 byte-order mark at its start.
[[nodiscard]] std::string_view without_byte_order_mark(std::string_view bytes);

/// `text` in UTF-8: as it is when it is UTF-8 already, else read as Latin-1.
[[nodiscard]] std::string as_utf8(std::string_view text);

}  // namespace kavuno::stations
