#pragma once
// The process locale and the environment variables that name languages.

#include <optional>
#include <string>

namespace kavuno::platform {

/// Sets the locale of all categories to `name`, or to the environment's default when `name` is
/// empty. Returns false, leaving the locale as it was, when the system does not have that locale.
[[nodiscard]] bool set_locale(const std::string& name);

/// Sets the environment variable `name` to `value` for this process and every program it starts
/// afterwards. Returns false when the system refuses (an invalid name, no memory).
bool set_environment_variable(const std::string& name, const std::string& value);

/// The value of the environment variable `name`, or none when it is not set.
[[nodiscard]] std::optional<std::string> environment_variable(const std::string& name);

}  // namespace kavuno::platform
