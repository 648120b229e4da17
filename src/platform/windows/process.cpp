#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>
#include <windows.h>

#include "platform/signals.h"
#include "platform/windows/wide.h"
#include "text/text.h"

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

// An inheritable copy of one of this program's standard handles; none when it has none.
WindowsHandle inheritable_standard(DWORD which)
{
    HANDLE own = ::GetStdHandle(which);
    HANDLE process = ::GetCurrentProcess();
    HANDLE copy = nullptr;
    if (own == nullptr || own == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(process, own, process, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return WindowsHandle();
    return WindowsHandle(copy);
}

// The null device, open for writing and inheritable.
std::expected<WindowsHandle, SystemError> inheritable_null_device()
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    WindowsHandle device(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device)
        return std::unexpected(windows::last_windows_error("CreateFileW"));
    return device;
}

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
        suffix += text::lower_ascii(c);
    return suffix == ".bat" || suffix == ".cmd";
}

DWORD milliseconds_until(Deadline deadline)
{
    if (deadline == Deadline::max())
        return INFINITE;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Deadline::duration::zero())
        return 0;
    // Rounded up, so that a wait never ends just before its deadline.
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return millis >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(millis);
}

// A job that ends every process in it when its last handle is closed; none when the system
// will not make one.
WindowsHandle create_kill_on_close_job()
{
    WindowsHandle job(::CreateJobObjectW(nullptr, nullptr));  // not inheritable: no child keeps it open
    if (!job)
        return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return WindowsHandle();
    return job;
}

// How many processes of `job` still run. Never blocks.
std::expected<DWORD, SystemError> active_processes(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
        return std::unexpected(windows::last_windows_error("QueryInformationJobObject"));
    return accounting.ActiveProcesses;
}

// The ids of the processes that run in `job`.
std::expected<std::vector<DWORD>, SystemError> job_process_ids(HANDLE job)
{
    // The list is two counts followed by the ids, each id as wide as a pointer, so a vector of
    // such words holds it. It grows while the job has more processes than fit.
    std::vector<ULONG_PTR> words(64);
    for (;;) {
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(words.data());
        auto size = static_cast<DWORD>(words.size() * sizeof(ULONG_PTR));
        bool listed = ::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, size, nullptr) != 0;
        if (!listed && ::GetLastError() != ERROR_MORE_DATA)
            return std::unexpected(windows::last_windows_error("QueryInformationJobObject"));
        if (listed && list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
            std::vector<DWORD> ids;
            for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
                ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
            return ids;
        }
        words.resize(std::max<std::size_t>(words.size() * 2, list->NumberOfAssignedProcesses + std::size_t{8}));
    }
}

// The processes left in a job once its first one has ended, opened so that their ends can be
// waited for. Each stays open until this is dropped, so that its id cannot pass to another
// process while a later listing of the job is compared with this one.
class RemainingProcesses {
public:
    // Opens the processes that `job` lists.
    std::expected<void, SystemError> open(HANDLE job)
    {
        auto ids = job_process_ids(job);
        if (!ids)
            return std::unexpected(ids.error());
        for (DWORD id : *ids) {
            // A process that is gone already, or that this program may not open, is nothing to
            // wait for; closing the job ends the latter.
            // Wine checks job membership only with the full query right, which Windows may
            // refuse where it grants the limited one.
            WindowsHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id));
            if (!process)
                process.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
            if (!process) {
                ended_.push_back(id);
                continue;
            }
            // The id may have passed to a process outside the job when the listed one ended. When
            // that cannot be told, the process counts as the listed one.
            BOOL in_job = TRUE;
            if (!::IsProcessInJob(process.get(), job, &in_job))
                in_job = TRUE;
            if (in_job && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT)
                running_.push_back(process.get());
            else
                ended_.push_back(id);
            opened_.push_back(std::move(process));
        }
        return {};
    }

    [[nodiscard]] const std::vector<HANDLE>& running() const { return running_; }

    // Whether `ids`, a later listing of the job, holds only processes that had ended here: none
    // that was started meanwhile by a process before it ended.
    [[nodiscard]] bool only_ended(const std::vector<DWORD>& ids) const
    {
        return std::ranges::all_of(ids, [&](DWORD id) { return std::ranges::find(ended_, id) != ended_.end(); });
    }

