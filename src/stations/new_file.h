#pragma once
// Writing a new file whole or not at all, never over an existing one.

#include <optional>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace kavuno::stations {

/// Writes `content` as the new file `name` in `directory` (path texts in the program's
/// encoding): first into a hidden temporary file of that directory, which is flushed to the
/// disk and then given the name, unless an entry of that name exists. The file appears whole or
/// not at all; on a failure nothing is left behind. Fails with EEXIST when `name` is taken (that
/// entry is not touched), and otherwise with the system's reason.
[[nodiscard]] std::optional<platform::SystemError> create_new_file(const std::string& directory,
                                                                   const std::string& name, std::string_view content);

}  // namespace kavuno::stations
