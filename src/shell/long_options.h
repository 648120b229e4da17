#pragma once
// The rule both programs' command lines share for long options: a long option may be shortened to
// any prefix that names only one of the options the program takes at that point.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavuno::shell {

/// The index among `long_names` (written without "--") of the option that `name` names: its own
/// name, or a prefix of only one. None when it names none. Fails with the message of the usage
/// error when it is a prefix of several ("ambiguous option: --NAME could match --a, --b").
[[nodiscard]] std::expected<std::optional<std::size_t>, std::string>
match_long_option(std::span<const std::string_view> long_names, std::string_view name);

}  // namespace kavuno::shell
