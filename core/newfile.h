#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace core {

// Writes `bytes` as the new file `name` of `folder`, making the folder and
// its parents where missing: a temporary file beside it ("." + name + "." +
// hex digits + ".tmp"), flushed, renamed to `name` without replacing any file,
// then the folder flushed. When `name` is taken meanwhile the write is refused
// with ReplacedError and nothing of it is left; on any failure no temporary
// file remains (folders it made stay, as the system would leave them).
Status WriteNewFile(const std::filesystem::path& folder, const std::filesystem::path& name,
                    std::span<const std::uint8_t> bytes);

} // namespace core
