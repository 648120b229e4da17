#include "platform/windows/text_output.h"

#include <algorithm>
#include <windows.h>

#include "platform/windows/console_text.h"
#include "platform/windows/wide.h"

namespace kavuno::platform::windows {

namespace {

// Whether `handle` is a pipe in the old non-blocking mode, which takes nothing while it is full;
// it is switched to blocking, the only way on, as Windows tells of no room in a pipe. The mode
// belongs to the pipe end, which this program may share with the one that started it.
bool make_pipe_blocking(HANDLE handle)
{
    DWORD state = 0;
    if (!::GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) ||
        (state & PIPE_NOWAIT) == 0)
        return false;
    DWORD mode = PIPE_WAIT | (state & PIPE_READMODE_MESSAGE);
    return ::SetNamedPipeHandleState(handle, &mode, nullptr, nullptr) != 0;
}

// A write that another thread cancelled wrote nothing and is taken up again, as after an
// interruption; every other failure ends the output (ERROR_BROKEN_PIPE or ERROR_NO_DATA for a
// pipe whose reader has gone, a console that went away, a full disk).
bool interrupted(DWORD error)
{
    return error == ERROR_OPERATION_ABORTED;
}

bool write_console(HANDLE console, std::string_view text)
{
    std::wstring wide = to_wide(text);
    std::wstring_view left = wide;
    while (!left.empty()) {
        DWORD written = 0;
        auto count = static_cast<DWORD>(console_write_length(left, 16384));
        if (!::WriteConsoleW(console, left.data(), count, &written, nullptr)) {
            if (interrupted(::GetLastError()))
                continue;
            return false;
        }
        if (written == 0)
            return false;  // A console that takes nothing would take nothing again.
        left.remove_prefix(std::min<std::size_t>(written, left.size()));
    }
    return true;
}

bool write_file(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        BOOL succeeded = ::WriteFile(file, bytes.data(), count, &written, nullptr);
        bytes.remove_prefix(std::min<std::size_t>(written, bytes.size()));
        if (!succeeded) {
            if (interrupted(::GetLastError()))
                continue;
            return false;
        }
        if (written == 0 && !make_pipe_blocking(file))
            return false;  // Nothing taken and no way to wait for room: retrying would only spin.
    }
    return true;
}

}  // namespace

TextOutput::TextOutput(void* handle)
    : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle)
{
    DWORD mode = 0;
    console_ = handle_ != nullptr && ::GetConsoleMode(handle_, &mode);
}

TextOutput::~TextOutput()
{
    static_cast<void>(flush());
}

void TextOutput::write(std::string_view text)
{
    if (failed_ || handle_ == nullptr)
        return;
    if (console_) {
        pending_.append(text);
    } else {
        for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n')) {
            pending_.append(text.substr(0, at)).append("\r\n");
            text.remove_prefix(at + 1);
        }
        pending_.append(text);
    }
    // A console gets whole characters only; the rest waits for the text that completes it.
    if (pending_.size() > flush_size)
        send(console_ ? complete_utf8_length(pending_) : pending_.size());
}

bool TextOutput::flush()
{
    return send(pending_.size());
}

bool TextOutput::send(std::size_t length)
{
    if (failed_)
        return false;
    if (handle_ == nullptr || length == 0)
        return true;
    std::string_view text = std::string_view(pending_).substr(0, length);
    bool sent = console_ ? write_console(handle_, text) : write_file(handle_, text);
    if (!sent) {
        failed_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
        return false;
    }
    pending_.erase(0, length);
    return true;
}

}  // namespace kavuno::platform::windows
