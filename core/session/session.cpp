// The editing session: the loaded roster, its edits, and its saves, restores and backups.
#include "core/session/session.h"

#include "core/backups/backup.h"
#include "core/files/rewrite.h"
#include "core/files/system.h"
#include "core/format/sides.h"
#include "core/texts/texts.h"

#include <algorithm>

namespace core {
namespace {

std::filesystem::path DirOf(const std::filesystem::path& save) {
    return save.has_parent_path() ? save.parent_path() : std::filesystem::path(".");
}

// The generals as the roster's save was loaded or last saved.
std::vector<HeroRec> AsRead(const Roster& roster) {
    return ReadRecords(roster.Source, static_cast<std::int32_t>(roster.Heroes.size()));
}

} // namespace

Status Session::BackUp(const std::filesystem::path& save, std::span<const std::uint8_t> before,
                       std::filesystem::path& taken) {
    auto made = backup::TakeBackup(DirOf(save), save.filename(), before);
    if (!made) {
        return FileError{ErrorKind::Refused, made.error().detail};
    }
    taken = std::move(made.value());
    return Done{};
}

// A backup that cannot be removed costs only its space: the save stands.
void Session::Prune(const std::filesystem::path& save, const std::filesystem::path& taken) {
    static_cast<void>(backup::PruneBackups(DirOf(save), save.filename(), backup::Now(), taken));
}

Status Session::LoadFile(const std::filesystem::path& path) {
    Result<Roster> read = LoadRoster(path);
    if (!read) {
        return read.error();
    }
    roster_ = std::move(read.value());
    source_ = path;
    loaded_.reset();
    return Done{};
}

Status Session::LoadListed(const SaveEntry& entry) {
    const SaveDirs homes = HomesOf(entry);
    Status loaded = LoadFile(LocateSave(homes, entry.name).path);
    if (loaded) {
        loaded_ = LoadedSave{homes, entry.name};
    }
    return loaded;
}

bool Session::IsLoadedName(const std::filesystem::path& file) const {
    if (file == source_) {
        return true;
    }
    if (!loaded_ || !SameSaveName(file.filename(), loaded_->name)) {
        return false;
    }
    const std::filesystem::path folder = file.parent_path();
    return folder == loaded_->homes.dir || (loaded_->homes.twin && folder == *loaded_->homes.twin);
}

bool Session::IsLoadedFrom(const std::filesystem::path& path) const {
    return roster_ && IsLoadedName(path);
}

Status Session::Save(const std::filesystem::path& path) {
    // Only the save the roster came from must still hold what was read.
    return SaveInto(path, IsLoadedName(path) ? SaveTarget::LoadedSave : SaveTarget::OtherSave);
}

Status Session::SaveInto(const std::filesystem::path& path, SaveTarget target) {
    if (!roster_) {
        return FileError{ErrorKind::NotFound, {}};
    }
    std::filesystem::path taken;
    const Status saved = SaveRoster(path, *roster_, target,
                                    [&](auto before) { return BackUp(path, before, taken); });
    if (saved) {
        Prune(path, taken);
    } else {
        DropUnneededBackup(path, taken);
    }
    return saved;
}

void Session::DropUnneededBackup(const std::filesystem::path& path,
                                 const std::filesystem::path& taken) {
    if (taken.empty()) {
        return;
    }
    // Refused before anything was written: the save is as its backup holds
    // it, and that backup goes again. Read back only on this refusal, so that
    // no save keeps a copy of the whole file for it. A backup that cannot be
    // read stays, and one that cannot go costs only its space.
    const Result<std::vector<std::uint8_t>> now = ReadFile(path);
    const Result<std::vector<std::uint8_t>> kept = ReadFile(taken);
    if (now && kept && now.value() == kept.value()) {
        static_cast<void>(sys::RemoveFile(taken));
    }
}

Result<std::vector<std::uint8_t>> Session::ReadBackup(const std::filesystem::path& backup) {
    Result<std::vector<std::uint8_t>> read = ReadFile(backup);
    if (!read) {
        const FileError& e = read.error();
        return FileError{ErrorKind::Refused,
                         e.kind == ErrorKind::NotFound
                             ? std::string(texts::BackupGone)
                             : std::string(texts::BackupUnreadable) + BackupErrorText(e)};
    }
    // What would not load is no save: restored, the slot would be lost.
    if (const Status loadable = CheckLoadable(read.value()); !loadable) {
        return BackupNotASaveError(loadable.error());
    }
    return read;
}

Status Session::Restore(const std::filesystem::path& path, const std::filesystem::path& backup) {
    const Result<std::vector<std::uint8_t>> read = ReadBackup(backup);
    if (!read) {
        return read.error();
    }
    return RestoreInto(path, read.value());
}

Status Session::RestoreInto(const std::filesystem::path& path,
                            const std::vector<std::uint8_t>& wanted) {
    std::filesystem::path taken;
    const Status restored = RewriteFile(
        path,
        [&](std::vector<std::uint8_t>& bytes) -> Result<ByteRange> {
            const ByteRange whole{0, std::max(bytes.size(), wanted.size())};
            bytes = wanted;
            return whole;
        },
        nullptr, [&](auto before) { return BackUp(path, before, taken); });
    if (restored) {
        Prune(path, taken);
    } else {
        DropUnneededBackup(path, taken);
    }
    return restored;
}

// The directory's copy is tried first; only a write Windows refuses for want
// of rights goes to the twin, as it would for the game. A busy save (the game
// holds it open) is never sent there: the game would go on reading the
// directory's copy, or the twin's would shadow it later by surprise.
Status Session::Save(const SaveEntry& entry) {
    const SaveEntry now = LocateSave(HomesOf(entry), entry.name);
    // Either home's copy of the loaded save's name is the loaded save: what
    // the game wrote there must not be undone.
    const bool loadedSave = roster_ && IsLoadedName(now.path);
    Status saved = SaveInto(now.path, loadedSave ? SaveTarget::LoadedSave : SaveTarget::OtherSave);
    if (saved && loadedSave) {
        source_ = now.path;
    }
    if (saved || saved.error().kind != ErrorKind::AccessDenied) {
        return saved;
    }
    if (now.copy == SaveCopy::Directory && now.shadowed) {
        return RunAsAdministratorError();
    }
    if (!now.fallback) {
        return saved;
    }
    Result<std::vector<std::uint8_t>> read = ReadFile(now.path);
    if (!read) {
        return read.error();
    }
    const std::vector<std::uint8_t>& dirBytes = read.value();
    if (loadedSave && dirBytes != roster_->Source) {
        return ChangedError();
    }
    std::vector<std::uint8_t> bytes = dirBytes;
    WriteRoster(bytes, *roster_);
    Status written = WriteTwin(*now.fallback, dirBytes, bytes);
    if (written && loadedSave) {
        // The twin's copy is the loaded save from now on, as it is the game's.
        roster_->Source = std::move(bytes);
        source_ = *now.fallback;
    }
    return written;
}

namespace {

// Makes `folder` and the folders above it where missing, outermost first; a
// failure shows in the write that follows.
void MakeFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; at.has_relative_path(); at = at.parent_path()) {
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        static_cast<void>(sys::MakeDirectory(*it));
    }
}

} // namespace

