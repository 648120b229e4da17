#include "platform/ending.h"

#include <csignal>
#include <string>
#include <windows.h>

#include "platform/ending_internal.h"
#include "platform/windows/wide.h"

namespace kavuno::platform {

namespace {

// Runs on a thread of its own that the system starts for each console event.
BOOL WINAPI end_on_console_event(DWORD type)
{
    int signum = 0;
    switch (type) {
    case CTRL_C_EVENT: signum = SIGINT; break;
    case CTRL_BREAK_EVENT: signum = SIGBREAK; break;
    case CTRL_CLOSE_EVENT: signum = SIGTERM; break;
    default: return FALSE;
    }
    if (ending::claim_end(signum))
        ending::end_process(signum);
    // A hold ends the process when it ends, or another thread is ending it: returning from a close
    // event would end it before that.
    ending::wait_for_end();
}

}  // namespace

namespace ending {

void end_process(int /*signum*/) noexcept
{
    if (auto file = temporary_file(); !file.empty())
        ::DeleteFileW(windows::to_wide(file).c_str());
    if (auto text = ending_text(); !text.empty()) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void wait_for_end() noexcept
{
    for (;;)
        ::Sleep(INFINITE);
}

}  // namespace ending

std::expected<void, SystemError> end_at_exit_signals()
{
    // A program started with Ctrl-C ignored gets no Ctrl-C event: it stays ignored.
    if (!::SetConsoleCtrlHandler(end_on_console_event, TRUE))
        return std::unexpected(windows::last_windows_error("SetConsoleCtrlHandler"));
    return {};
}

}  // namespace kavuno::platform
