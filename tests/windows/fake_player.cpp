// A stand-in media player for the Windows tests. It appends one line to the file named by
// KAVUNO_FAKE_PLAYER_LOG (UTF-8, tab-separated):
//   start <pid> <LANG or "(unset)"> <arg>...      the arguments after the program's own name
// then writes a little to its standard output and error (which the program should discard), and
// then does what its last argument (the stream address) asks:
//   ...#exit         ends at once
//   anything else    waits until it is terminated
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

}  // namespace

int main()
{
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (args == nullptr)
        return 1;
    bool lang_set = false;
    std::wstring lang = variable(L"LANG", lang_set);
    std::string line =
        "start\t" + std::to_string(::GetCurrentProcessId()) + "\t" + (lang_set ? utf8(lang.c_str()) : "(unset)");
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
    std::fputs("fake player output\n", stdout);
    std::fputs("fake player error\n", stderr);
    std::fflush(stdout);
    std::fflush(stderr);

    std::wstring address = count > 1 ? args[count - 1] : L"";
    if (address.ends_with(L"#exit"))
        return 0;
    ::Sleep(INFINITE);  // Ended only by termination from outside.
    return 0;
}
