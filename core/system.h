#pragma once

#include "core/virtual_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::sys {

// The save list's names and the twin.

// The UTF-16 text of a path, as the window shows it and the twin rule reads
// it: the path's own units on Windows; on Linux its bytes read as UTF-8, each
// byte that is no part of UTF-8 standing as the unit U+DC00 + its value (a
// lone low surrogate), so that two such names stay two.
std::u16string Utf16Of(const std::filesystem::path& path);
// The path whose text is `text`: for every text Utf16Of made, its very path.
std::filesystem::path PathOfUtf16(std::u16string_view text);

// Whether two file names (or folder names) are one name to the system: on
// Windows as it compares them itself (CompareStringOrdinal, regardless of
// case by its own table); on Linux only the same text is.
bool SameNameText(std::u16string_view a, std::u16string_view b);
// A key of `text` that is equal for two names exactly when SameNameText
// holds: upper-cased as Windows does (LCMapStringEx, the invariant locale); on
// Linux the text itself.
std::u16string SameNameKey(std::u16string_view text);
// The key the save list is ordered by: `text` lower-cased, as Windows does
// (LCMapStringEx, the invariant locale); on Linux its ASCII letters.
std::u16string OrderKey(std::u16string_view text);

// The folders that tell a VirtualStore twin, as this system reports them for
// this user; none on Linux, which keeps no such copies, or when Windows does
// not answer for every one.
std::optional<KnownFolders> KnownFoldersOfUser();
// The directory `dir` as Windows names it when it virtualizes: its full path,
// normalised as the system does (trailing dots and spaces go, "\\.\" paths
// resolved), in its long form (no 8.3 short names such as PROGRA~2), UTF-16;
// the parts the system cannot tell stay as they were. On Linux its text.
std::u16string FullLongName(const std::filesystem::path& dir);

// The names in `dir` that `wanted` accepts and that are files (links
// followed) the system does not hide (Windows' hidden attribute; on Linux a
// leading dot hides a name, and `wanted` sees it), unsorted; none when the
// directory cannot be read. `wanted` is asked first, so that a file is looked
// at only when its name is wanted, and on Windows the listing itself tells
// the attributes: no call per file.
std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& dir,
                                             bool (*wanted)(const std::filesystem::path&));

} // namespace core::sys
