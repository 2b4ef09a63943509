#pragma once

#include "core/backup.h"
#include "core/edit.h"
#include "core/record.h"
#include "core/result.h"
#include "core/roster.h"
#include "core/savedirs.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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
    // written; once saved, only the newest backups of the save are kept.
    Status Save(const std::filesystem::path& path);
    // Writes the roster into the copy `entry` stands for. When the system
    // refuses the directory's copy for want of rights (AccessDenied, not Busy)
    // and the entry has a fallback, the directory's bytes, patched by the
    // roster, become a new file of the twin (core/session_copies.cpp); the
    // directory's copy stays as it was. The changed-since-load refusal holds
    // for the copy the roster came from, which the twin's then takes over.
    Status Save(const SaveEntry& entry);

    // Puts the bytes of the backup file `backup` into the save at `path`
    // through the same safe write and backup as a save. The roster stays as
    // it was, also when it came from that save.
    Status Restore(const std::filesystem::path& path, const std::filesystem::path& backup);
    // The backups a save or restore of `path` took, from both their folders,
    // newest first.
    static std::vector<backup::Backup> BackupsOf(const std::filesystem::path& path);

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

    std::optional<Roster> roster_;
    // The file the roster was read from.
    std::filesystem::path source_;
};

} // namespace core
