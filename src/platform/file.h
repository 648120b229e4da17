#pragma once
// Opening a file by its path text.

#include <cstdio>
#include <string>

namespace kavuno::platform {

/// Opens the file at `path` (a path text in the program's encoding, UTF-8 on Windows) with the
/// fopen `mode`. Returns null with errno set (ENOENT when there is no such file) on failure.
[[nodiscard]] std::FILE* open_file(const std::string& path, const char* mode);

}  // namespace kavuno::platform
