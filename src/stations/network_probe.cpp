// probe_all: every address fetched the way a player would, a few at a time with curl's multi
// interface, the first KiB read and the transfer dropped.

#include "stations/network_probe.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "stations/network.h"
#include "stations/network_curl.h"
#include "stations/text_rules.h"

namespace kavuno::stations {
namespace probe {

bool is_audio_type(std::string_view content_type)
{
    const std::string lower = media_type(content_type);
    if (lower.empty() || lower.starts_with("audio/") || lower.starts_with("video/"))
        return true;
    static constexpr std::array<std::string_view, 10> streams = {
        "application/ogg",     "application/octet-stream",      "application/x-mpegurl",
        "application/mpegurl", "application/vnd.apple.mpegurl", "application/x-scpls",
        "application/pls+xml", "application/dash+xml",          "application/aacp",
        "application/x-ogg",
    };
    return std::ranges::find(streams, lower) != streams.end();
}

}  // namespace probe

namespace {

struct Transfer {
    std::size_t index = 0;
    curl::Easy easy;
    curl::ErrorText error{};
    curl::Slist icy_status;
    std::size_t received = 0;
    bool enough = false;
    int socket_error = 0;  // of a socket that could not be opened
};

// Counts the body and stops the transfer once enough of it came: a live stream never ends.
extern "C" std::size_t count_body(char*, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.received += size * count;
    if (transfer.received >= probe::enough_bytes) {
        transfer.enough = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

// A failure of the multi handle: for want of memory a local one.
NetError multi_failure(CURLMcode code)
{
    return NetError{code == CURLM_OUT_OF_MEMORY ? NetFailure::local : NetFailure::other, 0, curl_multi_strerror(code)};
}

ProbeResult dead(NetError error)
{
    ProbeResult result;
    result.error = std::move(error);
    return result;
}

std::expected<std::unique_ptr<Transfer>, NetError> start(const std::string& url, const HttpOptions& options,
                                                         std::size_t index)
{
    auto easy = curl::new_easy();
    if (!easy)
        return std::unexpected(easy.error());
    auto transfer = std::make_unique<Transfer>();
    transfer->index = index;
    transfer->easy = std::move(*easy);
    // Shoutcast servers answer "ICY 200 OK" where HTTP has its status line.
    transfer->icy_status.reset(curl_slist_append(nullptr, "ICY 200"));
    if (!transfer->icy_status)
        return std::unexpected(NetError{NetFailure::local, 0, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
    CURL* handle = transfer->easy.get();
    CURLcode result = curl::set_common_options(handle, options, transfer->error);
    if (result == CURLE_OK)
        result = curl::watch_sockets(handle, transfer->socket_error);
    auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_HTTP200ALIASES, transfer->icy_status.get());
    set(CURLOPT_WRITEFUNCTION, count_body);
    set(CURLOPT_WRITEDATA, transfer.get());
    if (result != CURLE_OK)
        return std::unexpected(curl::failure_from(result, 0, transfer->error));
    return transfer;
}

std::string last_header(CURL* easy, const char* name)
{
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr)
        return {};
    return header->value;
}

ProbeResult judge(Transfer& transfer, CURLcode code)
{
    CURL* easy = transfer.easy.get();
    if (code == CURLE_WRITE_ERROR && transfer.enough)
        code = CURLE_OK;  // stopped on purpose
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long os_error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
    if (code != CURLE_OK)
        return dead(curl::failure_from(code, status, transfer.error, transfer.socket_error, os_error));
    char* type = nullptr;
    std::string content_type;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
        content_type = type;
    // An answer without a byte of body is no stream either.
    if (transfer.received == 0 || !probe::is_audio_type(content_type))
        return dead(NetError{NetFailure::not_audio, 0, {}});
    ProbeResult alive;
    alive.alive = true;
    alive.content_type = std::move(content_type);
    alive.bitrate = last_header(easy, "icy-br");
    alive.icy_name = last_header(easy, "icy-name");
    return alive;
}

}  // namespace

std::vector<ProbeResult> probe_all(const std::vector<std::string>& urls, const HttpOptions& options,
                                   std::size_t parallel, const std::function<void(std::size_t done)>& progress)
{
    std::vector<ProbeResult> results(urls.size());
    if (urls.empty())
        return results;
    parallel = std::max<std::size_t>(parallel, 1);
    std::size_t done = 0;
    auto finish = [&](std::size_t index, ProbeResult result) {
        results[index] = std::move(result);
        ++done;
        if (progress)
            progress(done);
    };

    auto made = curl::new_multi();
    if (!made) {
        for (std::size_t i = 0; i < urls.size(); ++i)
            finish(i, dead(made.error()));
        return results;
    }
    curl::Multi multi = std::move(*made);
    // Declared after the multi handle, the transfers are cleaned up first, however this ends; curl
    // takes an easy handle out of its multi handle as it cleans it up.
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    std::size_t next = 0;
    // New transfers are added as others end, so no more than `parallel` run, and each one's time
    // limits start when it does.
    auto fill = [&] {
        while (running.size() < parallel && next < urls.size()) {
            std::size_t index = next++;
            auto transfer = start(urls[index], options, index);
            if (!transfer) {
                finish(index, dead(transfer.error()));
                continue;
            }
            CURL* easy = (*transfer)->easy.get();
            if (CURLMcode added = curl_multi_add_handle(multi.get(), easy); added != CURLM_OK) {
                finish(index, dead(multi_failure(added)));
                continue;
            }
            running.emplace(easy, std::move(*transfer));
        }
    };

    fill();
    while (!running.empty()) {
        int still_running = 0;
        CURLMcode state = curl_multi_perform(multi.get(), &still_running);
        if (state == CURLM_OK) {
            int left = 0;
            bool ended = false;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                auto found = running.find(message->easy_handle);
                if (found == running.end())
                    continue;
                auto result = judge(*found->second, message->data.result);
                curl_multi_remove_handle(multi.get(), message->easy_handle);
                std::size_t index = found->second->index;
                running.erase(found);
                finish(index, std::move(result));
                ended = true;
            }
            if (ended) {
                fill();
                continue;
            }
            state = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
        if (state != CURLM_OK) {
            // The multi handle itself failed: nothing running can be finished.
            for (auto& [easy, transfer] : running) {
                curl_multi_remove_handle(multi.get(), easy);
                finish(transfer->index, dead(multi_failure(state)));
            }
            running.clear();
            while (next < urls.size()) {
                std::size_t index = next++;
                finish(index, dead(multi_failure(state)));
            }
        }
    }
    return results;
}

}  // namespace kavuno::stations
