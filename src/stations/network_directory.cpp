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

// Maps a reply straight into stations as the parser walks it, building no tree of values: a
// reply takes in memory what its stations' known fields hold, and no more stations than were asked
// for are kept. It stops at the first array or object nested deeper than deepest_search_reply and
// at the first fault of the JSON; a reply that is no array of objects is walked on, for its depth,
// and keeps nothing.
class StationReader final : public nlohmann::json_sax<Json> {
public:
    explicit StationReader(std::size_t most)
        : most_(most)
    {
    }

    bool too_deep() const { return too_deep_; }
    bool misshapen() const { return misshapen_; }
    std::vector<FoundStation>& stations() { return stations_; }

    bool null() override { return value(Value{}); }
    bool boolean(bool flag) override { return value(Value{.flag = flag, .kind = Kind::flag}); }
    bool number_integer(number_integer_t number) override
    {
        return value(Value{.number = clamped(number), .kind = Kind::number});
    }
    bool number_unsigned(number_unsigned_t number) override
    {
        constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
        return value(Value{.number = number > largest ? std::numeric_limits<long>::max() : static_cast<long>(number),
                           .kind = Kind::number});
    }
    bool number_float(number_float_t number, const string_t&) override
    {
        return value(Value{.number = truncated(number), .kind = Kind::number});
    }
    bool string(string_t& text) override { return value(Value{.text = &text, .kind = Kind::text}); }
    bool binary(binary_t&) override { return value(Value{}); }
    bool key(string_t& name) override
    {
        if (depth_ == 2)
            field_ = name;
        return true;
    }
    bool start_object(std::size_t) override
    {
        if (depth_ == 1) {
            keep_ = !misshapen_ && stations_.size() < most_;
            if (keep_)
                stations_.emplace_back();
        } else {
            value(Value{});  // a reply that is an object, or a field that is no plain value
        }
        return enter();
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override
    {
        // The reply is one array; one inside it where a station belongs is no station.
        if (depth_ > 0)
            value(Value{});
        return enter();
    }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Kind { other, text, number, flag };
    struct Value {
        const std::string* text = nullptr;
        long number = 0;
        bool flag = false;
        Kind kind = Kind::other;
    };

    static long clamped(std::int64_t value)
    {
        return value < std::numeric_limits<long>::min() ? std::numeric_limits<long>::min()
            : value > std::numeric_limits<long>::max()  ? std::numeric_limits<long>::max()
                                                        : static_cast<long>(value);
    }

    // Taken toward zero, within the range of long; NaN (which JSON cannot carry) as 0.
    static long truncated(double value)
    {
        constexpr auto limit = static_cast<double>(std::numeric_limits<long>::max());
        if (std::isnan(value))
            return 0;
        if (value >= limit)
            return std::numeric_limits<long>::max();
        if (value <= -limit)
            return std::numeric_limits<long>::min();
        return static_cast<long>(value);
    }

    // A value where the parser stands: a field of a station is set from it (a later one of the
    // same name wins; one of the wrong type leaves the field empty, 0 or false), anything deeper
    // is passed over, and one where the reply or a station belongs makes the reply misshapen.
    bool value(const Value& found)
    {
        if (depth_ < 2) {
            misshapen_ = true;
            stations_.clear();
            keep_ = false;
        }
        if (depth_ != 2 || !keep_)
            return true;
        FoundStation& station = stations_.back();
        auto text = [&](std::string& field) { field = found.kind == Kind::text ? *found.text : std::string(); };
        auto number = [&](long& field) { field = found.kind == Kind::number ? found.number : 0; };
        if (field_ == "stationuuid")
            text(station.uuid);
        else if (field_ == "name")
            text(station.name);
        else if (field_ == "url")
            text(station.url);
        else if (field_ == "url_resolved")
            text(station.url_resolved);
        else if (field_ == "countrycode")
            text(station.countrycode);
        else if (field_ == "codec")
            text(station.codec);
        else if (field_ == "tags")
            text(station.tags);
        else if (field_ == "bitrate")
            number(station.bitrate);
        else if (field_ == "votes")
            number(station.votes);
        // The directory writes 0 or 1; true and false are taken too.
        else if (field_ == "lastcheckok")
            station.lastcheckok =
                found.kind == Kind::flag ? found.flag : found.kind == Kind::number && found.number != 0;
        return true;
    }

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

    std::size_t most_;
    std::vector<FoundStation> stations_;
    bool keep_ = false;  // whether the station being read is one of those kept
    std::string field_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    bool misshapen_ = false;
};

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

std::expected<std::vector<FoundStation>, NetError> parse_search_reply(std::string_view json, std::size_t most)
{
    // A tree of values would take many times the bytes of its text, the more so the deeper the
    // nesting: the stations are read from the text as it is walked.
    StationReader reader(most);
    const bool read = Json::sax_parse(json.begin(), json.end(), &reader);
    if (reader.too_deep())
        return std::unexpected(NetError{NetFailure::too_deep, 0, {}, deepest_search_reply});
    if (!read || reader.misshapen())
        return std::unexpected(NetError{NetFailure::bad_reply, 0, {}});
    return std::move(reader.stations());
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
        auto stations = parse_search_reply(response->body, query.limit > 0 ? static_cast<std::size_t>(query.limit) : 1);
        if (stations)
            return stations;
        last = stations.error();
    }
    return std::unexpected(last);
}

}  // namespace kavuno::stations