Status Session::WriteTwin(const std::filesystem::path& twinFile,
                          std::span<const std::uint8_t> dirBytes,
                          std::span<const std::uint8_t> bytes) {
    const std::filesystem::path folder = twinFile.parent_path();
    // The twin's folders first, so that the backup goes beside its copy.
    MakeFolders(folder);
    std::filesystem::path taken;
    if (auto s = BackUp(twinFile, dirBytes, taken); !s) {
        return s;
    }
    Status written = WriteNewFile(folder, twinFile.filename(), bytes);
    if (written) {
        Prune(twinFile, taken);
    } else {
        // No twin's copy hides the directory's: its backup is not needed.
        static_cast<void>(sys::RemoveFile(taken));
    }
    return written;
}

Status Session::Restore(const SaveEntry& entry, const std::filesystem::path& backup) {
    const Result<std::vector<std::uint8_t>> wanted = ReadBackup(backup);
    if (!wanted) {
        return wanted.error();
    }
    const SaveEntry now = LocateSave(HomesOf(entry), entry.name);
    Status restored = RestoreInto(now.path, wanted.value());
    if (restored || restored.error().kind != ErrorKind::AccessDenied) {
        return restored;
    }
    if (now.copy == SaveCopy::Directory && now.shadowed) {
        return RunAsAdministratorError();
    }
    if (!now.fallback) {
        return restored;
    }
    const Result<std::vector<std::uint8_t>> read = ReadFile(now.path);
    if (!read) {
        return read.error();
    }
    if (read.value() == wanted.value()) {
        return Done{};
    }
    return WriteTwin(*now.fallback, read.value(), wanted.value());
}

RestoreEffect Session::EffectOfRestore(const std::filesystem::path& save, bool valueTyped) const {
    // Another save's restore leaves the roster and its edits alone.
    const bool reloads = IsLoadedFrom(save);
    return {reloads, reloads && (valueTyped || HoldsUnsavedEdits())};
}

