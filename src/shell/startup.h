#pragma once
// The start both programs share, the launcher and kavuno-stations: the program directory, the
// settings file beside it, and the language of their messages. Its messages are printed before
// any catalog is loaded, so they are English.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "i18n/messages.h"
#include "settings/settings.h"

namespace kavuno::shell {

/// Where a start-up step prints a line: the launcher's status line or a plain line.
using Print = std::function<void(const std::string&)>;

/// The directory of the program's executable, absolute. When it cannot be found, prints why and
/// how to go on, and ends the program with status 1: without it no settings or catalogs are found.
[[nodiscard]] std::filesystem::path program_directory_or_end(const Print& print);

/// The defaults with the settings file beside the program laid over them; a file that cannot be
/// read is printed as an error and leaves the defaults.
[[nodiscard]] settings::Settings load_settings(const std::filesystem::path& program_directory, const Print& print);

/// Sets the language: a non-empty `language` (the setting) becomes LANG, for the catalogs and for
/// every program started later; the locale is set from it (`warn` gets the warning when the system
/// lacks it); and the catalogs of the languages the environment asks for are loaded from the
/// program directory, their control characters made visible.
[[nodiscard]] i18n::Translator set_up_language(const std::filesystem::path& program_directory,
                                               const std::string& language, const Print& warn);

}  // namespace kavuno::shell
