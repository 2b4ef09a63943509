#pragma once

#include "core/virtual_store.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace core::sys {

// The save list's names and the twin.

// The folders that tell a VirtualStore twin, as this system reports them for
// this user; none on Linux, which keeps no such copies, or when Windows does
// not answer for every one.
std::optional<KnownFolders> KnownFoldersOfUser();

// The names in `dir` that `wanted` accepts and that are files (links
// followed) the system does not hide (Windows' hidden attribute; on Linux a
// leading dot hides a name, and `wanted` sees it), unsorted; none when the
// directory cannot be read. `wanted` is asked first, so that a file is looked
// at only when its name is wanted, and on Windows the listing itself tells
// the attributes: no call per file.
std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& dir,
                                             bool (*wanted)(const std::filesystem::path&));

} // namespace core::sys
