#include "settings/settings.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/file.h"
#include "platform/system.h"
#include "platform/system_error.h"
#include "settings/ini.h"

namespace kavuno::settings {

namespace {

// A settings file holds a few short lines. Anything larger than this is something else put there
// by mistake, and is not loaded into memory.
constexpr std::size_t max_file_size = std::size_t{64} << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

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
    std::unique_ptr<std::FILE, FileCloser> stream(platform::open_file(file.string(), "rb"));
    if (!stream)
        return {defaults(program_directory), std::nullopt};

    const std::string too_large = file.filename().string() + " is larger than 64 MiB";
    auto size = std::filesystem::file_size(file, error);
    if (!error && size > max_file_size)
        return {defaults(program_directory), too_large};
    std::string text;
    if (!error)
        text.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, stream.get());
        text.append(chunk, got);
        if (text.size() > max_file_size)  // it grew while being read
            return {defaults(program_directory), too_large};
        if (got < sizeof chunk) {
            if (std::ferror(stream.get()))
                return {defaults(program_directory),
                        "cannot read " + file.filename().string() + ": " +
                            platform::system_error("fread", errno).description};
            break;
        }
    }
    return read_settings(std::move(text), program_directory, encoding);
}

}  // namespace kavuno::settings
