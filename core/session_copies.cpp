#include "core/rewrite.h"
#include "core/session.h"

namespace core {

// The directory's copy is tried first; only a write Windows refuses for want
// of rights goes to the twin, as it would for the game. A busy save (the game
// holds it open) is never sent there: the game would go on reading the
// directory's copy, or the twin's would shadow it later by surprise.
Status Session::Save(const SaveEntry& entry) {
    Status saved = Save(entry.path);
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
    }
    return written;
}

} // namespace core
