#pragma once
// Stream addresses as the companion accepts them, and the name an address gives a station that
// has none.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "stations/station.h"

namespace kavuno::stations {

/// The longest address written, in bytes; far more than any stream address needs.
inline constexpr std::size_t longest_address = 8192;

/// Why `address` is not written into a playlist; none when it is an http or https URL (scheme in
/// any letter case) with a host, in UTF-8, without white space or control characters and at most
/// longest_address bytes long. Such an address never begins with "-", and the launcher takes it
/// as it is.
[[nodiscard]] std::optional<Problem> address_problem(std::string_view address);

/// A name for a station known only by its address: the host (without user, password and port),
/// then the last piece of the path, percent-decoded, if there is one ("radio.example.org
/// jazz.mp3"). Empty when the address has no host. Not yet safe as a file name (see
/// safe_station_name).
[[nodiscard]] std::string name_from_address(std::string_view address);

}  // namespace kavuno::stations