private:
    std::vector<WindowsHandle> opened_;
    std::vector<HANDLE> running_;  // of opened_
    std::vector<DWORD> ended_;
};

}  // namespace

void collect_left_behind() { }

std::size_t longest_argument()
{
    // A command line holds at most 32,767 UTF-16 units, and no UTF-8 text of more than three bytes
    // a unit fits in fewer.
    return 3 * 32767;
}

bool looks_like_option(std::string_view argument)
{
    return argument.starts_with('-') || argument.starts_with('/');
}

std::expected<ChildProcess, SpawnError> ChildProcess::spawn(const std::vector<std::string>& argv, Output output)
{
    // What CreateProcessW would make of these, had it been given them.
    if (argv.empty())
        return std::unexpected(SpawnError{SpawnFailure::not_found, system_error("CreateProcessW", ENOENT)});
    // An argument cannot hold a NUL character; passing it cut short would run something else.
    for (const auto& arg : argv)
        if (arg.find('\0') != std::string::npos)
            return std::unexpected(SpawnError{SpawnFailure::other, system_error("CreateProcessW", EINVAL)});
    if (is_batch_file(argv.front()))
        return std::unexpected(SpawnError{
            SpawnFailure::other,
            SystemError{EINVAL, "a batch file (.bat or .cmd) cannot be started safely as the player", "spawn"}});

    std::wstring command_line;
    for (const auto& arg : argv)
        append_quoted(command_line, windows::to_wide(arg));

    // Copies for the child, closed when the start is over.
    WindowsHandle input = inheritable_standard(STD_INPUT_HANDLE);
    WindowsHandle out;
    WindowsHandle error;
    if (output == Output::discard) {
        auto device = inheritable_null_device();
        if (!device)
            return std::unexpected(SpawnError{SpawnFailure::other, device.error()});
        out = std::move(*device);
    } else {
        out = inheritable_standard(STD_OUTPUT_HANDLE);
        error = inheritable_standard(STD_ERROR_HANDLE);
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
    // ".exe" added to a name without an extension). The child starts suspended, so that it is
    // in its job before it can start anything of its own.
    PROCESS_INFORMATION info{};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, inherited_count > 0, flags, nullptr,
                                    nullptr, &startup.StartupInfo, &info);
    DWORD failure = started ? ERROR_SUCCESS : ::GetLastError();
    if (have_list)
        ::DeleteProcThreadAttributeList(attributes);
    if (!started) {
        bool missing = failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND;
        return std::unexpected(SpawnError{missing ? SpawnFailure::not_found : SpawnFailure::other,
                                          windows::windows_error("CreateProcessW", failure)});
    }
    WindowsHandle process(info.hProcess);
    WindowsHandle thread(info.hThread);

    // A job of its own for the child and everything it starts, which ends them all when it is
    // closed, however this program ends. Without one (the system refused it, or this program's
    // own job allows no job inside it) the child still runs, as a process on its own.
    WindowsHandle job = create_kill_on_close_job();
    if (job && !::AssignProcessToJobObject(job.get(), process.get()))
        job.reset();
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        SystemError resume_error = windows::last_windows_error("ResumeThread");
        ::TerminateProcess(process.get(), 1);
        return std::unexpected(SpawnError{SpawnFailure::other, std::move(resume_error)});
    }
    return ChildProcess(static_cast<int>(info.dwProcessId), std::move(process), std::move(job));
}

void ChildProcess::end() noexcept
{
    state_ = State::ended;
    process_.reset();
    job_.reset();
}

