#pragma once

#include "core/backups/backup.h"
#include "core/files/result.h"
#include "core/format/carry.h"
#include "core/format/edit.h"
#include "core/format/record.h"
#include "core/format/roster.h"
#include "core/saves/save_names.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace core {

// A restore into the loaded save leaves the roster as it was read from the
// bytes now gone: the save is loaded again, which drops the edits not yet
// saved.
struct RestoreEffect {
    bool reloads = false;    // the restored save is loaded again
    bool dropsEdits = false; // and that drops unsaved edits or a typed value
    bool operator==(const RestoreEffect&) const = default;
};

// One editing session: the roster of the save loaded last, the file it came
// from, and the edits the window makes to it. An edit names its general by
// roster index; with no general chosen (nullopt) or an index the roster lacks,
// nothing is stored.
class Session {
public:
    // Reads the save file at `path`, and only that file is the loaded save.
    // On failure the session keeps what it held.
    Status LoadFile(const std::filesystem::path& path);
    // Reads the copy that stands for the listed save `entry` names now
    // (LocateSave). Either home's copy of its name is the loaded save from
    // then on: a save of it is checked for changes since the load, and
    // Reread reads the one that stands then.
    Status LoadListed(const SaveEntry& entry);

    // The roster of the save loaded last; nothing before the first load.
    const Roster* Loaded() const { return roster_ ? &*roster_ : nullptr; }

    // Whether the roster was read from the save at `path`: the file it was
    // read from, or the other home's copy of the loaded save's name.
    bool IsLoadedFrom(const std::filesystem::path& path) const;

    // Writes the roster into the save at `path`. Back into the file it was
    // loaded from, the save is refused with ErrorKind::Changed when another
    // program wrote that file since; any other save takes the roster whatever
    // it holds. Refused with ErrorKind::NotFound, writing nothing, while no
    // save is loaded. A save that changes the file first backs it up as it is
    // (core/backups/backup.h), and is refused, writing nothing, when no backup can be
    // written; once saved, the backups core/backups/retention.h keeps stay.
    Status Save(const std::filesystem::path& path);
    // Writes the roster into the copy that stands for the save `entry` names
    // now (LocateSave). When the system refuses the directory's copy for want
    // of rights (AccessDenied, not Busy) and it has a fallback, the
    // directory's bytes, patched by the roster, become a new file of the
    // twin; the directory's copy stays as it was, backed up first into the
    // twin's 存档备份. Where the directory's copy is newer than the twin's,
    // that refusal is RunAsAdministratorError. The changed-since-load refusal
    // holds for either home's copy of the loaded save's name (see
    // LoadListed), and the copy saved is the loaded save from then on.
    Status Save(const SaveEntry& entry);

    // Whether a save is loaded and its roster holds unsaved edits
    // (core::HoldsUnsavedEdits).
    bool HoldsUnsavedEdits() const;
    // Whether a save refused with `refusal` is answered with the offer to
    // read the save again and carry the edits onto it: the game changed the
    // save since the load, and there are edits to carry.
    bool OffersReread(const FileError& refusal) const;
    // Reads the loaded save again, as another program left it, and puts the
    // roster's unsaved edits on it (core/format/carry.h): the new roster, still
    // unsaved, is checked against the file as read now. A save loaded from
    // the list is read from the copy that stands for it now, which becomes
    // the loaded file. On failure, or with no save loaded
    // (ErrorKind::NotFound), the session keeps what it held.
    Result<CarryCounts> Reread();

