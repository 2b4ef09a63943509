#pragma once

#include "core/files/known_folders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The game is an old program without a manifest: when it writes into a
// folder Windows protects, Windows writes into the player's VirtualStore copy
// of that folder instead (the directory's twin) and from then on shows the
// game that copy in place of the original. The editor is never redirected,
// so it works out the twin itself.
namespace core {

// Whether two parts of paths name one folder (sys::SameNameText where the
// system has twins).
using SameFolderName = bool (*)(std::u16string_view, std::u16string_view);

// The twin of the directory `dir` (a full path, UTF-16): LocalAppData +
// "\VirtualStore" + `dir` without its drive, when `dir` lies inside or is one
// of the virtualized folders; otherwise none. Folder names compare as
// `sameName` says, with / and \ alike, runs of separators as one and trailing
// separators ignored; "\\?\C:\..." and "\\.\C:\..." count as "C:\...". Only paths on a drive
// letter have a twin: a network path (\\server\share) is never virtualized.
std::optional<std::u16string> VirtualStoreTwin(std::u16string_view dir, const KnownFolders& folders,
                                               SameFolderName sameName);

// The twin of `dir` on this system, found from its long full form
// (sys::FullLongName): none on Linux, or when `dir` lies outside every
// virtualized folder.
std::optional<std::filesystem::path> VirtualStoreTwinOf(const std::filesystem::path& dir);

} // namespace core