std::expected<bool, SystemError> ChildProcess::has_exited()
{
    if (state_ == State::ended)
        return true;
    DWORD state = ::WaitForSingleObject(process_.get(), 0);
    if (state == WAIT_TIMEOUT)
        return false;
    std::optional<SystemError> error;
    if (state != WAIT_OBJECT_0) {
        error = windows::last_windows_error("WaitForSingleObject");
    } else if (job_) {
        // The child has ended; what it started may still run in its job.
        auto active = active_processes(job_.get());
        if (active && *active > 0)
            return false;
        if (!active)
            error = active.error();
    }
    // Ended now, or no longer ours to check: never touch this process again (closing the job
    // ends whatever may be left in it).
    end();
    if (error)
        return std::unexpected(std::move(*error));
    return true;
}

std::expected<void, SystemError> ChildProcess::terminate(Deadline deadline)
{
    deadline_ = deadline;
    if (state_ == State::running)
        state_ = State::terminating;
    // Windows has no polite request to end a console program, only forced termination.
    return end_tree();
}

std::expected<void, SystemError> ChildProcess::kill()
{
    if (state_ == State::ended)
        return {};
    state_ = State::killed;
    return end_tree();
}

std::expected<void, SystemError> ChildProcess::end_tree()
{
    if (state_ == State::ended)
        return {};
    if (job_) {
        if (::TerminateJobObject(job_.get(), 1))
            return {};
        SystemError error = windows::last_windows_error("TerminateJobObject");
        ::TerminateProcess(process_.get(), 1);  // the child itself at least
        return std::unexpected(std::move(error));
    }
    if (::TerminateProcess(process_.get(), 1))
        return {};
    SystemError error = windows::last_windows_error("TerminateProcess");
    // A process that has already ended refuses termination; that is no failure.
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0)
        return {};
    return std::unexpected(std::move(error));
}

std::expected<WaitResult, SystemError> ChildProcess::wait_until(Deadline deadline, const ExitSignals* interrupt)
{
    for (;;) {
        auto ended = has_exited();
        if (!ended)
            return std::unexpected(ended.error());
        if (*ended)
            return WaitResult::exited;

        // While the child runs, its end is what to wait for; after it, the ends of the processes
        // it left in its job. Each end wakes the wait, which then looks again.
        std::vector<HANDLE> watched;
        RemainingProcesses remaining;
        if (!job_ || ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            watched.push_back(process_.get());
        } else {
            if (auto opened = remaining.open(job_.get()); !opened)
                return std::unexpected(opened.error());
            if (remaining.running().empty()) {
                // None of them runs any more, unless one started another before it ended.
                auto ids = job_process_ids(job_.get());
                if (!ids)
                    return std::unexpected(ids.error());
                if (!remaining.only_ended(*ids))
                    continue;
                // What is left (processes this program may not wait for) ends with the job.
                end();
                return WaitResult::exited;
            }
            // One wait takes a limited number of objects; the end of any of them is progress.
            std::size_t room = MAXIMUM_WAIT_OBJECTS - 1;
            watched.assign(remaining.running().begin(),
                           remaining.running().begin() +
                               static_cast<std::ptrdiff_t>(std::min(room, remaining.running().size())));
        }
        if (interrupt)
            watched.push_back(interrupt->native_handle());
        auto count = static_cast<DWORD>(watched.size());
        DWORD woken = ::WaitForMultipleObjects(count, watched.data(), FALSE, milliseconds_until(deadline));
        if (woken == WAIT_FAILED)
            return std::unexpected(windows::last_windows_error("WaitForMultipleObjects"));
        if (interrupt && woken == WAIT_OBJECT_0 + count - 1)
            return WaitResult::interrupted;
        if (woken == WAIT_TIMEOUT && std::chrono::steady_clock::now() >= deadline)
            return WaitResult::timed_out;
    }
}

std::expected<void, SystemError> ChildProcess::wait()
{
    auto waited = wait_until(Deadline::max(), nullptr);
    if (!waited)
        return std::unexpected(waited.error());
    return {};
}

}  // namespace kavuno::platform
