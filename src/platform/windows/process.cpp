#include "platform/process.h"

#include <cerrno>
#include <string_view>
#include <utility>
#include <windows.h>

#include "platform/signals.h"
#include "platform/windows/wide.h"

namespace kavuno::platform {

namespace {

// One argument quoted for the C runtime's command-line parser, which every ordinary program
// uses: backslashes count only before a quote, where they are doubled.
void append_quoted(std::wstring& command_line, const std::wstring& argument)
{
    if (!command_line.empty())
        command_line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        command_line += argument;
        return;
    }
    command_line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            command_line.append(backslashes * 2 + 1, L'\\');
        else
            command_line.append(backslashes, L'\\');
        backslashes = 0;
        command_line += c;
    }
    command_line.append(backslashes * 2, L'\\');
    command_line += L'"';
}

// An inheritable handle, closed when the spawn is over.
class InheritedHandle {
public:
    InheritedHandle() = default;
    InheritedHandle(const InheritedHandle&) = delete;
    InheritedHandle& operator=(const InheritedHandle&) = delete;
    ~InheritedHandle()
    {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }

    // A copy of one of this program's standard handles; none when it has none.
    void duplicate_standard(DWORD which)
    {
        HANDLE own = ::GetStdHandle(which);
        HANDLE process = ::GetCurrentProcess();
        if (own == nullptr || own == INVALID_HANDLE_VALUE ||
            !::DuplicateHandle(process, own, process, &handle_, 0, TRUE, DUPLICATE_SAME_ACCESS))
            handle_ = nullptr;
    }

    bool open_null_device()
    {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        handle_ = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            handle_ = nullptr;
            return false;
        }
        return true;
    }

    [[nodiscard]] HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// Whether Windows would run `program` as a batch file: its name, once Windows has dropped the
// trailing dots and spaces as it does for every file name, ends in ".bat" or ".cmd" in any letter
// case. CreateProcess hands a batch file to cmd.exe, which parses the whole command line again and
// acts on & | < > ^ and % in the arguments, so a stream address could run commands. A bare name
// with no extension is safe: the search adds only ".exe" to it, never ".bat" or ".cmd".
bool is_batch_file(std::string_view program)
{
    while (!program.empty() && (program.back() == '.' || program.back() == ' '))
        program.remove_suffix(1);
    if (program.size() < 4)
        return false;
    std::string suffix;
    for (char c : program.substr(program.size() - 4))
        suffix += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return suffix == ".bat" || suffix == ".cmd";
}

DWORD milliseconds_until(Deadline deadline)
{
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Deadline::duration::zero())
        return 0;
    // Rounded up, so that a wait never ends just before its deadline.
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return millis >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(millis);
}

}  // namespace

bool looks_like_option(std::string_view argument)
{
    return argument.starts_with('-') || argument.starts_with('/');
}

