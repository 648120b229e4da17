// The settings reader: the INI parser on any bytes, each key's value as the program takes it, and
// the per-key read over the defaults, in UTF-8 and in a codeset where every byte is valid.

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "settings/ini.h"
#include "settings/settings.h"
#include "text/text.h"

namespace {

using kavuno::fuzz::check;
namespace settings = kavuno::settings;

// The order matters: check_read stops at the first key that fails and expects the reader to name
// that same one. "debug" comes last and is the key that falls through to the boolean branch there.
constexpr std::array<std::string_view, 6> keys{"player",    "player_options", "autoplay",
                                               "directory", "language",       "debug"};

// Why a value cannot be read, from the start of the reader's description.
enum class Fault { lone_percent, unfinished, missing, loop, too_deep, too_long, nul, unknown };

// Matches on the opening words alone, since descriptions may go on to name a key or a number. A
// description with none of these openings gives Fault::unknown, which PlainResolver never returns,
// so rewording a message in the reader makes check_references fail until this table follows.
Fault fault_of(std::string_view description)
{
    constexpr std::pair<std::string_view, Fault> starts[] = {
        {"a lone '%'", Fault::lone_percent},
        {"an unfinished reference", Fault::unfinished},
        {"reference to the missing key", Fault::missing},
        {"references loop", Fault::loop},
        {"references nested deeper", Fault::too_deep},
        {"references make the value longer", Fault::too_long},
        {"a NUL byte", Fault::nul},
    };
    for (const auto& [start, fault] : starts)
        if (description.starts_with(start))
            return fault;
    return Fault::unknown;
}

// The reference rule read plainly: every reference resolved afresh, the chain of keys being
// resolved kept to find loops and depth. It gives up (none) where that grows too costly.
class PlainResolver {
public:
    // `defaults` may be null, which means no fallback section. It and `key_case` are borrowed and
    // must outlive the resolver.
    PlainResolver(settings::IniSection section, const settings::IniSection* defaults, settings::KeyCase& key_case)
        : section_(section)
        , defaults_(defaults)
        , key_case_(key_case)
    {
    }

    // The section's own entry wins over the one in the defaults; null when neither has the key.
    // `key` must already be in small letters, as stored keys are.
    const std::string_view* lookup(const std::string& key) const
    {
        if (const std::string_view* value = settings::find_value(section_, key))
            return value;
        return defaults_ != nullptr ? settings::find_value(*defaults_, key) : nullptr;
    }

    // The outer optional is empty when the work was given up, which says nothing about the value;
    // the inner one holds the text or the fault. `key` must be one that lookup() finds. A fault
    // leaves chain_ as it stood, so a resolver serves one top-level key and is then dropped.
    std::optional<std::expected<std::string, Fault>> resolve(const std::string& key)
    {
        // Counts calls over the whole resolution, not depth: keys that each name the next one
        // twice double the work at every level (1 + 2 + 4 + ...) while the chain stays short.
        if (++calls_ > 20000)
            return std::nullopt;
        // Tested before the depth, so a loop that closes right at the bound still counts as a
        // loop. With a = %(a)s the second call finds "a" in the chain.
        if (std::ranges::find(chain_, key) != chain_.end())
            return std::unexpected(Fault::loop);
        // The chain's size here is the number of references followed so far, 0 for the top key.
        // Exactly max_reference_depth of them are allowed; one more is too deep.
        if (chain_.size() > settings::max_reference_depth)
            return std::unexpected(Fault::too_deep);
        chain_.push_back(key);
        const std::string_view raw = *lookup(key);
        // Looked for in the whole raw value before any reference is read, so a value with both a
        // NUL and a lone '%' fails for the NUL.
        if (raw.find('\0') != std::string_view::npos)
            return std::unexpected(Fault::nul);
        std::string value;
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '%') {
                value += raw[i++];
                continue;
            }
            // compare() clamps at the end of the value, so a final '%' matches neither this nor
            // "%(" and is a lone percent. "%%(a)s" gives the literal text "%(a)s", as both signs
            // are skipped together.
            if (raw.compare(i, 2, "%%") == 0) {
                value += '%';
                i += 2;
                continue;
            }
            if (raw.compare(i, 2, "%(") != 0)
                return std::unexpected(Fault::lone_percent);
            auto close = raw.find(')', i + 2);
            // Refuses "%(a" with no bracket, "%()s" with no name and "%(a)" with no 's'. The first
            // ')' ends the name, so a name cannot hold one.
            if (close == std::string::npos || close == i + 2 || raw.compare(close, 2, ")s") != 0)
                return std::unexpected(Fault::unfinished);
            std::string name;
            key_case_.lower(raw.substr(i + 2, close - i - 2), name);
            // Tested before the recursion, which dereferences the lookup; a missing key named at
            // the depth bound is therefore missing, not too deep.
            if (lookup(name) == nullptr)
                return std::unexpected(Fault::missing);
            auto inner = resolve(name);
            if (!inner || !*inner)
                return inner;
            value += **inner;
            // Gives up instead of reporting Fault::too_long, so check_references skips such a
            // value.
            if (value.size() > (std::size_t{1} << 20))
                return std::nullopt;
            i = close + 2;
        }
        // Taken off once resolved, so "%(a)s%(a)s" is two uses of one key and not a loop.
        chain_.pop_back();
        return value;
    }

