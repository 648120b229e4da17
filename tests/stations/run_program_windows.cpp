/*
 * Runs a program with NUL as its input and one pipe for both outputs. The command line and the
 * environment block are built first, then the child is started with the inherited handles. A
 * second thread drains the pipe while this one waits for the process, at most run_deadline; the
 * thread is joined before its text is used and stripped of carriage returns.
 */
#include "run_program.h"

#include <windows.h>

#include <map>
#include <thread>

namespace kavuno::stations_test {

namespace {

// Going through char8_t makes the path read the text as UTF-8 and not in the active code page.
std::wstring wide(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

// One argument quoted for the C runtime's command-line parser.
void append_quoted(std::wstring& line, const std::wstring& argument)
{
    if (!line.empty())
        line += L' ';
    line += L'"';
    // Backslashes are special to the parser only before a quote, so they are held back until the
    // next character is known.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3: two that stand for the backslash and
        // one that escapes the quote.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Doubled, so that an argument ending in a backslash does not escape the closing quote.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env)
{
    std::wstring line;
    append_quoted(line, program.wstring());
    for (const auto& arg : args)
        append_quoted(line, wide(arg));

    // The environment block: this process's, with the changes, sorted as Windows wants it.
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            std::wstring text(entry);
            // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose
            // names begin with an equals sign.
            auto equals = text.find(L'=', 1);
            if (equals != std::wstring::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& change : env) {
        std::wstring text = wide(change);
        auto equals = text.find(L'=');
        if (equals == std::wstring::npos)
            variables.erase(text);
        else
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    std::wstring block;
    for (const auto& [name, value] : variables)
        block += name + L"=" + value + L'\0';
    // Each entry ends with a zero; this further one ends the block.
    block += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr;
    ::CreatePipe(&out_read, &out_write, &inherit, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    PROCESS_INFORMATION info{};
    BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                    block.data(), cwd.wstring().c_str(), &startup, &info);
    ::CloseHandle(out_write);
    ::CloseHandle(null);
    RunResult run;
    // A program that cannot be started leaves the status at -1 and the output empty.
    if (!started) {
        ::CloseHandle(out_read);
        return run;
    }
    ::CloseHandle(info.hThread);
    std::string raw;
    // Reading has to go on during the wait, or a child that fills the pipe would block and look
    // hung. ReadFile ends once the last write handle is closed, which is why this process closed
    // its own above.
    std::thread reader([&] {
        char chunk[4096];
        DWORD got = 0;
        while (::ReadFile(out_read, chunk, sizeof chunk, &got, nullptr) && got > 0)
            raw.append(chunk, got);
    });
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(run_deadline).count();
    if (::WaitForSingleObject(info.hProcess, static_cast<DWORD>(limit)) != WAIT_OBJECT_0)
        ::TerminateProcess(info.hProcess, static_cast<UINT>(-1));  // hung
    reader.join();
    ::CloseHandle(out_read);
    DWORD status = 0;
    ::GetExitCodeProcess(info.hProcess, &status);
    ::CloseHandle(info.hProcess);
    // The code given to TerminateProcess comes back here as -1, the status of a hung run.
    run.status = static_cast<int>(status);
    for (char c : raw)
        if (c != '\r')
            run.out += c;
    return run;
}

}  // namespace kavuno::stations_test
