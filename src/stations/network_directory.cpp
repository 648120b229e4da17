// The community station directory's search: the request's URL, the reply's stations, and the
// walk over the directory's servers.

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string_view>

#include "stations/network.h"
#include "stations/network_curl.h"

namespace kavuno::stations {
namespace {

using Json = nlohmann::json;

// Walks a reply without building anything: it stops at the first array or object nested deeper
// than deepest_search_reply, and at the first fault of the JSON.
class NestingCheck final : public nlohmann::json_sax<Json> {
public:
    bool too_deep() const { return too_deep_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool enter()
    {
        if (++depth_ > deepest_search_reply) {
            too_deep_ = true;
            return false;
        }
        return true;
    }
    bool leave()
    {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

std::string text_field(const Json& station, const char* name)
{
    auto found = station.find(name);
    if (found == station.end() || !found->is_string())
        return {};
    return found->get_ref<const std::string&>();
}

long number_field(const Json& station, const char* name)
{
    auto found = station.find(name);
    if (found == station.end())
        return 0;
    if (found->is_number_integer() && !found->is_number_unsigned()) {
        auto value = found->get<std::int64_t>();
        return value < std::numeric_limits<long>::min() ? std::numeric_limits<long>::min()
            : value > std::numeric_limits<long>::max()  ? std::numeric_limits<long>::max()
                                                        : static_cast<long>(value);
    }
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
        return value > largest ? std::numeric_limits<long>::max() : static_cast<long>(value);
    }
    if (found->is_number_float()) {
        // Taken toward zero, within the range of long; NaN (which JSON cannot carry) as 0.
        auto value = found->get<double>();
        constexpr auto limit = static_cast<double>(std::numeric_limits<long>::max());
        if (std::isnan(value))
            return 0;
        if (value >= limit)
            return std::numeric_limits<long>::max();
        if (value <= -limit)
            return std::numeric_limits<long>::min();
        return static_cast<long>(value);
    }
    return 0;
}

// The directory writes 0 or 1; true and false are taken too.
bool flag_field(const Json& station, const char* name)
{
    auto found = station.find(name);
    if (found == station.end())
        return false;
    if (found->is_boolean())
        return found->get<bool>();
    if (found->is_number())
        return number_field(station, name) != 0;
    return false;
}

std::string search_url(std::string_view server, const SearchQuery& query)
{
    while (server.ends_with('/'))
        server.remove_suffix(1);
    std::string url(server);
    url += "/json/stations/search?";
    auto add = [&](std::string_view name, std::string_view value) {
        if (value.empty())
            return;
        url += name;
        url += '=';
        url += curl::escape(value);
        url += '&';
    };
    add("name", query.name);
    add("tag", query.tag);
    add("countrycode", query.countrycode);
    add("language", query.language);
    add("codec", query.codec);
    url += "limit=" + std::to_string(query.limit > 0 ? query.limit : 1);
    url += "&hidebroken=true&order=votes&reverse=true";
    return url;
}

}  // namespace

std::expected<std::vector<FoundStation>, NetError> parse_search_reply(std::string_view json)
{
    const NetError bad{NetFailure::bad_reply, 0, {}};
    // The tree of values takes many times the bytes of its text, the more so the deeper the
    // nesting: the depth is made sure of before a value is built.
    NestingCheck check;
    if (!Json::sax_parse(json.begin(), json.end(), &check)) {
        if (check.too_deep())
            return std::unexpected(NetError{NetFailure::too_deep, 0, {}, deepest_search_reply});
        return std::unexpected(bad);
    }
    // No exceptions: a reply that is no JSON comes back discarded.
    Json reply = Json::parse(json.begin(), json.end(), nullptr, false);
    if (reply.is_discarded() || !reply.is_array())
        return std::unexpected(bad);
    std::vector<FoundStation> stations;
    stations.reserve(reply.size());
    for (const auto& entry : reply) {
        if (!entry.is_object())
            return std::unexpected(bad);
        FoundStation station;
        station.uuid = text_field(entry, "stationuuid");
        station.name = text_field(entry, "name");
        station.url = text_field(entry, "url");
        station.url_resolved = text_field(entry, "url_resolved");
        station.countrycode = text_field(entry, "countrycode");
        station.codec = text_field(entry, "codec");
        station.tags = text_field(entry, "tags");
        station.bitrate = number_field(entry, "bitrate");
        station.votes = number_field(entry, "votes");
        station.lastcheckok = flag_field(entry, "lastcheckok");
        stations.push_back(std::move(station));
    }
    return stations;
}

std::expected<std::vector<FoundStation>, NetError>
search(const SearchQuery& query, const std::vector<std::string>& servers, const HttpOptions& options)
{
    NetError last{NetFailure::no_such_host, 0, {}};
    for (const auto& server : servers) {
        auto response = http_get(search_url(server, query), options, longest_search_reply);
        if (!response) {
            last = response.error();
            continue;
        }
        auto stations = parse_search_reply(response->body);
        if (stations)
            return stations;
        last = stations.error();
    }
    return std::unexpected(last);
}

}  // namespace kavuno::stations
