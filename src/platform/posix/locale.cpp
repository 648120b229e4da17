#include "platform/locale.h"

#include <clocale>
#include <cstdlib>

namespace kavuno::platform {

bool set_locale(const std::string& name)
{
    // setlocale changes nothing when it fails, so the locale stays as it was.
    return std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

bool set_environment_variable(const std::string& name, const std::string& value)
{
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::optional<std::string> environment_variable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

}  // namespace kavuno::platform
