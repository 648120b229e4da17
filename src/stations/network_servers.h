#pragma once
// The reading of the directory's DNS answers, apart from the lookups so that it can be tested on
// built answers. Internal to the kavuno_stations_network library (and its tests and fuzz target).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavuno::stations::dns {

/// Whether `name` can stand as the host of a URL as it is: labels of letters, digits and '-',
/// separated by single dots, each 1 to 63 characters, 253 in all (a final dot not counted).
[[nodiscard]] bool is_host_name(std::string_view name);

/// The base URL of the server `host` (a final dot dropped): "https://host", with ":port" when
/// `port` is not 443.
[[nodiscard]] std::string server_url(std::string_view host, unsigned port = 443);

/// The servers named by the SRV records (class IN) in the answer section of a DNS message as
/// res_query returns it, as server_url()s, in the order of the answer. Records of other types,
/// targets that are no host names or "." (no service), port 0 and repeats are left out; empty for
/// a message that does not parse.
[[nodiscard]] std::vector<std::string> srv_servers(std::span<const unsigned char> message);

}  // namespace kavuno::stations::dns
