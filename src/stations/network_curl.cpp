/*
 * Puts libcurl behind owned handles, shared options and one reading of its results. A caller takes
 * a handle from new_easy or new_multi, which run set_up themselves, passes an easy handle through
 * set_common_options and watch_sockets, and after a failed transfer hands what was gathered to
 * failure_from. Curl keeps pointers to the error text and the socket error number and writes
 * through them during the transfer, so both must stay in place until it ends.
 */
#include "stations/network_curl.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace kavuno::stations::curl {

std::expected<void, NetError> set_up()
{
    // Static initialisation runs once, and other threads wait for it.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        return std::unexpected(NetError{NetFailure::other, 0, curl_easy_strerror(initialised)});
    return {};
}

std::expected<Multi, NetError> new_multi()
{
    if (auto ready = set_up(); !ready)
        return std::unexpected(ready.error());
    Multi multi(curl_multi_init());
    // Curl gives a null handle and no code here, so the failure is reported as want of memory.
    if (!multi)
        return std::unexpected(NetError{NetFailure::local, 0, curl_multi_strerror(CURLM_OUT_OF_MEMORY)});
    return multi;
}

std::expected<Easy, NetError> new_easy()
{
    if (auto ready = set_up(); !ready)
        return std::unexpected(ready.error());
    Easy easy(curl_easy_init());
    if (!easy)
        return std::unexpected(NetError{NetFailure::local, 0, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
    return easy;
}

namespace {

long milliseconds(std::chrono::milliseconds duration)
{
    // Longer than a long can hold is capped, not wrapped: with a 32-bit long, 3000000000 ms
    // becomes 2147483647.
    if (duration.count() <= 0)
        return 0;  // curl's "no limit"
    return duration.count() > LONG_MAX ? LONG_MAX : static_cast<long>(duration.count());
}

}  // namespace

CURLcode set_common_options(CURL* easy, const HttpOptions& options, ErrorText& error)
{
    // Empty means curl has written nothing, which failure_from relies on to choose its text.
    error[0] = '\0';
    CURLcode result = CURLE_OK;
    // The first failure sticks and later options are skipped. The value goes into a variadic call
    // with its type unchanged, so numbers must be passed as long (1L, not 1).
    auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error.data());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, max_redirects);
    set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(options.connect_timeout));
    set(CURLOPT_TIMEOUT_MS, milliseconds(options.total_timeout));
    set(CURLOPT_NOSIGNAL, 1L);
    if (!options.user_agent.empty())
        set(CURLOPT_USERAGENT, options.user_agent.c_str());
    return result;
}

bool is_local_shortage(long code)
{
    return code == EMFILE || code == ENFILE || code == ENOMEM || code == ENOBUFS;
}

namespace {

// Other failures (an address family this computer lacks, say) are curl's to weigh: another
// address may still connect.
extern "C" curl_socket_t open_socket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address)
{
    curl_socket_t opened = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    // The number stays even if a later address gets its socket; callers look at it only when the
    // transfer failed.
    if (opened == CURL_SOCKET_BAD && is_local_shortage(errno))
        *static_cast<int*>(user) = errno;
    return opened;
}

}  // namespace

CURLcode watch_sockets(CURL* easy, int& socket_error)
{
    socket_error = 0;
    CURLcode result = curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    if (result == CURLE_OK)
        result = curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &socket_error);
    return result;
}

NetError failure_from(CURLcode code, long status, const ErrorText& error, int socket_error, long os_error)
{
    // A failure here is no property of the other side, whatever curl makes of it.
    if (socket_error != 0)
        return {NetFailure::local, 0, std::strerror(socket_error)};
    if (code == CURLE_OUT_OF_MEMORY)
        return {NetFailure::local, 0, curl_easy_strerror(code)};
    // Must come before the switch, which would call it refused: EMFILE ends here as local,
    // ECONNREFUSED goes on to refused.
    if (code == CURLE_COULDNT_CONNECT && is_local_shortage(os_error))
        return {NetFailure::local, 0, std::strerror(static_cast<int>(os_error))};
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return {NetFailure::no_such_host, 0, {}};
    case CURLE_COULDNT_CONNECT: return {NetFailure::refused, 0, {}};
    case CURLE_OPERATION_TIMEDOUT: return {NetFailure::timeout, 0, {}};
    case CURLE_FILESIZE_EXCEEDED: return {NetFailure::too_large, 0, {}};
    case CURLE_HTTP_RETURNED_ERROR:
        // With a status below 400 there is none to report, so curl's words are used instead.
        if (status >= 400)
            return {NetFailure::http_status, status, {}};
        break;
    default: break;
    }
    std::string detail = error[0] != '\0' ? std::string(error.data()) : std::string(curl_easy_strerror(code));
    return {NetFailure::other, 0, std::move(detail)};
}

std::string escape(std::string_view text)
{
    // Since curl 7.82 no handle is needed; it fails only for want of memory.
    char* escaped =
        text.size() > INT_MAX ? nullptr : curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    // Text longer than INT_MAX ends here too, as curl takes the length as an int.
    if (escaped == nullptr)
        throw std::bad_alloc();
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

}  // namespace kavuno::stations::curl
