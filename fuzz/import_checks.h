/*
 * Restates the importers' promises as checks that abort on the first breach. Each station's
 * address is put back through address_problem, and its name through station_file_name_part into
 * check_safe_name, which then builds playlist file names and reads them back with the library's
 * own functions. Refused entries are judged again from their kept text.
 */
#pragma once
// What every importer's target checks of what it found: addresses the companion accepts, each
// once; names that become safe file names the launcher's menu shows unchanged; skipped entries
// whose reasons hold.

#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "library/stream_library.h"
#include "stations/address.h"
#include "stations/station.h"
#include "stations/station_name.h"
#include "stations/text_rules.h"
#include "text/text.h"

namespace kavuno::fuzz {

// The two kinds left out are not rechecked from the text: whether an entry is a duplicate depends
// on the entries around it.
inline bool is_address_problem(stations::Problem problem)
{
    return problem != stations::Problem::no_address && problem != stations::Problem::duplicate;
}

// The rules of a safe name, restated: what the writer's file name may hold.
inline void check_safe_name(std::string_view name)
{
    // Comes first because front() and back() below need a non-empty name.
    check(!name.empty(), "a station's file name part is never empty");
    check(name.size() <= stations::longest_name, "a name is at most longest_name bytes");
    check(text::is_valid_utf8(name), "a name is UTF-8");
    for (char byte : name)
        check(static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F &&
                  std::string_view("<>:\"/\\|?*").find(byte) == std::string_view::npos,
              "no control, separator or reserved character in a name");
    // The byte loop cannot see C1 controls: U+0085 is C2 85, and both bytes pass it. Stepping by
    // the decoded length relies on the UTF-8 check above.
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = 1;
        char32_t c = text::decode_utf8(name.substr(i), length);
        check(!stations::is_control(c) && !stations::is_bidi_control(c), "no C1 or bidirectional control in a name");
        i += length;
    }
    check(name.back() != '.' && name.back() != ' ', "no trailing dot or space");
    check(name.front() != ' ', "no leading space");
    check(stations::safe_station_name(name) == name, "a safe name stays as it is");
    for (unsigned copy : {1U, 2U}) {
        const std::string file = stations::playlist_file_name("01", name, copy);
        check(library::has_playlist_suffix(file), "the file is a playlist");
        check(library::display_name(file) == stations::numbered_name(name, copy), "the menu shows the name");
    }
}

inline void check_imported(const stations::Imported& imported)
{
    std::set<std::string, std::less<>> addresses;
    for (const auto& station : imported.stations) {
        check(!stations::address_problem(station.address), "every station's address is accepted");
        check(addresses.insert(station.address).second, "each address once");
        check(!station.name.empty(), "every station has a name");
        check_safe_name(stations::station_file_name_part(station.name, station.address));
        // Halving counts bytes, so it can split a character (a two-byte name leaves one byte) or
        // leave nothing (1 / 2 is 0). With no address given either, the result must still be a
        // safe name.
        check_safe_name(stations::station_file_name_part(station.name.substr(0, station.name.size() / 2), ""));
    }
    for (const auto& skipped : imported.skipped) {
        // An address now accepted gives an empty optional, which equals no problem, so that fails
        // too.
        if (is_address_problem(skipped.problem))
            check(stations::address_problem(skipped.text) == skipped.problem, "a refused address has its reason");
    }
}

}  // namespace kavuno::fuzz
