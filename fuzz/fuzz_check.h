#pragma once
// What the fuzz targets share: the input as text, and checks whose failure is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kavuno::fuzz {

/// The fuzzer's input as a byte string.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

/// The pieces of `text` between NUL bytes, empty ones included ("a\0" gives "a" and "").
inline std::vector<std::string_view> split_at_nul(std::string_view text)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        auto nul = text.find('\0');
        pieces.push_back(text.substr(0, nul));
        if (nul == std::string_view::npos)
            return pieces;
        text.remove_prefix(nul + 1);
    }
}

/// Ends the run as a crash, which the fuzzer keeps with its input, when `condition` is false.
inline void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace kavuno::fuzz
