#pragma once
// Sole ownership of one operating-system handle: a file descriptor, or on Windows a HANDLE.

#include <cstdint>
#include <utility>

namespace kavuno::platform {

/// Owns one handle of the kind `Traits` describes and closes it once: when the owner is dropped,
/// reset, or given another by assignment. Move-only; a moved-from owner holds none. `Traits`
/// gives `native_type`, `none()` (the value that stands for no handle), `valid(handle)` and
/// `close(handle)`. A close is never retried: a descriptor whose close fails (with EINTR too) is
/// released all the same, and closing its number again could close another's.
template <typename Traits>
class UniqueHandle {
public:
    using native_type = typename Traits::native_type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(native_type handle) noexcept
        : handle_(handle)
    {
    }
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(other.release())
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    /// The handle, still owned; none() when there is none.
    [[nodiscard]] native_type get() const noexcept { return handle_; }

    /// Gives the handle up unclosed: the caller owns it from now on.
    [[nodiscard]] native_type release() noexcept { return std::exchange(handle_, Traits::none()); }

    /// Closes the handle held, if any, and holds `handle` (by default none) instead.
    void reset(native_type handle = Traits::none()) noexcept
    {
        native_type old = std::exchange(handle_, handle);
        if (Traits::valid(old))
            Traits::close(old);
    }

    /// Whether a handle is held.
    explicit operator bool() const noexcept { return Traits::valid(handle_); }

private:
    native_type handle_ = Traits::none();
};

/// A file descriptor; -1 for none. Closed with close(), on Windows the C runtime's _close().
struct DescriptorTraits {
    using native_type = int;
    static constexpr int none() noexcept { return -1; }
    static constexpr bool valid(int fd) noexcept { return fd >= 0; }
    static void close(int fd) noexcept;
};

using Descriptor = UniqueHandle<DescriptorTraits>;

#ifdef _WIN32
/// A Windows HANDLE; none is null or INVALID_HANDLE_VALUE, as the calls that make one fail with
/// either. Closed with CloseHandle().
struct WindowsHandleTraits {
    using native_type = void*;
    static constexpr void* none() noexcept { return nullptr; }
    static bool valid(void* handle) noexcept
    {
        return handle != nullptr && reinterpret_cast<std::intptr_t>(handle) != -1;
    }
    static void close(void* handle) noexcept;
};

using WindowsHandle = UniqueHandle<WindowsHandleTraits>;
#endif

}  // namespace kavuno::platform
