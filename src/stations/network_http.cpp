// http_get: one GET with an easy handle, the body kept in memory up to the caller's limit.

#include <curl/curl.h>

#include <limits>

#include "stations/network.h"
#include "stations/network_curl.h"

namespace kavuno::stations {
namespace {

struct Body {
    std::string data;
    std::size_t limit = 0;
    bool too_large = false;
};

extern "C" std::size_t keep_body(char* bytes, std::size_t size, std::size_t count, void* user)
{
    auto& body = *static_cast<Body*>(user);
    std::size_t length = size * count;
    if (length > body.limit - body.data.size()) {
        body.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    body.data.append(bytes, length);
    return length;
}

}  // namespace

std::expected<Response, NetError> http_get(const std::string& url, const HttpOptions& options, std::size_t limit)
{
    auto easy = curl::new_easy();
    if (!easy)
        return std::unexpected(easy.error());
    CURL* handle = easy->get();
    curl::ErrorText error{};
    Body body;
    body.limit = limit;
    int socket_error = 0;
    CURLcode result = curl::set_common_options(handle, options, error);
    if (result == CURLE_OK)
        result = curl::watch_sockets(handle, socket_error);
    auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    // Statuses from 400 up end the transfer before their body is read.
    set(CURLOPT_FAILONERROR, 1L);
    // A length announced past the limit fails before the body comes; the count below catches
    // the rest (no length, or a compressed body).
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit < largest ? limit : largest));
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_WRITEFUNCTION, keep_body);
    set(CURLOPT_WRITEDATA, &body);
    if (result == CURLE_OK)
        result = curl_easy_perform(handle);

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (body.too_large)
        return std::unexpected(NetError{NetFailure::too_large, 0, {}, limit});
    if (result != CURLE_OK) {
        long os_error = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
        NetError failure = curl::failure_from(result, status, error, socket_error, os_error);
        if (failure.kind == NetFailure::too_large)
            failure.limit = limit;
        return std::unexpected(std::move(failure));
    }

    Response response;
    response.status = status;
    response.body = std::move(body.data);
    char* text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text != nullptr)
        response.content_type = text;
    text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text != nullptr)
        response.effective_url = text;
    return response;
}

}  // namespace kavuno::stations
