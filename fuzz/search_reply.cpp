// The station directory's search reply: the input is what a server sent. The reader takes it
// exactly when it is one JSON array of objects nested no deeper than its bound, refuses deeper
// nesting as such, gives one station per object in order, and what it reads comes back unchanged
// when written out again with the directory's field names.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "stations/network.h"

namespace {

using kavuno::fuzz::check;
using kavuno::stations::FoundStation;
using Json = nlohmann::json;

Json written(const FoundStation& station)
{
    return Json{{"stationuuid", station.uuid},
                {"name", station.name},
                {"url", station.url},
                {"url_resolved", station.url_resolved},
                {"countrycode", station.countrycode},
                {"codec", station.codec},
                {"tags", station.tags},
                {"bitrate", station.bitrate},
                {"votes", station.votes},
                {"lastcheckok", station.lastcheckok ? 1 : 0}};
}

// How deep arrays and objects nest in `value`: 0 for a scalar, 1 for a flat list, ...
std::size_t nesting(const Json& value)
{
    if (!value.is_structured())
        return 0;
    std::size_t deepest = 0;
    for (const auto& element : value)
        deepest = std::max(deepest, nesting(element));
    return deepest + 1;
}

bool same(const FoundStation& a, const FoundStation& b)
{
    return a.uuid == b.uuid && a.name == b.name && a.url == b.url && a.url_resolved == b.url_resolved &&
        a.countrycode == b.countrycode && a.codec == b.codec && a.tags == b.tags && a.bitrate == b.bitrate &&
        a.votes == b.votes && a.lastcheckok == b.lastcheckok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = kavuno::fuzz::as_text(data, size);
    auto stations = kavuno::stations::parse_search_reply(text);

    using kavuno::stations::NetFailure;
    Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
    const bool valid = !reference.is_discarded();
    const bool too_deep = valid && nesting(reference) > kavuno::stations::deepest_search_reply;
    bool list_of_objects = valid && reference.is_array() &&
        std::all_of(reference.begin(), reference.end(), [](const Json& entry) { return entry.is_object(); });
    check(stations.has_value() == (list_of_objects && !too_deep),
          "a reply is taken exactly when it is an array of objects nested no deeper than the bound");
    if (!stations) {
        const NetFailure kind = stations.error().kind;
        if (valid)
            check(kind == (too_deep ? NetFailure::too_deep : NetFailure::bad_reply),
                  "a refused reply is too deep when it nests past the bound, else a bad reply");
        else
            // The walk stops at the bound: JSON that breaks further on is refused for its depth.
            check(kind == NetFailure::bad_reply || kind == NetFailure::too_deep, "a refused reply is a bad reply");
        if (kind == NetFailure::too_deep)
            check(stations.error().limit == kavuno::stations::deepest_search_reply, "the bound is told");
        return 0;
    }
    check(stations->size() == reference.size(), "one station per object");
    auto first = kavuno::stations::parse_search_reply(text, 1);
    check(first.has_value() && first->size() == std::min<std::size_t>(1, stations->size()) &&
              (stations->empty() || same(first->front(), stations->front())),
          "a reply read for one station keeps the first alone");

    Json again = Json::array();
    for (std::size_t i = 0; i < stations->size(); ++i) {
        const auto& station = (*stations)[i];
        auto name = reference[i].find("name");
        check(station.name == (name != reference[i].end() && name->is_string() ? name->get<std::string>() : ""),
              "the name is the entry's name when that is a string, else empty");
        again.push_back(written(station));
    }
    auto reread = kavuno::stations::parse_search_reply(again.dump());
    check(reread.has_value() && reread->size() == stations->size(), "a written reply is read again");
    for (std::size_t i = 0; i < stations->size(); ++i)
        check(same((*stations)[i], (*reread)[i]), "a station reads the same when written out again");
    return 0;
}
