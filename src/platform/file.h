#pragma once
// Files opened by their path text and read whole or a piece at a time, and new files written
// whole.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/handle.h"
#include "platform/system_error.h"

namespace kavuno::platform {

class ExitSignals;

/// A file open for reading (unbuffered), as open_file gives it; closed when dropped.
class File {
public:
    explicit File(Descriptor descriptor) noexcept
        : descriptor_(std::move(descriptor))
    {
    }

    /// The file's size when it is a regular file; none for a pipe or a device, or when the
    /// system cannot tell.
    [[nodiscard]] std::optional<std::uint64_t> size() const;

    [[nodiscard]] int descriptor() const noexcept { return descriptor_.get(); }

private:
    Descriptor descriptor_;
};

/// Opens the file at `path` (a path text in the program's encoding, UTF-8 on Windows) for
/// reading. Fails with the system's error (ENOENT when there is no such file; EINVAL on Windows
/// for a path with a NUL character). Opening a FIFO waits for its writer; when `interrupt` is
/// given, an exit signal ends that wait (interrupted), also one that came just before the open.
[[nodiscard]] std::expected<File, SystemError> open_file(const std::string& path,
                                                         const ExitSignals* interrupt = nullptr);

/// Reads what is there of `file`, at most `size` bytes: the count read, 0 at the end. A read that
/// has to wait for data (a FIFO, a device) ends early when `interrupt` is given and an exit
/// signal arrives, also just before the read: it fails as interrupted.
[[nodiscard]] std::expected<std::size_t, SystemError> read_some(File& file, char* buffer, std::size_t size,
                                                                const ExitSignals* interrupt = nullptr);

/// Reads the rest of `file` whole. A file of more than `limit` bytes fails as a limit, EFBIG (call
/// "read_file"), told by its size before anything is read when it is a regular file; a failed
/// read fails with its error.
[[nodiscard]] std::expected<std::string, SystemError> read_file(File& file, std::size_t limit);

/// Opens the file at `path` as open_file does (without an interrupt: a FIFO waits for its writer,
/// so callers that must not wait make sure of a regular file first) and reads it whole as above.
[[nodiscard]] std::expected<std::string, SystemError> read_file(const std::string& path, std::size_t limit);

/// Writes `content` as the new file `name` in `directory` (path texts in the program's encoding;
/// an empty directory is the working directory): first into a hidden temporary file of that
/// directory, which is flushed to the disk and then given the name, unless an entry of that name
/// exists. The file appears whole or not at all; on a failure nothing is left behind. Fails with
/// EEXIST when `name` is taken (that entry, whatever it is, is not touched), with EINVAL (call
/// "write_new_file") for a NUL character in either text, and otherwise with the system's reason.
[[nodiscard]] std::expected<void, SystemError> write_new_file(const std::string& directory, const std::string& name,
                                                              std::string_view content);

}  // namespace kavuno::platform