private:
    settings::IniSection section_;
    const settings::IniSection* defaults_;
    settings::KeyCase& key_case_;
    std::vector<std::string> chain_;
    std::size_t calls_ = 0;
};

// The value of each key of `section` as get() gives it, against the plain reading.
void check_references(const settings::IniDocument& document, std::string_view name, const settings::IniSection& section,
                      settings::KeyCase& key_case)
{
    // Stays null for DEFAULT itself, which has no section to fall back on.
    const settings::IniSection* defaults = nullptr;
    if (name != "DEFAULT")
        defaults = document.section("DEFAULT");
    std::size_t checked = 0;
    for (const auto& entry : section) {
        // At most 16 keys a section are compared, to bound the cost of one input.
        if (++checked > 16)
            break;
        // A fresh resolver for each key, because the chain and the call count belong to one
        // resolution.
        PlainResolver plain(section, defaults, key_case);
        auto expected = plain.resolve(std::string(entry.key));
        if (!expected)
            continue;
        auto got = document.get(name, entry.key);
        check(got.has_value() == expected->has_value(), "a value resolves exactly when the plain reading does");
        if (got && *expected)
            check(*got == **expected, "a resolved value is the plain reading's");
        if (!got && !*expected)
            check(fault_of(got.error()) == expected->error(),
                  "an unreadable value fails for the plain reading's reason");
    }
}

void check_document(const settings::IniDocument& document, settings::KeyCase& key_case)
{
    std::string small;
    for (const auto& [name, section] : document.sections()) {
        check(!name.empty(), "a section has a name");
        for (std::size_t i = 0; i < section.size(); ++i) {
            const auto& entry = section[i];
            check(!entry.key.empty(), "a key has a name");
            key_case.lower(entry.key, small);
            check(small == entry.key, "keys are kept in small letters");
            check(kavuno::text::trim(entry.key) == entry.key && kavuno::text::trim(entry.value) == entry.value,
                  "keys and values have no white space at their ends");
            // Strictly less, so this one test rules out both disorder and duplicates.
            check(i == 0 || section[i - 1].key < entry.key, "a section's keys are sorted, each once");
        }
    }
}

