#include "shell/startup.h"

#include <utility>

#include "i18n/languages.h"
#include "platform/console.h"
#include "platform/locale.h"
#include "platform/program.h"
#include "platform/text_encoding.h"
#include "text/text.h"

namespace kavuno::shell {

std::filesystem::path program_directory_or_end(const Print& print)
{
    // The settings and catalogs beside the executable choose what runs: they are never taken
    // from wherever the program happens to be started in.
    auto program_directory = platform::executable_directory();
    if (!program_directory) {
        print("Error: Cannot find the directory of the program (" + program_directory.error().description +
              "). Start it by its full path.");
        platform::exit_process(1);
    }
    return std::move(*program_directory);
}

settings::Settings load_settings(const std::filesystem::path& program_directory, const Print& print)
{
    auto loaded = settings::load_settings_file(program_directory / settings::file_name, program_directory,
                                               platform::default_text_encoding());
    if (loaded.error)
        print("Unexpected error while loading config: " + platform::shown(*loaded.error));
    return std::move(loaded.settings);
}

i18n::Translator set_up_language(const std::filesystem::path& program_directory, const std::string& language,
                                 const Print& warn)
{
    if (!language.empty())
        platform::set_environment_variable("LANG", language);
    if (!platform::set_locale(language))
        warn("Warning: Locale " + platform::shown(language) + " not available, falling back to system default.");
    // The catalogs follow the environment, not the locale: a language the system lacks still
    // selects its catalogs through LANG.
    auto variable = [](const char* name) { return platform::environment_variable(name).value_or(""); };
    const i18n::LanguageVariables variables{variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"),
                                            variable("LANG")};
    // Translations are shown in the encoding of the locale just set, and, like every text from
    // outside the program, with their control characters made visible.
    return i18n::Translator::load(program_directory / "locale", "kavuno", i18n::requested_languages(variables),
                                  platform::internal_text_encoding(),
                                  text::controls_of(platform::output_text_encoding()));
}

}  // namespace kavuno::shell
