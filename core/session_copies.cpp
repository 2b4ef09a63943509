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
    std::vector<std::uint8_t>& bytes = read.value();
    const bool loadedSave = entry.path == source_;
    if (loadedSave && bytes != roster_->Source) {
        return ChangedError();
    }
    WriteRoster(bytes, *roster_);
    Status written = WriteNewFile(entry.fallback->parent_path(), entry.fallback->filename(), bytes);
    if (written && loadedSave) {
        // The twin's copy is the loaded save from now on, as it is the game's.
        roster_->Source = std::move(bytes);
        source_ = *entry.fallback;
        sourceTwin_.reset();
    }
    return written;
}

} // namespace core