    // Puts the bytes of the backup file `backup` into the save at `path`
    // through the same safe write and backup as a save; a backup that is no
    // loadable save (CheckLoadable) is refused, writing nothing. The roster
    // stays as it was, also when it came from that save. A restore refused
    // before it wrote anything leaves no backup behind.
    Status Restore(const std::filesystem::path& path, const std::filesystem::path& backup);
    // Restores into the copy that stands for the save `entry` names now
    // (LocateSave). When the system refuses the directory's copy for want of
    // rights and it has a fallback, the backup's bytes become a new file of
    // the twin, as a save's would; where the directory's copy is newer than
    // the twin's, that refusal is RunAsAdministratorError.
    Status Restore(const SaveEntry& entry, const std::filesystem::path& backup);
    // What a restore into the save at `save` does to the session, told before
    // it runs. `valueTyped`: the window holds a typed value not yet entered.
    RestoreEffect EffectOfRestore(const std::filesystem::path& save, bool valueTyped) const;
    // Makes the save `entry` names, whose file is gone from both homes, anew
    // from the backup `backup`: a new file through the same safe write
    // (core/files/rewrite.h), in the twin where the directory refuses it for want
    // of rights. A file that has taken the name in either home meanwhile is
    // never replaced nor hidden (ReplacedError).
    Status RestoreAnew(const SaveEntry& entry, const std::filesystem::path& backup);
    // The backups a save or restore of either home's copy of the save `entry`
    // names took, from all their folders; newest first.
    static std::vector<backup::Backup> BackupsOf(const SaveEntry& entry);
    // The saves of `dirs` that have backups but no file in either place, in
    // the list's order: the twin's copy where its folders hold the backups,
    // else the directory's.
    static std::vector<SaveEntry> GoneSaves(const SaveDirs& dirs);

    // The check, clamp and store of a number box's text: the value goes into
    // the general's field when the text is accepted.
    CheckOutcome EnterField(std::optional<std::int32_t> hero, NumberField field,
                            std::string_view text);
    // Stores the side number, the troop type or the item code in the
    // general's record; an item only into one of its slots (true when stored).
    void SetSide(std::optional<std::int32_t> hero, std::uint8_t side);
    void SetType(std::optional<std::int32_t> hero, std::uint8_t type);
    bool ApplyItem(std::optional<std::int32_t> hero, std::size_t slot, std::uint8_t code);

private:
    HeroRec* Record(std::optional<std::int32_t> hero);
    // Whether `file` is either home's copy of the loaded save's name, or the
    // file the roster was read from.
    bool IsLoadedName(const std::filesystem::path& file) const;
    Status SaveInto(const std::filesystem::path& path, SaveTarget target);
    Status RestoreInto(const std::filesystem::path& path, const std::vector<std::uint8_t>& wanted);

    // The backup file's bytes where they are a loadable save, or the
    // restore's refusal.
    static Result<std::vector<std::uint8_t>> ReadBackup(const std::filesystem::path& backup);
    // After a refused write that took the backup `taken`: the backup goes
    // when the save `path` still holds the bytes it holds.
    static void DropUnneededBackup(const std::filesystem::path& path,
                                   const std::filesystem::path& taken);
    // Backs `before` up as the save `save` was just before a write; `taken`
    // names the copy. Without it the write is refused.
    static Status BackUp(const std::filesystem::path& save, std::span<const std::uint8_t> before,
                         std::filesystem::path& taken);
    // Once `save` has been written, its old backups go, never `taken`.
    static void Prune(const std::filesystem::path& save, const std::filesystem::path& taken);
    // Whether a file stands at `file`, or may: one whose look-up fails counts.
    static bool Holds(const std::filesystem::path& file);
    // Makes `twinFile` with `bytes` once the directory's copy, `dirBytes`, is
    // backed up beside it: from then on the twin's copy hides it.
    static Status WriteTwin(const std::filesystem::path& twinFile,
                            std::span<const std::uint8_t> dirBytes,
                            std::span<const std::uint8_t> bytes);

    std::optional<Roster> roster_;
    // The file the roster was read from or last saved into.
    std::filesystem::path source_;
    // For a save loaded from the list, its homes and name: whichever copy
    // stands for it is the loaded save.
    struct LoadedSave {
        SaveDirs homes;
        std::filesystem::path name;
    };
    std::optional<LoadedSave> loaded_;
};

} // namespace core
