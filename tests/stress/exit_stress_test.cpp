// The exit paths under stress: SIGINT, SIGTERM and SIGHUP sent to the built program at random
// moments (at start-up, at the prompt, while a player starts or is switched, within the 2-second
// grace of a player that ignores SIGTERM, once or twice in a row), over many runs drawn from a
// fixed seed. Every run must end with status 0 and "Exiting..." printed once, and leave no player
// behind.
//
// KAVUNO_STRESS_SEED and KAVUNO_STRESS_RUNS in the environment change the seed and the number of
// quick runs, to search further; a failure names its run and seed.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "proc_files.h"

namespace kavuno::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::uint64_t default_seed = 0x4b61567544e6f;
constexpr int default_runs = 300;

// How long the program gives a player after SIGTERM before it kills it.
constexpr std::chrono::seconds grace_period{2};

// The signals that end the program.
constexpr int exit_signals[] = {SIGINT, SIGTERM, SIGHUP};

const char* signal_name(int signum)
{
    switch (signum) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    }
    return "?";
}

std::uint64_t environment_number(const char* name, std::uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::stoull(value, nullptr, 0) : fallback;
}

// Where the signals fall.
enum class Moment {
    startup,  // as soon as the first screen begins
    prompt,  // at the prompt, nothing played
    prompt_playing,  // at the prompt while a player runs
    player_start,  // right after a choice, while the player starts
    player_switch,  // right after a choice, while the running player is stopped and the next started
    grace_switch,  // within the grace of a player that ignores SIGTERM, while switching away from it
    grace_exit,  // within the grace of a player that ignores SIGTERM, after the choice 0
};

const char* moment_name(Moment moment)
{
    switch (moment) {
    case Moment::startup: return "at start-up";
    case Moment::prompt: return "at the prompt";
    case Moment::prompt_playing: return "at the prompt while playing";
    case Moment::player_start: return "while a player starts";
    case Moment::player_switch: return "while switching players";
    case Moment::grace_switch: return "in the grace while switching";
    case Moment::grace_exit: return "in the grace after 0";
    }
    return "?";
}

// One run, all of it drawn from the run's own seed so that it can be replayed alone.
struct Plan {
    Moment moment = Moment::prompt;
    std::vector<int> signals;  // one, or two in a row
    microseconds delay{0};  // from the moment's start to the first signal
    microseconds gap{0};  // between two signals
    Stdio stdio = Stdio::pipes;

    std::string describe(std::uint64_t seed) const
    {
        std::ostringstream text;
        text << "seed " << seed << ": " << moment_name(moment) << ", after " << delay.count() << " us,";
        for (int signum : signals)
            text << " " << signal_name(signum);
        if (signals.size() > 1)
            text << " " << gap.count() << " us apart";
        text << (stdio == Stdio::terminal ? ", terminal" : ", pipes");
        return text.str();
    }
};

Plan draw(std::uint64_t seed, bool grace)
{
    std::mt19937_64 random(seed);
    auto pick = [&](std::uint64_t count) { return std::uniform_int_distribution<std::uint64_t>(0, count - 1)(random); };
    Plan plan;
    if (grace) {
        plan.moment = pick(2) == 0 ? Moment::grace_switch : Moment::grace_exit;
        // Within the first half of the 2 seconds, so that a slow or loaded machine still
        // signals the program before the grace ends (after "Bye!" it would end on its own).
        plan.delay = milliseconds{static_cast<int>(pick(1000))};
    } else {
        constexpr Moment quick[] = {Moment::startup, Moment::prompt, Moment::prompt_playing, Moment::player_start,
                                    Moment::player_switch};
        plan.moment = quick[pick(std::size(quick))];
        // A start takes around a millisecond: the signals land before, inside and after it.
        plan.delay = microseconds{static_cast<int>(pick(4) == 0 ? 0 : pick(3000))};
    }
    const int count = pick(3) == 0 ? 2 : 1;
    for (int i = 0; i < count; ++i)
        plan.signals.push_back(exit_signals[pick(std::size(exit_signals))]);
    plan.gap = microseconds{static_cast<int>(pick(2) == 0 ? 0 : pick(2000))};
    plan.stdio = pick(4) == 0 ? Stdio::terminal : Stdio::pipes;
    return plan;
}

// The processes whose parent is this one. Players that the program leaves behind are handed to
// this process (the harness makes it their subreaper), so after a run there must be none.
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    for (pid_t pid : all_pids()) {
        // Any process on the machine may end between the listing and the read: it is no child then.
        auto stat = proc_stat(pid);
        if (stat && stat->parent == self)
            found.push_back(pid);
    }
    return found;
}

// The failures the running test has recorded so far.
int failure_count()
{
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        if (result->GetTestPartResult(i).failed())
            ++failures;
    return failures;
}

