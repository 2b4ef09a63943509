#include "core/newfile.h"
#include "core/rewrite.h"
#include "core/session.h"

namespace core {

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

} // namespace core