bool Session::Holds(const std::filesystem::path& file) {
    const Result<Written> written = sys::WrittenAt(file);
    return !written || written.value().has_value();
}

Status Session::RestoreAnew(const SaveEntry& entry, const std::filesystem::path& backup) {
    const Result<std::vector<std::uint8_t>> wanted = ReadBackup(backup);
    if (!wanted) {
        return wanted.error();
    }
    // A copy that either home holds meanwhile stands for the save: the new
    // file would take its name or be hidden behind it.
    const SaveDirs homes = HomesOf(entry);
    if (Holds(homes.dir / entry.name) || (homes.twin && Holds(*homes.twin / entry.name))) {
        return ReplacedError();
    }
    // In the home its backups are in.
    const std::filesystem::path& path = entry.path;
    Status made = WriteNewFile(path.parent_path(), path.filename(), wanted.value());
    if (made || !entry.fallback || made.error().kind != ErrorKind::AccessDenied) {
        return made;
    }
    return WriteNewFile(entry.fallback->parent_path(), entry.fallback->filename(), wanted.value());
}

std::vector<SaveEntry> Session::GoneSaves(const SaveDirs& dirs) {
    const auto backedUp = [](const std::filesystem::path& dir) {
        std::vector<std::filesystem::path> names;
        for (std::filesystem::path& name : backup::BackedUpSaves(dir)) {
            if (IsSaveName(name)) {
                names.push_back(std::move(name));
            }
        }
        return names;
    };
    std::vector<SaveEntry> gone;
    const std::vector<std::filesystem::path> none;
    for (SaveEntry& entry :
         UnionOfSaves(dirs, backedUp(dirs.dir), dirs.twin ? backedUp(*dirs.twin) : none)) {
        if (!Holds(dirs.dir / entry.name) && !(dirs.twin && Holds(*dirs.twin / entry.name))) {
            gone.push_back(std::move(entry));
        }
    }
    return gone;
}

std::vector<backup::Backup> Session::BackupsOf(const SaveEntry& entry) {
    const SaveDirs homes = HomesOf(entry);
    std::vector<std::filesystem::path> saveDirs{DirOf(homes.dir / entry.name)};
    if (homes.twin) {
        saveDirs.push_back(DirOf(*homes.twin / entry.name));
    }
    return backup::ListBackups(saveDirs, entry.path.filename());
}

bool Session::OffersReread(const FileError& refusal) const {
    return refusal.kind == ErrorKind::Changed && HoldsUnsavedEdits();
}

bool Session::HoldsUnsavedEdits() const {
    return roster_ && core::HoldsUnsavedEdits(*roster_);
}

Result<CarryCounts> Session::Reread() {
    if (!roster_) {
        return FileError{ErrorKind::NotFound, {}};
    }
    // The copy that stands for the loaded save now: the twin's once the game
    // has saved it there.
    const std::filesystem::path path =
        loaded_ ? LocateSave(loaded_->homes, loaded_->name).path : source_;
    Result<Roster> read = LoadRoster(path);
    if (!read) {
        return read.error();
    }
    Roster& reread = read.value();
    const CarryCounts counts = CarryEdits(AsRead(*roster_), roster_->Heroes, reread.Heroes);
    roster_ = std::move(reread);
    source_ = path;
    return counts;
}

CheckOutcome Session::EnterField(std::optional<std::int32_t> hero, NumberField field,
                                 std::string_view text) {
    const CheckOutcome outcome = CheckValue(text, RuleOf(field));
    HeroRec* rec = Record(hero);
    if (outcome.status == CheckStatus::Accepted && rec) {
        SetField(*rec, field, outcome.value);
    }
    return outcome;
}

void Session::SetSide(std::optional<std::int32_t> hero, std::uint8_t side) {
    if (HeroRec* rec = Record(hero)) {
        rec->Side = side;
    }
}

void Session::SetType(std::optional<std::int32_t> hero, std::uint8_t type) {
    if (HeroRec* rec = Record(hero)) {
        rec->Type = type;
    }
}

bool Session::ApplyItem(std::optional<std::int32_t> hero, std::size_t slot, std::uint8_t code) {
    HeroRec* rec = Record(hero);
    if (!rec || slot >= rec->Items.size()) {
        return false;
    }
    SetField(*rec, FieldId::Items, code, slot);
    return true;
}

HeroRec* Session::Record(std::optional<std::int32_t> hero) {
    if (!roster_ || !hero || *hero < 0 ||
        static_cast<std::size_t>(*hero) >= roster_->Heroes.size()) {
        return nullptr;
    }
    return &roster_->Heroes[static_cast<std::size_t>(*hero)];
}

} // namespace core
