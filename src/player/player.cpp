/*
 * Builds the player's argument list, starts it as a child process and later ends it in escalating
 * steps. The list from build_command() suits both launch() and join_command(). stop() keeps no
 * state of its own: the deadline is read back from the ChildProcess, so an interrupted stop can be
 * resumed.
 */
#include "player/player.h"

#include "text/text.h"

namespace kavuno::player {

std::vector<std::string> build_command(const std::string& player, std::string_view options, const std::string& url)
{
    std::vector<std::string> command{player};
    for (auto word : text::split_words(options))
        command.emplace_back(word);
    // The URL is added unsplit, so white space in it cannot make further arguments.
    command.push_back(url);
    return command;
}

std::string join_command(const std::vector<std::string>& command)
{
    std::string joined;
    for (const auto& argument : command) {
        if (!joined.empty())
            joined += ' ';
        joined += argument;
    }
    return joined;
}

std::expected<platform::ChildProcess, platform::SpawnError> launch(const std::vector<std::string>& command)
{
    return platform::ChildProcess::spawn(command, platform::Output::discard);
}

StopResult stop(platform::ChildProcess& player, const platform::ExitSignals* interrupt,
                const std::function<void(const platform::SystemError&)>& report)
{
    auto ended = player.has_exited();
    if (!ended) {
        report(ended.error());  // It can no longer be checked, so it is no longer ours to stop.
        return StopResult::stopped;
    }
    if (*ended)
        return StopResult::stopped;

    // A deadline already present means an earlier call asked the player to end. Interrupted after
    // 0.5 s and called again at 1.5 s, the wait has 0.5 s left.
    auto deadline = player.termination_deadline();
    if (!deadline) {
        deadline = std::chrono::steady_clock::now() + grace_period;
        if (auto asked = player.terminate(*deadline); !asked)
            report(asked.error());
    }
    auto waited = player.wait_until(*deadline, interrupt);
    if (waited && *waited == platform::WaitResult::exited)
        return StopResult::stopped;
    if (waited && *waited == platform::WaitResult::interrupted)
        return StopResult::interrupted;
    // A failed wait is reported, then leads to the kill just as a timeout does.
    if (!waited)
        report(waited.error());

    if (auto killed = player.kill(); !killed) {
        report(killed.error());
        return StopResult::stopped;  // Waiting for a process that could not be killed might never end.
    }
    // No exit signal is passed here, so this wait cannot return as interrupted.
    if (auto waited_out = player.wait(); !waited_out)
        report(waited_out.error());
    return StopResult::stopped;
}

}  // namespace kavuno::player
