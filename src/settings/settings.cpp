#include "settings/settings.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/file.h"
#include "platform/program.h"
#include "platform/system_error.h"
#include "platform/text_encoding.h"
#include "settings/ini.h"

namespace kavuno::settings {

namespace {

// A settings file holds a few short lines. Anything larger than this is something else put there
// by mistake, and is not loaded into memory.
constexpr std::size_t max_file_size = std::size_t{64} << 20;

// The keys in the order they are taken: when one fails, the ones after it are not looked at.
constexpr std::array<std::string_view, 6> keys{"player",    "player_options", "autoplay",
                                               "directory", "language",       "debug"};

// Puts the value of `key` into its field; the error text when the value does not fit the field.
std::optional<std::string> apply(Settings& settings, std::string_view key, std::string value)
{
    if (key == "player") {
        settings.player = std::move(value);
    } else if (key == "player_options") {
        settings.player_options = std::move(value);
    } else if (key == "autoplay") {
        settings.autoplay = std::move(value);
    } else if (key == "directory") {
        // As a path, an empty text is the current directory.
        settings.directory = platform::path_from_text(value.empty() ? std::string_view(".") : std::string_view(value));
    } else if (key == "language") {
        settings.language = std::move(value);
    } else if (key == "debug") {
        auto flag = parse_boolean(value);
        if (!flag)
            return in_quotes(value) + " is not a boolean (1, yes, true, on or 0, no, false, off)";
        settings.debug = *flag;
    }
    return std::nullopt;
}

}  // namespace

Settings defaults(const std::filesystem::path& program_directory)
{
    Settings settings;
    settings.directory = program_directory / "streams";
    return settings;
}

Loaded read_settings(std::string text, const std::filesystem::path& program_directory, const std::string& encoding)
{
    Loaded loaded{defaults(program_directory), std::nullopt};
    auto document = IniDocument::parse(std::move(text), encoding);
    if (!document) {
        // Descriptions quote the file's own text.
        loaded.error = platform::to_internal_text(document.error().description, encoding);
        return loaded;
    }
    for (std::string_view key : keys) {
        auto value = document->get(section_name, key);
        std::optional<std::string> failure;
        if (!value)
            failure = platform::to_internal_text(value.error(), encoding);
        else if (*value)
            failure = apply(loaded.settings, key, platform::to_internal_text(**value, encoding));
        if (failure) {
            loaded.error = "key " + in_quotes(key) + ": " + *failure;
            break;
        }
    }
    return loaded;
}

Loaded load_settings_file(const std::filesystem::path& file, const std::filesystem::path& program_directory,
                          const std::string& encoding)
{
    // Only a regular file is opened: a directory opens but cannot be read, and a pipe or device
    // could block start-up or never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return {defaults(program_directory), std::nullopt};
    auto opened = platform::open_file(platform::path_to_text(file));
    if (!opened)
        return {defaults(program_directory), std::nullopt};
    auto text = platform::read_file(*opened, max_file_size);
    if (!text) {
        if (text.error().kind == platform::Failure::limit)
            return {defaults(program_directory), platform::path_to_text(file.filename()) + " is larger than 64 MiB"};
        return {defaults(program_directory),
                "cannot read " + platform::path_to_text(file.filename()) + ": " + text.error().description};
    }
    return read_settings(std::move(*text), program_directory, encoding);
}

}  // namespace kavuno::settings
