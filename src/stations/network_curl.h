#pragma once
// What the network side's sources share about libcurl: handles that clean up after themselves,
// the options every request takes, and the reading of curl's results into NetError. Internal to
// the kavuno_stations_network library (and its tests).

#include <curl/curl.h>

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "stations/network.h"

namespace kavuno::stations::curl {

struct EasyCleanup {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using Multi = std::unique_ptr<CURLM, MultiCleanup>;

struct SlistCleanup {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistCleanup>;

/// Room for curl's own words about a failure (CURLOPT_ERRORBUFFER).
using ErrorText = std::array<char, CURL_ERROR_SIZE>;

/// Sets libcurl up, once per process, whichever thread comes first; its failure every time.
[[nodiscard]] std::expected<void, NetError> set_up();

/// A new easy handle, libcurl set up first.
[[nodiscard]] std::expected<Easy, NetError> new_easy();

/// A new multi handle, libcurl set up first.
[[nodiscard]] std::expected<Multi, NetError> new_multi();

/// What every request sets: http and https only (redirects too), up to `max_redirects`
/// redirects followed, the time limits and User-Agent of `options`, no signals (threads may
/// call), curl's words about a failure into `error`. Proxies and certificates stay curl's
/// defaults: the environment's proxies, the system's certificate store.
[[nodiscard]] CURLcode set_common_options(CURL* easy, const HttpOptions& options, ErrorText& error);

inline constexpr long max_redirects = 10;

/// Opens the transfer's sockets itself, so that a socket that could not be had for want of
/// descriptors or memory here is told apart from a connection the other side refused: its error
/// number goes to `socket_error`, which stays 0 otherwise.
[[nodiscard]] CURLcode watch_sockets(CURL* easy, int& socket_error);

/// The failure a finished transfer's result means: a failure of this computer as local (a socket
/// that could not be opened, `socket_error`; no memory; a connection that failed for want of
/// descriptors or memory here) with the system's or curl's words, names that do not resolve,
/// refused connections and time-outs by kind, a status from 400 up as http_status with `status`,
/// and anything else as other with curl's words (`error` when it holds some, else the code's text).
/// `os_error` is the error number curl saw last (CURLINFO_OS_ERRNO).
[[nodiscard]] NetError failure_from(CURLcode code, long status, const ErrorText& error, int socket_error = 0,
                                    long os_error = 0);

/// Whether the error number `code` means that this computer ran out of something.
[[nodiscard]] bool is_local_shortage(long code);

/// `text` percent-encoded for a query string (every byte but A-Z a-z 0-9 - . _ ~).
[[nodiscard]] std::string escape(std::string_view text);

}  // namespace kavuno::stations::curl
