#pragma once
// Opening a file by its path text.

#include <cstddef>
#include <cstdio>
#include <string>

namespace kavuno::platform {

class ExitSignals;

/// Opens the file at `path` (a path text in the program's encoding, UTF-8 on Windows) with the
/// fopen `mode`. Returns null with errno set (ENOENT when there is no such file) on failure.
/// Opening a FIFO for reading waits for its writer; when `interrupt` is given, an exit signal
/// ends that wait (null with EINTR), also one that came just before the open.
[[nodiscard]] std::FILE* open_file(const std::string& path, const char* mode, const ExitSignals* interrupt = nullptr);

/// Reads what is there of `file` (opened by open_file, unbuffered), at most `size` bytes: the count
/// read, 0 at the end, or -1 with errno set. A read that has to wait for data (a FIFO, a device)
/// ends early when `interrupt` is given and an exit signal arrives, also just before the read:
/// -1 with EINTR.
[[nodiscard]] std::ptrdiff_t read_some(std::FILE* file, char* buffer, std::size_t size,
                                       const ExitSignals* interrupt = nullptr);

}  // namespace kavuno::platform
