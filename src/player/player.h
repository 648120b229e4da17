#pragma once
// The external media player: its command line, its start, and its stop (terminate, a grace
// period, then kill).

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace kavuno::platform {
class ExitSignals;
}

namespace kavuno::player {

/// How long a player may take to end after it has been asked to.
inline constexpr std::chrono::seconds grace_period{2};

/// `player`, then the words of `options` (split at runs of white space, no quoting), then `url`.
[[nodiscard]] std::vector<std::string> build_command(const std::string& player, std::string_view options,
                                                     const std::string& url);

/// The command's arguments joined by single spaces, for showing.
[[nodiscard]] std::string join_command(const std::vector<std::string>& command);

/// Starts the player in the background with its output and errors sent to the null device.
[[nodiscard]] std::expected<platform::ChildProcess, platform::SpawnError>
launch(const std::vector<std::string>& command);

enum class StopResult { stopped, interrupted };

/// Ends `player` unless it has ended already: SIGTERM, a wait of at most `grace_period` from the
/// first request, then SIGKILL and a wait without limit. Returns `interrupted` (the player still
/// in its grace period) when an exit signal arrives during the wait and `interrupt` is given;
/// calling again continues the same grace period. Every failure goes to `report`, and the stop
/// carries on.
StopResult stop(platform::ChildProcess& player, const platform::ExitSignals* interrupt,
                const std::function<void(const platform::SystemError&)>& report);

}  // namespace kavuno::player
