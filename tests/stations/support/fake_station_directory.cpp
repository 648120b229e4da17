/*
 * Answers HTTP requests from a table of canned replies keyed by path. The server runs answer() on
 * one thread per connection, so mutex_ guards the table against set_reply() from the test. A
 * replacement takes effect with the next lookup.
 */
#include "fake_station_directory.h"

#include <utility>

namespace kavuno::test_support {

FakeStationDirectory::FakeStationDirectory(Replies replies, std::function<void(const FakeRequest&)> observer)
    : replies_(std::move(replies))
    , observer_(std::move(observer))
    , server_([this](const FakeRequest& request, FakeExchange& exchange) { answer(request, exchange); })
{
}

FakeStationDirectory::FakeStationDirectory(DirectoryReply search_reply)
    : FakeStationDirectory(Replies{{search_path, std::move(search_reply)}})
{
}

void FakeStationDirectory::set_reply(const std::string& path, DirectoryReply reply)
{
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

std::vector<std::string> FakeStationDirectory::search_queries() const
{
    std::vector<std::string> queries;
    for (const auto& request : server_.requests())
        if (request.path() == search_path)
            queries.push_back(request.query());
    return queries;
}

void FakeStationDirectory::answer(const FakeRequest& request, FakeExchange& exchange)
{
    // Runs before the answer is sent and outside the lock, so an observer with state of its own
    // must do its own locking.
    if (observer_)
        observer_(request);
    DirectoryReply reply{404, "not found\n", "text/plain", false};
    {
        // Copied out under the lock, so that a held connection or a slow send does not block
        // set_reply().
        std::lock_guard lock(mutex_);
        if (auto found = replies_.find(request.path()); found != replies_.end())
            reply = found->second;
    }
    if (reply.hold) {
        exchange.hold();
        return;
    }
    const char* reason = reply.status < 300 ? "OK" : reply.status < 500 ? "Client Error" : "Server Error";
    exchange.send(http_reply(reply.status, reason, {{"Content-Type", reply.content_type}}, reply.body));
}

}  // namespace kavuno::test_support
