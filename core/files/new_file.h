#pragma once

// New files beside a save or in a backup folder, the same steps on every
// system (core/files/new_file.cpp): a file made under a temporary name no other file
// has, and a new file written under the first free name of a sequence, never
// over another file. The file calls are in core/files/system.h.
#include "core/files/result.h"
#include "core/files/system.h"
#include "core/files/temp_name.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace core {

// How many temporary names are tried before the name is taken to stay taken.
inline constexpr int TempNameTries = 100;

// Makes a file under a temporary name of `stem` by `rule` (temp_name::Name):
// `create` makes the file of one name, and where it finds that name taken the
// next name is tried, up to TempNameTries of them; sys::TakenError then.
// Returns what the last `create` returned.
Result<sys::Created>
CreateUnderTempName(sys::NativeView stem, const temp_name::Rule& rule,
                    const std::function<Result<sys::Created>(const sys::NativeString&)>& create);

// Writes `bytes` to a new file in the existing `folder` (refused when
// `folder` is a link and `noLinks`): a temporary file named by the temporary
// names' rule for `stem` (temp_name::Backup's form; hidden on Windows too
// while it is written), flushed, and renamed to nameFor(first), or where that
// name is taken to nameFor(first + 1) and so on up to nameFor(last), never
// replacing a file; then the folder flushed. The new file gets the
// permissions of any new file of this user. When every name is taken,
// ErrorKind::Replaced. On failure nothing of it is left. Returns the final
// path.
Result<std::filesystem::path>
WriteUnderFirstFreeName(const std::filesystem::path& folder, bool noLinks,
                        std::span<const std::uint8_t> bytes, sys::NativeView stem,
                        const std::function<std::filesystem::path(int)>& nameFor, int first,
                        int last);

} // namespace core
