#include "settings/settings.h"

namespace kavuno::settings {

Settings defaults(const std::filesystem::path& program_directory)
{
    Settings settings;
    settings.directory = program_directory / "streams";
    return settings;
}

}  // namespace kavuno::settings
