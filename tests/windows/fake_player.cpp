// A stand-in media player for the Windows tests. It appends lines to the file named by
// KAVUNO_FAKE_PLAYER_LOG (UTF-8, tab-separated):
//   helper <pid>                                   a process it started, logged before its start
//   start <pid> <LANG or "(unset)"> <arg>...      the arguments after the program's own name
// sets the event named by KAVUNO_FAKE_PLAYER_STARTED, if there is one, once the lines are written,
// then writes a little to its standard output and error (which the program should discard), and
// then does what its last argument (the stream address) asks:
//   ...#exit           ends at once
//   ...#spawn-helper   starts a helper process that waits until it is terminated, and waits too
//   ...#daemon         starts such a helper and ends at once, leaving it running
//   anything else      waits until it is terminated
// A helper is this program again with the single argument "#helper"; it logs nothing.
#include <cstdio>
#include <string>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

namespace {

std::string utf8(const wchar_t* text)
{
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string narrow(static_cast<std::size_t>(length - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::wstring variable(const wchar_t* name, bool& set)
{
    wchar_t value[4096];
    DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
    set = length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    return length < 4096 ? std::wstring(value, length) : std::wstring();
}

// Starts this program again as a helper; its process id, or 0 when it could not be started.
DWORD start_helper()
{
    wchar_t self[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return 0;
    std::wstring command_line = L"\"" + std::wstring(self, length) + L"\" #helper";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return 0;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return info.dwProcessId;
}

}  // namespace

int main()
{
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (args == nullptr)
        return 1;
    std::wstring address = count > 1 ? args[count - 1] : L"";
    if (count == 2 && address == L"#helper") {
        ::Sleep(INFINITE);  // Ended only by termination from outside.
        return 0;
    }

    std::string line;
    if (address.ends_with(L"#spawn-helper") || address.ends_with(L"#daemon")) {
        DWORD helper = start_helper();
        if (helper == 0)
            return 1;
        line += "helper\t" + std::to_string(helper) + "\n";
    }
    bool lang_set = false;
    std::wstring lang = variable(L"LANG", lang_set);
    line += "start\t" + std::to_string(::GetCurrentProcessId()) + "\t" + (lang_set ? utf8(lang.c_str()) : "(unset)");
    for (int i = 1; i < count; ++i)
        line += "\t" + utf8(args[i]);
    line += "\n";

    bool log_set = false;
    std::wstring log = variable(L"KAVUNO_FAKE_PLAYER_LOG", log_set);
    if (log_set) {
        HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(file);
        }
    }
    bool event_set = false;
    std::wstring event_name = variable(L"KAVUNO_FAKE_PLAYER_STARTED", event_set);
    if (event_set) {
        if (HANDLE started = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str())) {
            ::SetEvent(started);
            ::CloseHandle(started);
        }
    }
    std::fputs("fake player output\n", stdout);
    std::fputs("fake player error\n", stderr);
    std::fflush(stdout);
    std::fflush(stderr);

    if (address.ends_with(L"#exit") || address.ends_with(L"#daemon"))
        return 0;
    ::Sleep(INFINITE);  // Ended only by termination from outside.
    return 0;
}
