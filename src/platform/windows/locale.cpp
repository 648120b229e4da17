#include "platform/locale.h"

#include <clocale>
#include <cstdlib>
#include <windows.h>

#include "platform/windows/wide.h"

namespace kavuno::platform {

bool set_locale(const std::string& name)
{
    // setlocale changes nothing when it fails, so the locale stays as it was.
    return std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

bool set_environment_variable(const std::string& name, const std::string& value)
{
    if (name.empty() || name.find('=') != std::string::npos)
        return false;
    std::wstring wide_name = windows::to_wide(name);
    std::wstring wide_value = windows::to_wide(value);
    // The C library keeps its own copy for getenv; the process block is what children receive.
    std::wstring assignment = wide_name + L"=" + wide_value;
    if (::_wputenv(assignment.c_str()) != 0)
        return false;
    return ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) != 0;
}

std::optional<std::string> environment_variable(const std::string& name)
{
    std::wstring wide_name = windows::to_wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return windows::to_utf8(value);
        }
        value.resize(length);  // the size needed, terminator included
    }
}

}  // namespace kavuno::platform
