// Where the directory's API servers are: the DNS SRV record the directory publishes, else the
// reverse names of the addresses of its round-robin name.

#include "stations/network_servers.h"

#include <algorithm>
#include <arpa/nameser.h>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <random>
#include <resolv.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "stations/network.h"

namespace kavuno::stations {
namespace dns {

bool is_host_name(std::string_view name)
{
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (name.empty() || name.size() > 253)
        return false;
    std::size_t label = 0;
    // The index runs one step past the last character, so that the last label goes through the
    // same checks as one that a dot ends.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            // The test for an empty label has to come first: for a leading dot i is 0, and name[i
            // - 1] would read before the text. For "a-.b" the dot at i = 2 ends a label of length
            // 2 whose last character, name[1], is '-', so the name is refused.
            if (label == 0 || label > 63 || name[i - 1] == '-' || name[i - label] == '-')
                return false;
            label = 0;
            continue;
        }
        char c = name[i];
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return false;
        ++label;
    }
    return true;
}

std::string server_url(std::string_view host, unsigned port)
{
    if (host.ends_with('.'))
        host.remove_suffix(1);
    std::string url = "https://" + std::string(host);
    if (port != 443)
        url += ":" + std::to_string(port);
    return url;
}

std::vector<std::string> srv_servers(std::span<const unsigned char> message)
{
    std::vector<std::string> servers;
    ns_msg parsed;
    // ns_initparse takes the length as an int; a larger message is refused before the cast could
    // change its size.
    if (message.size() > INT_MAX || ns_initparse(message.data(), static_cast<int>(message.size()), &parsed) != 0)
        return servers;
    const int answers = ns_msg_count(parsed, ns_s_an);
    for (int i = 0; i < answers; ++i) {
        ns_rr record;
        // The servers read before the broken record are kept.
        if (ns_parserr(&parsed, ns_s_an, i, &record) != 0)
            break;
        if (ns_rr_type(record) != ns_t_srv || ns_rr_class(record) != ns_c_in)
            continue;
        // Priority, weight and port (16 bits each), then the target's name.
        const unsigned char* data = ns_rr_rdata(record);
        const std::size_t length = ns_rr_rdlen(record);
        // Six bytes of numbers and at least one of name: even the root name "." takes one byte.
        if (length < 7)
            continue;
        const unsigned port = ns_get16(data + 4);
        if (port == 0)
            continue;  // no port, no service
        char target[NS_MAXDNAME];
        // Compressed names point back into the message, hence its two bounds. The result counts
        // the bytes used at data + 6, not the length of the expanded text, so it is compared with
        // what the record has left. The target "." loses its dot in is_host_name and is refused as
        // empty.
        int used = ns_name_uncompress(ns_msg_base(parsed), ns_msg_end(parsed), data + 6, target, sizeof target);
        if (used < 0 || static_cast<std::size_t>(used) > length - 6 || !is_host_name(target))
            continue;
        auto url = server_url(target, port);
        if (std::ranges::find(servers, url) == servers.end())
            servers.push_back(std::move(url));
    }
    return servers;
}

}  // namespace dns

namespace {

constexpr const char* srv_name = "_api._tcp.radio-browser.info";
constexpr const char* round_robin_name = "all.api.radio-browser.info";

std::vector<std::string> from_srv_record()
{
    std::vector<unsigned char> answer(NS_MAXMSG);
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0)
        return {};
    int length = res_nquery(&state, srv_name, ns_c_in, ns_t_srv, answer.data(), static_cast<int>(answer.size()));
    res_nclose(&state);
    if (length <= 0)
        return {};
    // res_nquery returns the length of the whole answer, which may exceed the buffer.
    answer.resize(std::min(answer.size(), static_cast<std::size_t>(length)));
    return dns::srv_servers(answer);
}

std::vector<std::string> from_addresses()
{
    std::vector<std::string> servers;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list each address several times, once per type, and
    // each would cost a reverse lookup.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(round_robin_name, nullptr, &hints, &found) != 0)
        return servers;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        char host[NI_MAXHOST];
        // NI_NAMEREQD makes an address without a name fail. Otherwise its digits would come back
        // as text, and a dotted IPv4 address would pass is_host_name.
        if (getnameinfo(address->ai_addr, address->ai_addrlen, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0 ||
            !dns::is_host_name(host))
            continue;
        auto url = dns::server_url(host);
        if (std::ranges::find(servers, url) == servers.end())
            servers.push_back(std::move(url));
    }
    freeaddrinfo(found);
    return servers;
}

}  // namespace

std::vector<std::string> api_servers()
{
    auto servers = from_srv_record();
    // The addresses are also asked when the record exists but none of its targets is usable.
    if (servers.empty())
        servers = from_addresses();
    std::random_device seed;
    std::mt19937 shuffle(seed());
    std::ranges::shuffle(servers, shuffle);
    return servers;
}

}  // namespace kavuno::stations
