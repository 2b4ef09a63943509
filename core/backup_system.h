#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// The calls of the backups that differ between systems (backup_posix.cpp,
// backup_windows.cpp). Names are in the system's own form: UTF-8 bytes on
// POSIX, UTF-16 on Windows.
namespace core::backup::system {

using NameView = std::basic_string_view<std::filesystem::path::value_type>;

// Whether two parts of file names are the same name to the system: byte for
// byte on POSIX, regardless of case on Windows.
bool SameName(NameView a, NameView b);

// The user's own data folder: %LOCALAPPDATA% on Windows, else
// $XDG_DATA_HOME, or ~/.local/share where that is unset or not absolute.
Result<std::filesystem::path> UserDataFolder();

// The text of a directory's full path as the system tells paths apart
// (UTF-8; case folded on Windows), for a hash that names its folder.
std::string PathKey(const std::filesystem::path& dir);

// Whether `path` is a directory itself, not a link to one.
bool IsPlainDirectory(const std::filesystem::path& path);

// Writes `bytes` to a new file in the existing `folder` (refused when
// `folder` is a link and `noLinks`), named `tempPrefix`, 16 hex digits and
// ".tmp" (hidden on Windows too while it is written), flushes it and renames it to
// nameFor(first), or where that name is taken to nameFor(first + 1) and so
// on up to nameFor(last), never replacing a file; then flushes the folder. The new file gets the
// permissions of any new file of this user. On failure nothing of it is
// left. Returns the final path.
Result<std::filesystem::path> WriteNewFile(const std::filesystem::path& folder, bool noLinks,
                                           std::span<const std::uint8_t> bytes,
                                           const std::filesystem::path& tempPrefix,
                                           const std::function<std::filesystem::path(int)>& nameFor,
                                           int first, int last);

} // namespace core::backup::system