std::expected<ChildProcess, SpawnError> ChildProcess::spawn(const std::vector<std::string>& argv, Output output)
{
    if (argv.empty())
        return std::unexpected(SpawnError{SpawnFailure::not_found, system_error(ENOENT)});
    // An argument cannot hold a NUL character; passing it cut short would run something else.
    for (const auto& arg : argv)
        if (arg.find('\0') != std::string::npos)
            return std::unexpected(SpawnError{SpawnFailure::other, system_error(EINVAL)});
    if (is_batch_file(argv.front()))
        return std::unexpected(
            SpawnError{SpawnFailure::other,
                       SystemError{EINVAL, "a batch file (.bat or .cmd) cannot be started safely as the player"}});

    std::wstring command_line;
    for (const auto& arg : argv)
        append_quoted(command_line, windows::to_wide(arg));

    InheritedHandle input;
    InheritedHandle out;
    InheritedHandle error;
    input.duplicate_standard(STD_INPUT_HANDLE);
    if (output == Output::discard) {
        if (!out.open_null_device())
            return std::unexpected(SpawnError{SpawnFailure::other, windows::last_windows_error()});
    } else {
        out.duplicate_standard(STD_OUTPUT_HANDLE);
        error.duplicate_standard(STD_ERROR_HANDLE);
    }

    // Only these handles reach the child, whatever else this program holds open.
    HANDLE inherited[3];
    DWORD inherited_count = 0;
    for (HANDLE handle : {input.get(), out.get(), error.get()})
        if (handle != nullptr)
            inherited[inherited_count++] = handle;
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_storage(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    bool have_list = ::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size) != 0;
    if (have_list && inherited_count > 0 &&
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
        ::DeleteProcThreadAttributeList(attributes);
        have_list = false;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = have_list ? sizeof startup : sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = out.get();
    startup.StartupInfo.hStdError = output == Output::discard ? out.get() : error.get();
    if (have_list)
        startup.lpAttributeList = attributes;

    // No application name: the first word of the command line is looked up the way Windows finds
    // programs (the program's own directory, the current one, the system's, then PATH, with
    // ".exe" added to a name without an extension).
    PROCESS_INFORMATION info{};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, inherited_count > 0, flags, nullptr,
                                    nullptr, &startup.StartupInfo, &info);
    DWORD failure = started ? ERROR_SUCCESS : ::GetLastError();
    if (have_list)
        ::DeleteProcThreadAttributeList(attributes);
    if (!started) {
        bool missing = failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND;
        return std::unexpected(
            SpawnError{missing ? SpawnFailure::not_found : SpawnFailure::other, windows::windows_error(failure)});
    }
    ::CloseHandle(info.hThread);
    return ChildProcess(static_cast<int>(info.dwProcessId), info.hProcess);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , process_(std::exchange(other.process_, nullptr))
    , collected_(std::exchange(other.collected_, true))
    , deadline_(std::exchange(other.deadline_, std::nullopt))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release_handle();
        pid_ = std::exchange(other.pid_, -1);
        process_ = std::exchange(other.process_, nullptr);
        collected_ = std::exchange(other.collected_, true);
        deadline_ = std::exchange(other.deadline_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    // A child still running is left running: the program may end while a stream plays.
    release_handle();
}

void ChildProcess::release_handle() noexcept
{
    if (process_ != nullptr)
        ::CloseHandle(process_);
    process_ = nullptr;
}

std::expected<bool, SystemError> ChildProcess::has_exited()
{
    if (collected_)
        return true;
    DWORD state = ::WaitForSingleObject(process_, 0);
    if (state == WAIT_TIMEOUT)
        return false;
    // Ended now, or no longer ours to check: never touch this process again.
    collected_ = true;
    auto error = state == WAIT_OBJECT_0 ? std::optional<SystemError>() : windows::last_windows_error();
    release_handle();
    if (error)
        return std::unexpected(*error);
    return true;
}

std::optional<SystemError> ChildProcess::terminate(Deadline deadline)
{
    deadline_ = deadline;
    // Windows has no polite request to end a console program, only forced termination.
    return kill();
}

std::optional<SystemError> ChildProcess::kill()
{
    if (collected_)
        return std::nullopt;
    if (::TerminateProcess(process_, 1))
        return std::nullopt;
    SystemError error = windows::last_windows_error();
    // A process that has already ended refuses termination; that is no failure.
    if (::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
        return std::nullopt;
    return error;
}

std::expected<WaitResult, SystemError> ChildProcess::wait_until(Deadline deadline, const ExitSignals* interrupt)
{
    for (;;) {
        if (collected_)
            return WaitResult::exited;
        HANDLE watched[2] = {process_, interrupt ? interrupt->native_handle() : nullptr};
        DWORD count = interrupt ? 2 : 1;
        DWORD woken = ::WaitForMultipleObjects(count, watched, FALSE, milliseconds_until(deadline));
        if (woken == WAIT_OBJECT_0) {
            auto ended = has_exited();
            if (!ended)
                return std::unexpected(ended.error());
            if (*ended)
                return WaitResult::exited;
        } else if (woken == WAIT_OBJECT_0 + 1) {
            return WaitResult::interrupted;
        } else if (woken == WAIT_FAILED) {
            return std::unexpected(windows::last_windows_error());
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return WaitResult::timed_out;
    }
}

std::optional<SystemError> ChildProcess::wait()
{
    if (collected_)
        return std::nullopt;
    DWORD state = ::WaitForSingleObject(process_, INFINITE);
    collected_ = true;
    auto error = state == WAIT_OBJECT_0 ? std::optional<SystemError>() : windows::last_windows_error();
    release_handle();
    return error;
}

}  // namespace kavuno::platform
