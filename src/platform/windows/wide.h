#pragma once
// The Windows boundary: UTF-16 for the system, UTF-8 for the program, and the system's errors.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace kavuno::platform::windows {

/// `text` (UTF-8) as UTF-16; a malformed sequence becomes U+FFFD.
[[nodiscard]] std::wstring to_wide(std::string_view text);

/// `text` (UTF-16) as UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string to_utf8(std::wstring_view text);

/// to_wide and to_utf8 converting at most `piece` units (at least 4) at a time, as they do for
/// texts too long for one system call; the result is the same.
[[nodiscard]] std::wstring to_wide(std::string_view text, std::size_t piece);
[[nodiscard]] std::string to_utf8(std::wstring_view text, std::size_t piece);

/// A Win32 error code (GetLastError) of `call` (a string literal) as a failure: `code` holds the
/// nearest errno value, so that callers can test for ENOENT and the like, and `description` the
/// system's own text.
[[nodiscard]] SystemError windows_error(std::string_view call, unsigned long code);

/// windows_error(call, GetLastError()).
[[nodiscard]] SystemError last_windows_error(std::string_view call);

}  // namespace kavuno::platform::windows
