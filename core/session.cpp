// The editing session: the loaded roster, its edits, and its saves, restores and backups.
#include "core/session.h"

#include "core/backup.h"
#include "core/rewrite.h"
#include "core/sides.h"
#include "core/texts.h"

#include <algorithm>

namespace core {
namespace {

std::filesystem::path DirOf(const std::filesystem::path& save) {
    // A bare file name has an empty parent path, so the current directory is named outright.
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

Status Session::Load(const std::filesystem::path& path) {
    Result<Roster> read = LoadRoster(path);
    if (!read) {
        return read.error();
    }
    roster_ = std::move(read.value());
    source_ = path;
    sourceTwin_.reset();
    return Done{};
}

Status Session::Load(const SaveEntry& entry) {
    Status loaded = Load(entry.path);
    if (loaded) {
        sourceTwin_ = entry.fallback;
    }
    return loaded;
}

Status Session::Save(const std::filesystem::path& path) {
    // Only the save the roster came from must still hold what was read.
    return SaveInto(path, path == source_ ? SaveTarget::LoadedSave : SaveTarget::OtherSave);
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
    }
    return saved;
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
    std::vector<std::uint8_t> backedUp;
    const Status restored = RewriteFile(
        path,
        [&](std::vector<std::uint8_t>& bytes) -> Result<ByteRange> {
            const ByteRange whole{0, std::max(bytes.size(), wanted.size())};
            bytes = wanted;
            return whole;
        },
        nullptr,
        [&](auto before) {
            backedUp.assign(before.begin(), before.end());
            return BackUp(path, before, taken);
        });
    if (restored) {
        Prune(path, taken);
    } else if (!taken.empty()) {
        // Refused before anything was written: the save is as its backup
        // holds it, and that backup goes again.
        const Result<std::vector<std::uint8_t>> now = ReadFile(path);
        std::error_code ec;
        if (now && now.value() == backedUp) {
            std::filesystem::remove(taken, ec);
        }
    }
    return restored;
}

// The directory's copy is tried first; only a write Windows refuses for want
// of rights goes to the twin, as it would for the game. A busy save (the game
// holds it open) is never sent there: the game would go on reading the
// directory's copy, or the twin's would shadow it later by surprise.
Status Session::Save(const SaveEntry& entry) {
    // The twin's copy of the loaded save's name is the loaded save, made by
    // the game's own save there: what the game wrote must not be undone.
    const bool loadedTwin = entry.path != source_ && sourceTwin_ &&
                            entry.path.parent_path() == sourceTwin_->parent_path() &&
                            SameSaveName(entry.path.filename(), sourceTwin_->filename());
    Status saved =
        SaveInto(entry.path, entry.path == source_ || loadedTwin ? SaveTarget::LoadedSave
                                                                 : SaveTarget::OtherSave);
    if (saved && loadedTwin) {
        source_ = entry.path;
        sourceTwin_.reset();
    }
    if (saved || !entry.fallback || saved.error().kind != ErrorKind::AccessDenied) {
        return saved;
    }
    Result<std::vector<std::uint8_t>> read = ReadFile(entry.path);
    if (!read) {
        return read.error();
    }
    const std::vector<std::uint8_t>& dirBytes = read.value();
    const bool loadedSave = entry.path == source_;
    if (loadedSave && dirBytes != roster_->Source) {
        return ChangedError();
    }
    std::vector<std::uint8_t> bytes = dirBytes;
    WriteRoster(bytes, *roster_);
    Status written = WriteTwin(*entry.fallback, dirBytes, bytes);
    if (written && loadedSave) {
        // The twin's copy is the loaded save from now on, as it is the game's.
        roster_->Source = std::move(bytes);
        source_ = *entry.fallback;
        sourceTwin_.reset();
    }
    return written;
}

Status Session::WriteTwin(const std::filesystem::path& twinFile,
                          std::span<const std::uint8_t> dirBytes,
                          std::span<const std::uint8_t> bytes) {
    const std::filesystem::path folder = twinFile.parent_path();
    // The twin's folders first, so that the backup goes beside its copy; a
    // failure here shows in the write.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::path taken;
    if (auto s = BackUp(twinFile, dirBytes, taken); !s) {
        return s;
    }
    Status written = WriteNewFile(folder, twinFile.filename(), bytes);
    if (written) {
        Prune(twinFile, taken);
    } else {
        // No twin's copy hides the directory's: its backup is not needed.
        std::filesystem::remove(taken, ec);
    }
    return written;
}

Status Session::Restore(const SaveEntry& entry, const std::filesystem::path& backup) {
    const Result<std::vector<std::uint8_t>> wanted = ReadBackup(backup);
    if (!wanted) {
        return wanted.error();
    }
    Status restored = RestoreInto(entry.path, wanted.value());
    if (restored || !entry.fallback || restored.error().kind != ErrorKind::AccessDenied) {
        return restored;
    }
    const Result<std::vector<std::uint8_t>> read = ReadFile(entry.path);
    if (!read) {
        return read.error();
    }
    if (read.value() == wanted.value()) {
        return Done{};
    }
    return WriteTwin(*entry.fallback, read.value(), wanted.value());
}

Status Session::RestoreAnew(const SaveEntry& entry, const std::filesystem::path& backup) {
    const Result<std::vector<std::uint8_t>> wanted = ReadBackup(backup);
    if (!wanted) {
        return wanted.error();
    }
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
    const auto present = [](const std::filesystem::path& file) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(file, ec));
    };
    std::vector<SaveEntry> gone;
    const std::vector<std::filesystem::path> none;
    for (SaveEntry& entry :
         UnionOfSaves(dirs, backedUp(dirs.dir), dirs.twin ? backedUp(*dirs.twin) : none)) {
        if (!present(dirs.dir / entry.name) && !(dirs.twin && present(*dirs.twin / entry.name))) {
            gone.push_back(std::move(entry));
        }
    }
    return gone;
}

std::vector<backup::Backup> Session::BackupsOf(const SaveEntry& entry) {
    std::vector<std::filesystem::path> saveDirs{DirOf(entry.path)};
    if (entry.shadowed) {
        saveDirs.push_back(DirOf(*entry.shadowed));
    }
    return backup::ListBackups(saveDirs, entry.path.filename());
}

bool Session::HasEdits() const {
    return roster_ && HoldsUnsavedEdits(*roster_);
}

Result<CarryCounts> Session::Reread() {
    if (!roster_) {
        return FileError{ErrorKind::NotFound, {}};
    }
    Result<Roster> read = LoadRoster(source_);
    if (!read) {
        return read.error();
    }
    Roster& reread = read.value();
    const CarryCounts counts = CarryEdits(AsRead(*roster_), roster_->Heroes, reread.Heroes);
    roster_ = std::move(reread);
    return counts;
}

CheckOutcome Session::EnterField(std::optional<std::int32_t> hero, FieldId field,
                                 std::string_view text) {
    // The text is checked even when no general is chosen, so the caller gets its outcome either
    // way.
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

// The bound is the number of records held, not HeroCount, so the leader can be edited even when
// HeroCount is 0. The pointer is good only until the roster is replaced.
HeroRec* Session::Record(std::optional<std::int32_t> hero) {
    if (!roster_ || !hero || *hero < 0 ||
        static_cast<std::size_t>(*hero) >= roster_->Heroes.size()) {
        return nullptr;
    }
    return &roster_->Heroes[static_cast<std::size_t>(*hero)];
}

} // namespace core
