#include "platform/program.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "platform/console.h"
#include "platform/handle.h"
#include "platform/windows/wide.h"

namespace kavuno::platform {

namespace {

// The path the file `name` finally leads to, with symbolic links and junctions resolved; none when
// the system cannot tell.
std::optional<std::wstring> final_path(const std::wstring& name)
{
    WindowsHandle file(::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        return std::nullopt;
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length = ::GetFinalPathNameByHandleW(file.get(), path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0 || length < path.size())
            break;
        path.resize(length);  // too small: `length` is the size needed, terminator included
    }
    file.reset();
    if (length == 0)
        return std::nullopt;
    path.resize(length);
    // The answer comes in the long form, \\?\C:\... or \\?\UNC\server\share\...; the usual
    // form is shorter and is what messages should show.
    constexpr std::wstring_view unc_prefix = L"\\\\?\\UNC\\";
    constexpr std::wstring_view long_prefix = L"\\\\?\\";
    if (path.starts_with(unc_prefix))
        return L"\\\\" + path.substr(unc_prefix.size());
    if (path.starts_with(long_prefix) && path.size() >= long_prefix.size() + 2 && path[long_prefix.size() + 1] == L':')
        return path.substr(long_prefix.size());
    return path;
}

}  // namespace

std::expected<std::filesystem::path, SystemError> executable_directory()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return std::unexpected(windows::last_windows_error("GetModuleFileNameW"));
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);  // cut short: try a larger buffer
    }
    // Started through a link, the program still belongs to the directory of the file it leads to.
    if (auto resolved = final_path(name))
        name = std::move(*resolved);
    return std::filesystem::path(name).parent_path();
}

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    // argv holds the arguments in the ANSI code page, which cannot express every name; the wide
    // command line can.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(windows::to_utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

std::filesystem::path path_from_text(std::string_view text)
{
    // A narrow text would be read in the ANSI code page.
    return std::filesystem::path(windows::to_wide(text));
}

std::string path_to_text(const std::filesystem::path& path)
{
    // Not path::string(): its narrow encoding is the standard library's choice (the ANSI code
    // page in some), and need not be the one path_from_text reads.
    return windows::to_utf8(path.native());
}

void exit_process(int status)
{
    // The program ends either way; output that cannot be written any more is lost with it.
    static_cast<void>(flush_out());
    std::fflush(stdout);
    std::exit(status);
}

}  // namespace kavuno::platform
