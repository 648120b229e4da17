#pragma once
// The probe's rule for what counts as audio, apart so that it can be tested on its own. Internal to
// the kavuno_stations_network library (and its tests).

#include <cstddef>
#include <string_view>

namespace kavuno::stations::probe {

/// How much of a stream a probe reads before it calls the stream alive.
inline constexpr std::size_t enough_bytes = 4096;

/// Whether a stream that answered with Content-Type `content_type` is one a player can play:
/// none at all (old stream servers send none), any audio/ or video/ type, and the types streams
/// and their playlists are served as besides: application/ogg, application/octet-stream, the HLS,
/// M3U, PLS and DASH playlist types and application/aacp. Parameters (";charset=...") and letter
/// case do not matter. Anything else, such as text/html or application/json, is no audio.
[[nodiscard]] bool is_audio_type(std::string_view content_type);

}  // namespace kavuno::stations::probe
