#pragma once

#include "core/backup.h"
#include "core/carry.h"
#include "core/edit.h"
#include "core/record.h"
#include "core/result.h"
#include "core/roster.h"
#include "core/save_names.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace core {

// One editing session: the roster of the save loaded last, the file it came
// from, and the edits the window makes to it. An edit names its general by
// roster index; with no general chosen (nullopt) or an index the roster lacks,
// nothing is stored.
class Session {
public:
    // Reads the save at `path`. On failure the session keeps what it held.
    Status Load(const std::filesystem::path& path);
    // Reads the save `entry` stands for. Its fallback, the twin's copy of the
    // same name that Windows makes when the game saves it, is the loaded save
    // too: a save of it is checked for changes since the load.
    Status Load(const SaveEntry& entry);

    // The roster of the save loaded last; nothing before the first load.
    const Roster* Loaded() const { return roster_ ? &*roster_ : nullptr; }

    // Whether the roster was read from the save at `path`.
    bool IsLoadedFrom(const std::filesystem::path& path) const {
        return roster_ && source_ == path;
    }

    // Writes the roster into the save at `path`. Back into the file it was
    // loaded from, the save is refused with ErrorKind::Changed when another
    // program wrote that file since; any other save takes the roster whatever
    // it holds. Refused with ErrorKind::NotFound, writing nothing, while no
    // save is loaded. A save that changes the file first backs it up as it is
    // (core/backup.h), and is refused, writing nothing, when no backup can be
    // written; once saved, the backups core/retention.h keeps stay.
    Status Save(const std::filesystem::path& path);
    // Writes the roster into the copy `entry` stands for. When the system
    // refuses the directory's copy for want of rights (AccessDenied, not Busy)
    // and the entry has a fallback, the directory's bytes, patched by the
    // roster, become a new file of the twin; the
    // directory's copy stays as it was, backed up first into the twin's
    // 存档备份. The changed-since-load refusal holds for the copy the roster
    // came from, which the twin's then takes over, and for the twin's copy of
    // its name (see Load(SaveEntry)).
    Status Save(const SaveEntry& entry);

    // Whether the roster differs from the save as it was loaded or last saved:
    // edits the window has not saved yet.
    bool HasEdits() const;
    // Reads the loaded save again, as another program left it, and puts the
    // roster's unsaved edits on it (core/carry.h): the new roster, still
    // unsaved, is checked against the file as read now. On failure, or with
    // no save loaded (ErrorKind::NotFound), the session keeps what it held.
    Result<CarryCounts> Reread();

    // Puts the bytes of the backup file `backup` into the save at `path`
    // through the same safe write and backup as a save. The roster stays as
    // it was, also when it came from that save. A restore refused before it
    // wrote anything leaves no backup behind.
    Status Restore(const std::filesystem::path& path, const std::filesystem::path& backup);
    // Restores into the copy `entry` stands for. When the system refuses the
    // directory's copy for want of rights and the entry has a fallback, the
    // backup's bytes become a new file of the twin, as a save's would.
    Status Restore(const SaveEntry& entry, const std::filesystem::path& backup);
    // Makes the save `entry` stands for, whose file is gone, anew from the
    // backup `backup`: a new file through the same safe write (core/rewrite.h),
    // in the twin where the directory refuses it for want of rights. A file
    // that has taken the name meanwhile is never replaced (ReplacedError).
    Status RestoreAnew(const SaveEntry& entry, const std::filesystem::path& backup);
    // The backups a save or restore of the copy `entry` stands for took, from
    // both their folders, and for the twin's copy those of the directory's
    // copy it shadows; newest first.
    static std::vector<backup::Backup> BackupsOf(const SaveEntry& entry);
    // The saves of `dirs` that have backups but no file in either place, in
    // the list's order: the twin's copy where its folders hold the backups,
    // else the directory's.
    static std::vector<SaveEntry> GoneSaves(const SaveDirs& dirs);

    // The check, clamp and store of a number box's text: the value goes into
    // the general's field when the text is accepted.
    CheckOutcome EnterField(std::optional<std::int32_t> hero, FieldId field, std::string_view text);
    // Stores the side number, the troop type or the item code in the
    // general's record; an item only into one of its slots (true when stored).
    void SetSide(std::optional<std::int32_t> hero, std::uint8_t side);
    void SetType(std::optional<std::int32_t> hero, std::uint8_t type);
    bool ApplyItem(std::optional<std::int32_t> hero, std::size_t slot, std::uint8_t code);

private:
    HeroRec* Record(std::optional<std::int32_t> hero);
    Status SaveInto(const std::filesystem::path& path, SaveTarget target);
    Status RestoreInto(const std::filesystem::path& path, const std::vector<std::uint8_t>& wanted);

    // The backup file's bytes, or the restore's refusal.
    static Result<std::vector<std::uint8_t>> ReadBackup(const std::filesystem::path& backup);
    // Backs `before` up as the save `save` was just before a write; `taken`
    // names the copy. Without it the write is refused.
    static Status BackUp(const std::filesystem::path& save, std::span<const std::uint8_t> before,
                         std::filesystem::path& taken);
    // Once `save` has been written, its old backups go, never `taken`.
    static void Prune(const std::filesystem::path& save, const std::filesystem::path& taken);
    // Makes `twinFile` with `bytes` once the directory's copy, `dirBytes`, is
    // backed up beside it: from then on the twin's copy hides it.
    static Status WriteTwin(const std::filesystem::path& twinFile,
                            std::span<const std::uint8_t> dirBytes,
                            std::span<const std::uint8_t> bytes);

    std::optional<Roster> roster_;
    // The file the roster was read from, and the twin's copy that stands for
    // it once Windows makes one.
    std::filesystem::path source_;
    std::optional<std::filesystem::path> sourceTwin_;
};

} // namespace core
