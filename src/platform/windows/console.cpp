#include "platform/console.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <windows.h>

#include "platform/handle.h"
#include "platform/signals.h"
#include "platform/windows/console_text.h"
#include "platform/windows/text_output.h"
#include "platform/windows/wide.h"

namespace kavuno::platform {

namespace {

// Standard input is read on a thread of its own, because neither a pipe nor a console line can be
// waited for together with the exit-signal event. The thread only moves bytes: it reads one chunk,
// hands it over through `ready`, and reads the next only after the program has taken it through
// `taken`. The two events order every access to the chunk, so it needs no lock.
class InputPump {
public:
    InputPump()
        : ready_(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
        , taken_(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        // The thread runs on its own: its handle is not needed.
        WindowsHandle thread;
        if (ready_ && taken_)
            thread.reset(::CreateThread(nullptr, 0, &InputPump::run, this, 0, nullptr));
        if (!thread) {
            ended_ = true;  // No way to read: the input counts as ended.
            if (ready_)
                ::SetEvent(ready_.get());
        }
    }

    [[nodiscard]] HANDLE ready() const { return ready_.get(); }

    // Appends the chunk that `ready` announced to `buffer`; returns false when the input has ended.
    bool take(std::string& buffer)
    {
        buffer += chunk_;
        chunk_.clear();
        if (ended_)
            return false;
        ::ResetEvent(ready_.get());
        ::SetEvent(taken_.get());
        return true;
    }

private:
    static DWORD WINAPI run(void* self)
    {
        static_cast<InputPump*>(self)->pump();
        return 0;
    }

    void pump()
    {
        HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        bool console = input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode);
        for (;;) {
            bool more = console ? read_console(input) : read_file(input);
            if (!more)
                ended_ = true;
            ::SetEvent(ready_.get());
            if (!more)
                return;
            ::WaitForSingleObject(taken_.get(), INFINITE);
        }
    }

    // A console delivers UTF-16; the program wants UTF-8. Ctrl-Z at the start of a line ends the
    // input, as it does for every console program.
    bool read_console(HANDLE input)
    {
        wchar_t text[4096];
        for (;;) {
            DWORD got = 0;
            ::SetLastError(ERROR_SUCCESS);
            BOOL succeeded = ::ReadConsoleW(input, text, 4096, &got, nullptr);
            switch (windows::classify_console_read(succeeded != 0, got, ::GetLastError())) {
            case windows::ConsoleRead::retry: continue;
            case windows::ConsoleRead::end: chunk_ = decoder_.finish(); return false;
            case windows::ConsoleRead::text: break;
            }
            if (text[0] == 0x1A) {
                chunk_ = decoder_.finish();
                return false;
            }
            chunk_ = decoder_.decode(std::wstring_view(text, got));
            if (!chunk_.empty())
                return true;
            // Only the first half of a surrogate pair so far: read on for the second.
        }
    }

    bool read_file(HANDLE input)
    {
        char bytes[64 * 1024];
        DWORD got = 0;
        if (input == nullptr || input == INVALID_HANDLE_VALUE ||
            !::ReadFile(input, bytes, sizeof bytes, &got, nullptr) || got == 0)
            return false;  // Closed input (a broken pipe, the end of a file) or none at all.
        chunk_.assign(bytes, got);
        return true;
    }

    WindowsHandle ready_;
    WindowsHandle taken_;
    windows::ConsoleDecoder decoder_;
    std::string chunk_;
    bool ended_ = false;
};

InputPump& input_pump()
{
    // Never destroyed: its thread may still be blocked in a read when the program ends.
    static InputPump* pump = new InputPump;
    return *pump;
}

// Standard output, as it was when the program first wrote to it.
windows::TextOutput& standard_output()
{
    static windows::TextOutput output(::GetStdHandle(STD_OUTPUT_HANDLE));
    return output;
}

}  // namespace

ReadResult LineReader::read_pieces(const LinePieces& take, const ExitSignals* interrupt)
{
    // A line ends at a line feed; a carriage return before it belongs to the line break. What has
    // come goes on at once, up to the line feed or all of it, but for a carriage return at its
    // end: that waits for the next byte, which tells whether it ends the line.
    for (;;) {
        if (start_ < buffer_.size()) {
            std::string_view rest = std::string_view(buffer_).substr(start_);
            const auto newline = rest.find('\n');
            std::string_view text = rest.substr(0, newline);
            const bool held = newline == std::string_view::npos && text.ends_with('\r');
            if (text.ends_with('\r'))
                text.remove_suffix(1);
            if (!text.empty())
                take(text);
            if (newline != std::string_view::npos) {
                start_ += newline + 1;
                if (start_ == buffer_.size()) {
                    buffer_.clear();
                    start_ = 0;
                }
                line_begun_ = false;
                return ReadResult::line;
            }
            line_begun_ = true;
            buffer_.assign(held ? "\r" : "");
            start_ = 0;
        }
        if (at_end_) {
            // A last line without a line feed is still a line, without a carriage return at its end.
            buffer_.clear();
            return std::exchange(line_begun_, false) ? ReadResult::line : ReadResult::end;
        }

        // Sleep until input or an exit signal arrives; nothing runs in between.
        InputPump& pump = input_pump();
        HANDLE watched[2] = {interrupt ? interrupt->native_handle() : nullptr, pump.ready()};
        DWORD first = interrupt ? 0 : 1;
        DWORD woken = ::WaitForMultipleObjects(2 - first, watched + first, FALSE, INFINITE);
        if (woken == WAIT_FAILED) {
            at_end_ = true;
            continue;
        }
        if (interrupt && woken == WAIT_OBJECT_0)
            return ReadResult::interrupted;

        // The buffer holds at most a carriage return held back: the chunk goes after it.
        if (!pump.take(buffer_))
            at_end_ = true;
    }
}

void open_missing_standard_streams()
{
    // A Windows program without a standard handle gets failures, never another file's data, from
    // it: reading ends the input and writing goes nowhere. Nothing needs reopening.
}

void write_out(std::string_view text)
{
    standard_output().write(text);
}

bool flush_out()
{
    return standard_output().flush();
}

void set_output_waits(const ExitSignals* /*interrupt*/, std::optional<Deadline> /*until*/)
{
    // A console or pipe write here is not waited for with a deadline: it returns or fails.
}

void clear_screen(const ExitSignals* interrupt)
{
    run_shell_command("cls", interrupt);
}

void set_console_title(std::string_view title)
{
    run_shell_command("title " + std::string(title));
}

void run_shell_command(const std::string& command, const ExitSignals* /*interrupt*/)
{
    // The command runs whether or not the output still works; the caller learns that from its
    // own flush.
    static_cast<void>(flush_out());
    // _wsystem runs the command through the command interpreter (COMSPEC) and waits for it.
    static_cast<void>(::_wsystem(windows::to_wide(command).c_str()));
}

bool is_terminal(StandardStream stream)
{
    HANDLE handle = ::GetStdHandle(stream == StandardStream::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

std::optional<int> terminal_columns()
{
    HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info))
        return std::nullopt;
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns <= 0)
        return std::nullopt;
    return columns;
}

}  // namespace kavuno::platform
