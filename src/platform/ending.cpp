#include "platform/ending.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/ending_internal.h"

// The holds, a signal that waits for them and the claim of the end share one atomic word, so that
// a handler on any thread and the end of a hold never both miss a signal nor both end the process:
// the handler that finds no hold claims the end; one that finds a hold leaves its signal in the
// word, and the end of the last hold takes it and claims the end in the same step. Once the end is
// claimed no hold can begin, so the marked file and the ending text stay as the ender reads them.

namespace kavuno::platform {

namespace {

constexpr std::uint32_t hold_count = 0xFFFFu;
constexpr unsigned signal_shift = 16;
constexpr std::uint32_t waiting_signal = 0xFFu << signal_shift;
constexpr std::uint32_t end_claimed = 1u << 24;

std::atomic<std::uint32_t> g_state{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the signal handlers use it");

// Room for the longest path and its NUL.
constexpr std::size_t longest_path = 4096;
char g_temporary[longest_path + 1] = {};
std::size_t g_temporary_size = 0;
char g_text[longest_ending_text] = {};
std::size_t g_text_size = 0;

}  // namespace

namespace ending {

bool claim_end(int signum) noexcept
{
    std::uint32_t state = g_state.load();
    for (;;) {
        if ((state & end_claimed) != 0)
            return false;
        if ((state & hold_count) != 0) {
            if ((state & waiting_signal) != 0)
                return false;  // the first one that came ends the process
            const auto number = static_cast<std::uint32_t>(signum) & 0xFFu;
            if (g_state.compare_exchange_weak(state, state | (number << signal_shift)))
                return false;
            continue;
        }
        if (g_state.compare_exchange_weak(state, state | end_claimed))
            return true;
    }
}

std::string_view temporary_file() noexcept
{
    return {g_temporary, g_temporary_size};
}

std::string_view ending_text() noexcept
{
    return {g_text, g_text_size};
}

}  // namespace ending

EndingHold::EndingHold() noexcept
{
    std::uint32_t state = g_state.load();
    for (;;) {
        if ((state & end_claimed) != 0)
            ending::wait_for_end();  // the process is ending on another thread
        if (g_state.compare_exchange_weak(state, state + 1))
            return;
    }
}

EndingHold::~EndingHold()
{
    std::uint32_t state = g_state.load();
    for (;;) {
        std::uint32_t next = state - 1;
        int signum = 0;
        if ((next & hold_count) == 0 && (next & waiting_signal) != 0) {
            signum = static_cast<int>((next & waiting_signal) >> signal_shift);
            next = (next & ~waiting_signal) | end_claimed;
        }
        if (g_state.compare_exchange_weak(state, next)) {
            if (signum != 0)
                ending::end_process(signum);
            return;
        }
    }
}

void set_ending_text(std::string_view text)
{
    EndingHold hold;
    g_text_size = std::min(text.size(), sizeof g_text);
    std::memcpy(g_text, text.data(), g_text_size);
}

void mark_temporary_file(std::string_view path)
{
    if (path.size() > longest_path || path.find('\0') != std::string_view::npos) {
        g_temporary_size = 0;
        return;
    }
    std::memcpy(g_temporary, path.data(), path.size());
    g_temporary[path.size()] = '\0';
    g_temporary_size = path.size();
}

void clear_temporary_file()
{
    g_temporary_size = 0;
}

}  // namespace kavuno::platform
