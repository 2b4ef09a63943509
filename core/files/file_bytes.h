#pragma once

#include <cstddef>
#include <cstdint>

// A save's bytes as the file layer reads and changes them.
namespace core {

// Pos is a signed 32-bit position, so no save longer than this can be edited.
inline constexpr std::int64_t MaxFileLength = INT32_MAX;

// A run of bytes in a file: [begin, end), as byte offsets.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

} // namespace core