std::size_t count_of(const std::string& text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class ExitStress : public ::testing::Test {
protected:
    ExitStress()
    {
        sandbox.playlist("01-One.m3u", "http://example.test/one\n");
        sandbox.playlist("02-Two.m3u", "http://example.test/two\n");
        sandbox.playlist("03-Stubborn.m3u", "http://example.test/stubborn#ignore-term\n");
    }

    // Runs one plan; true when it went as it must.
    bool run(std::uint64_t seed, const Plan& plan)
    {
        SCOPED_TRACE(plan.describe(seed));
        std::ofstream(sandbox.player_log(), std::ios::trunc).close();
        const int failures_before = failure_count();
        {
            Program program(sandbox, RunOptions({"-p", fake_player()}, plan.stdio));
            zero_sent_.reset();
            lead_up(program, plan);
            std::this_thread::sleep_for(plan.delay);
            program.signal(plan.signals[0]);
            // After the choice 0 the program kills the player no sooner than 2 seconds after it
            // read the 0, and then ends without looking for signals. A signal sent within those 2
            // seconds fell within the grace for sure; one sent later (a machine too busy to keep
            // to the plan's delay) may have come too late to be answered with "Exiting...".
            const bool surely_in_grace = !zero_sent_ || Clock::now() - *zero_sent_ < grace_period;
            if (plan.signals.size() > 1) {
                std::this_thread::sleep_for(plan.gap);
                program.signal(plan.signals[1]);
            }
            auto status = program.wait_exit();
            EXPECT_TRUE(status) << "still running; output:\n" << program.output();
            if (status) {
                EXPECT_EQ(describe_status(*status), "exit 0") << program.output();
            }
            const std::size_t exiting = count_of(program.output(), "\nExiting...\n");
            if (surely_in_grace) {
                EXPECT_EQ(exiting, 1U) << program.output();
            } else {
                EXPECT_LE(exiting, 1U) << program.output();
                std::cout << plan.describe(seed) << ": signalled only after the grace may have ended, "
                          << (exiting == 1 ? "still answered" : "not answered") << "\n";
            }
        }
        for (const auto& start : sandbox.starts())
            EXPECT_TRUE(player_gone(start.pid));
        for (pid_t left : children()) {
            ADD_FAILURE() << "process " << left << " was left behind";
            ::kill(left, SIGKILL);
            int status = 0;
            ::waitpid(left, &status, 0);
        }
        return failure_count() == failures_before;
    }

    Sandbox sandbox;

private:
    // When the choice 0 was sent, in runs that send it.
    std::optional<Clock::time_point> zero_sent_;

    // Brings the program to the plan's moment; the signals follow after the plan's delay.
    void lead_up(Program& program, const Plan& plan)
    {
        if (plan.moment == Moment::startup) {
            // The screen is cleared after the signal handlers are in place.
            ASSERT_TRUE(program.expect(clear_marker));
            return;
        }
        ASSERT_TRUE(program.expect(prompt));
        auto play = [&](std::string_view choice) {
            program.send_line(choice);
            ASSERT_TRUE(program.expect(prompt));
            ASSERT_EQ(sandbox.wait_for_starts(1).size(), 1U);
        };
        switch (plan.moment) {
        case Moment::startup:
        case Moment::prompt: break;
        case Moment::prompt_playing: play("1"); break;
        case Moment::player_start: program.send_line("2"); break;
        case Moment::player_switch:
            play("1");
            program.send_line("2");
            break;
        case Moment::grace_switch:
            play("3");
            program.send_line("1");
            break;
        case Moment::grace_exit:
            play("3");
            zero_sent_ = Clock::now();
            program.send_line("0");
            // "Bye!" is printed just before the player is stopped.
            ASSERT_TRUE(program.expect("Bye!\n"));
            break;
        }
    }
};

// Stops after a few failed runs: the first ones say all there is to say.
constexpr int max_failed_runs = 3;

TEST_F(ExitStress, SignalsAtRandomMomentsAlwaysEndCleanly)
{
    const std::uint64_t seed = environment_number("KAVUNO_STRESS_SEED", default_seed);
    const auto runs = environment_number("KAVUNO_STRESS_RUNS", default_runs);
    int failed = 0;
    for (std::uint64_t run_index = 0; run_index < runs && failed < max_failed_runs; ++run_index)
        if (!run(seed + run_index, draw(seed + run_index, false)))
            ++failed;
}

TEST_F(ExitStress, SignalsWithinTheGracePeriodAlwaysEndCleanly)
{
    // Each of these waits out the grace before the player is killed: a few runs only.
    const std::uint64_t seed = environment_number("KAVUNO_STRESS_SEED", default_seed) ^ 0x67726163;
    constexpr int runs = 6;
    int failed = 0;
    for (int run_index = 0; run_index < runs && failed < max_failed_runs; ++run_index)
        if (!run(seed + static_cast<std::uint64_t>(run_index),
                 draw(seed + static_cast<std::uint64_t>(run_index), true)))
            ++failed;
}

}  // namespace
}  // namespace kavuno::e2e
