#pragma once

#include "core/backups/retention.h"
#include "core/files/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// Copies of a save as it was on disk before the editor changed it. A copy of
// the save "SAVE1.E2S" taken at 01:45:00 local time on 2026-12-25 is named
// "SAVE1.E2S.20261225-014500.bak"; further copies in the same second get
// "-2", "-3" and so on before ".bak". They live in the folder 存档备份 beside
// the save, or, where that folder cannot be made or written, in the user's
// own data folder (see UserFolder).
namespace core::backup {

// A moment in local time, and what a backup's name says besides its save:
// the plain types of the rule of which backups stay.
using retention::LocalTime;
using retention::Stamp;

LocalTime ToLocalTime(std::chrono::system_clock::time_point when);
LocalTime Now();

struct Backup {
    std::filesystem::path path;
    Stamp stamp;
};

// The file name of the backup of `saveName` with `stamp`. A save name over
// 200 units (bytes on POSIX, UTF-16 units on Windows) stands there as its
// first 160 or so, "~" and 16 hex digits of a hash of the whole name, so that
// the backup's name stays within the system's limit.
std::filesystem::path FileName(const std::filesystem::path& saveName, const Stamp& stamp);

// The stamp of `fileName` when it is the name of a backup of `saveName`
// exactly as FileName makes it. The save's name and ".bak" compare as the
// system compares file names: regardless of case on Windows.
std::optional<Stamp> Parse(const std::filesystem::path& fileName,
                           const std::filesystem::path& saveName);

// 存档备份 beside the saves of `saveDir`. Used only as a real directory: a
// link of that name is not followed.
std::filesystem::path PrimaryFolder(const std::filesystem::path& saveDir);

// The folder for the saves of `saveDir` in the user's own data folder:
// %LOCALAPPDATA%\e2sedit\存档备份\ on Windows, ${XDG_DATA_HOME:-~/.local/share}
// /e2sedit/存档备份/ elsewhere, then the name of `saveDir` and a hash of its
// full path, e.g. "游戏目录-1a2b3c4d": both of its long form, as its twin is
// found (sys::FullLongName), so that its 8.3 form or a spelling with trailing
// dots gives the same folder. Fails when the system names no such folder for
// this user.
Result<std::filesystem::path> UserFolder(const std::filesystem::path& saveDir);

// Writes `bytes` as a new backup of `saveName` of `saveDir`, stamped `now`:
// a temporary file that no rule takes for a backup, written, flushed, then
// renamed to the first free name of that second (an existing file is never
// replaced) and the folder flushed. The backup is a plain file of the user,
// with the permissions any new file of the user gets. In PrimaryFolder, else
// in UserFolder; where neither takes it, ErrorKind of the last failure and
// "无法备份原存档:" followed by the cause, and nothing is left in either
// folder. Returns the backup's path.
Result<std::filesystem::path> TakeBackup(const std::filesystem::path& saveDir,
                                         const std::filesystem::path& saveName,
                                         std::span<const std::uint8_t> bytes,
                                         const LocalTime& now = Now());

// Removes from each of the two folders of `saveDir` the backups of
// `saveName` that core/backups/retention.h does not keep at `now`: the newest `keep`,
// the first of each of the last 30 days and `justTaken`, the backup the save
// or restore has just taken, stay. Only regular files whose names match the
// rule for that save are ever removed. Tries every one; the first failure is
// returned.
inline constexpr std::size_t KeptBackups = retention::KeptNewest;
Status PruneBackups(const std::filesystem::path& saveDir, const std::filesystem::path& saveName,
                    const LocalTime& now, const std::filesystem::path& justTaken = {},
                    std::size_t keep = KeptBackups);

// The backups of `saveName` that are regular files in `folder`, newest
// first at `now` (those stamped later than it after all others); none where
// it is missing or cannot be read.
std::vector<Backup> BackupsIn(const std::filesystem::path& folder,
                              const std::filesystem::path& saveName, const LocalTime& now = Now());

// The backups of `saveName` in both folders of `saveDir`, newest first as
// BackupsIn orders them. A folder that is missing or cannot be read has none.
std::vector<Backup> ListBackups(const std::filesystem::path& saveDir,
                                const std::filesystem::path& saveName,
                                const LocalTime& now = Now());
// The backups of `saveName` in the folders of each of `saveDirs` (a save's
// copies in the game's directory and its twin), newest first as BackupsIn
// orders them.
std::vector<Backup> ListBackups(std::span<const std::filesystem::path> saveDirs,
                                const std::filesystem::path& saveName,
                                const LocalTime& now = Now());

// The names of the saves of `saveDir` that have backups in either folder,
// each once, in no particular order: those a backup's name gives back
// exactly. A long name shortened by its hash gives none.
std::vector<std::filesystem::path> BackedUpSaves(const std::filesystem::path& saveDir);

} // namespace core::backup