// What read_settings must give: each key in turn from the document, until one fails.
void check_read(std::string_view text, const settings::IniDocument& document, const std::string& encoding)
{
    const std::filesystem::path program = "/program";
    auto loaded = settings::read_settings(std::string(text), program, encoding);
    settings::Settings expected = settings::defaults(program);
    bool failed = false;
    for (auto key : keys) {
        // Two layers again: no outer value means the key could not be read, an empty inner one
        // that it is not set and keeps its default.
        auto value = document.get(settings::section_name, key);
        if (!value) {
            check(loaded.error == "key '" + std::string(key) + "': " + value.error(), "a failing key is named");
            failed = true;
            break;
        }
        if (!*value)
            continue;
        std::string& given = **value;
        if (key == "player")
            expected.player = given;
        else if (key == "player_options")
            expected.player_options = given;
        else if (key == "autoplay")
            expected.autoplay = given;
        else if (key == "directory")
            expected.directory = given.empty() ? std::string(".") : given;
        else if (key == "language")
            expected.language = given;
        else if (auto flag = settings::parse_boolean(given))
            expected.debug = *flag;
        else {
            // Just the start is compared, as the rest of the message is the reader's own wording.
            // expected.debug keeps its default.
            check(loaded.error && loaded.error->starts_with("key 'debug': "), "a bad boolean is named");
            failed = true;
            break;
        }
    }
    check(failed || !loaded.error, "no error without a failing key");
    const auto& got = loaded.settings;
    // Also run after a failure: the loop has then filled in the keys before the failing one and
    // left the others at their defaults.
    check(got.player == expected.player && got.player_options == expected.player_options &&
              got.autoplay == expected.autoplay && got.directory == expected.directory &&
              got.language == expected.language && got.debug == expected.debug,
          "the keys before a failure keep their file values, the rest their defaults");
}

// Two halves of the input, compared ignoring letter case, compare as their small letters do: the
// order the reader sorts keys in is the order it looks them up in. (Only text that decodes has a
// small-letter form that keeps the order.)
void check_key_order(std::string_view text, const std::string& encoding)
{
    settings::KeyCase key_case(encoding);
    const std::string_view a = text.substr(0, text.size() / 2);
    // The second half takes the odd byte: 5 bytes split into 2 and 3. The cut may fall inside a
    // UTF-8 character, in which case the halves do not decode and the check below returns.
    const std::string_view b = text.substr(text.size() / 2);
    kavuno::platform::TextChecker checker(encoding);
    if (!checker.valid(a) || !checker.valid(b))
        return;
    std::string small_a;
    std::string small_b;
    key_case.lower(a, small_a);
    key_case.lower(b, small_b);
    const int order = key_case.compare(a, b);
    const int expected = small_a.compare(small_b);
    // Compares signs, since the size of a nonzero result carries no meaning.
    check((order < 0) == (expected < 0) && (order == 0) == (expected == 0), "keys compare as their small letters do");
    std::string twice;
    key_case.lower(small_a, twice);
    check(twice == small_a, "small letters stay small");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = kavuno::fuzz::as_text(data, size);
    for (const std::string encoding : {"UTF-8", "ISO-8859-1"}) {
        check_key_order(text, encoding);
        auto document = settings::IniDocument::parse(std::string(text), encoding);
        if (!document) {
            const auto& error = document.error();
            check(error.line >= 1 && error.description.starts_with("line " + std::to_string(error.line) + ": "),
                  "a fault names its line");
            // The same bytes must fail the same way through read_settings, with the parser's
            // description unchanged and no key named in front.
            auto loaded = settings::read_settings(std::string(text), "/program", encoding);
            check(loaded.error == error.description, "a fault in the structure is reported as it is");
            check(loaded.settings.player == "mpv" && loaded.settings.directory == "/program/streams" &&
                      !loaded.settings.debug,
                  "a fault in the structure leaves every default");
            continue;
        }
        settings::KeyCase key_case(encoding);
        // Comes before the reference checks, whose lookups count on keys being in small letters.
        check_document(*document, key_case);
        for (const auto& [name, section] : document->sections())
            check_references(*document, name, section, key_case);
        check_read(text, *document, encoding);
    }
    return 0;
}
