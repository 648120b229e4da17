// The directory's DNS SRV answer: the input is a DNS message as the resolver returns it. Every
// server read from it is "https://" and a host name a URL can carry, with a port only when it is
// not 443, and none is named twice.

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "stations/network_servers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kavuno::fuzz::check;
    auto servers = kavuno::stations::dns::srv_servers(std::span<const unsigned char>(data, size));
    for (std::size_t i = 0; i < servers.size(); ++i) {
        std::string_view server = servers[i];
        check(server.starts_with("https://"), "a server is reached by https");
        server.remove_prefix(8);
        auto colon = server.find(':');
        check(kavuno::stations::dns::is_host_name(server.substr(0, colon)), "a server's host is a host name");
        if (colon != std::string_view::npos) {
            auto port = server.substr(colon + 1);
            unsigned number = 0;
            auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
            check(error == std::errc() && end == port.data() + port.size() && number != 443 && number <= 65535 &&
                      !port.starts_with('0'),
                  "a port is given only when it is not 443");
        }
        check(std::find(servers.begin(), servers.begin() + static_cast<std::ptrdiff_t>(i), servers[i]) ==
                  servers.begin() + static_cast<std::ptrdiff_t>(i),
              "no server is named twice");
    }
    return 0;
}
