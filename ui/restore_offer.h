#pragma once

#include "core/backups/backup.h"
#include "core/saves/save_names.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// What the restore window offers: the backups of a save, newest first, each
// with its moment and how it stands against the save as it is on disk now,
// and the differences of the one chosen, named as the editor's window names
// generals, fields, troop types and items.
namespace ui {

struct BackupRow {
    core::SaveEntry save; // the save it restores
    std::filesystem::path backup;
    // Its moment, "2026-12-25 01:45:00"; the second and later of one second
    // with their number, "2026-12-25 01:45:00 (2)". The question names it so.
    QString when;
    QString summary;
    // A backup that is not a loadable save is listed, never restored.
    bool choosable = false;
    // The save now, which it is compared with: none for a save whose file
    // is gone.
    bool compared = false;

    QString Text() const;
};

// The backups of the save `save` stands for, against its copy on disk now.
std::vector<BackupRow> BackupsToRestore(const core::SaveEntry& save);

// A save whose file is gone, and its backups, with nothing to compare.
struct GoneSave {
    core::SaveEntry save;
    QString name;
    std::vector<BackupRow> backups;
};
std::vector<GoneSave> GoneSavesToRestore(const core::SaveDirs& dirs);

// The summary of a backup `then` against the save `now`: none when the save
// cannot be read, and nothing to compare with when its file is gone.
QString Summary(const std::optional<std::span<const std::uint8_t>>& now,
                std::span<const std::uint8_t> then, bool saveGone = false);

// The lines the differences list shows for `then` against `now`: a changed
// count of generals, each field that differs, other data, the first
// `ShownDifferences` of them and then how many more there are.
inline constexpr int ShownDifferences = 100;
QStringList DifferenceLines(std::span<const std::uint8_t> now, std::span<const std::uint8_t> then);
// The lines for a row, its files read as they are now.
QStringList DifferenceLines(const BackupRow& row);

} // namespace ui
