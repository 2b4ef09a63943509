#include "core/session.h"

#include "core/backup.h"
#include "core/rewrite.h"
#include "core/sides.h"
#include "core/texts.h"

#include <algorithm>

namespace core {
namespace {

std::filesystem::path DirOf(const std::filesystem::path& save) {
    return save.has_parent_path() ? save.parent_path() : std::filesystem::path(".");
}

// The save as it is on disk just before the write; without that copy nothing
// is written.
Status BackUp(const std::filesystem::path& save, std::span<const std::uint8_t> before) {
    auto taken = backup::TakeBackup(DirOf(save), save.filename(), before);
    if (!taken) {
        return FileError{ErrorKind::Refused, taken.error().detail};
    }
    return Done{};
}

// Once a save has happened, the oldest backups of it go. A backup that cannot
// be removed costs only its space: the save stands.
void Prune(const std::filesystem::path& save) {
    static_cast<void>(backup::PruneBackups(DirOf(save), save.filename()));
}

} // namespace

Status Session::Load(const std::filesystem::path& path) {
    Result<Roster> read = LoadRoster(path);
    if (!read) {
        return read.error();
    }
    roster_ = std::move(read.value());
    source_ = path;
    return Done{};
}

Status Session::Save(const std::filesystem::path& path) {
    if (!roster_) {
        return FileError{ErrorKind::NotFound, {}};
    }
    // Only the save the roster came from must still hold what was read.
    const SaveTarget target = path == source_ ? SaveTarget::LoadedSave : SaveTarget::OtherSave;
    const Status saved =
        SaveRoster(path, *roster_, target, [&path](auto before) { return BackUp(path, before); });
    if (saved) {
        Prune(path);
    }
    return saved;
}

Status Session::Restore(const std::filesystem::path& path, const std::filesystem::path& backup) {
    const Result<std::vector<std::uint8_t>> read = ReadFile(backup);
    if (!read) {
        const FileError& e = read.error();
        return FileError{ErrorKind::Refused,
                         e.kind == ErrorKind::NotFound
                             ? std::string(texts::BackupGone)
                             : std::string(texts::BackupUnreadable) + BackupErrorText(e)};
    }
    const std::vector<std::uint8_t>& wanted = read.value();
    const Status restored = RewriteFile(
        path,
        [&](std::vector<std::uint8_t>& bytes) -> Result<ByteRange> {
            const ByteRange whole{0, std::max(bytes.size(), wanted.size())};
            bytes = wanted;
            return whole;
        },
        nullptr, [&path](auto before) { return BackUp(path, before); });
    if (restored) {
        Prune(path);
    }
    return restored;
}

std::vector<backup::Backup> Session::BackupsOf(const std::filesystem::path& path) {
    return backup::ListBackups(DirOf(path), path.filename());
}

CheckOutcome Session::EnterField(std::optional<std::int32_t> hero, FieldId field,
                                 std::string_view text) {
    const CheckOutcome outcome = CheckValue(text, RuleOf(field));
    HeroRec* rec = Record(hero);
    if (outcome.status == CheckStatus::Accepted && rec) {
        SetField(*rec, field, outcome.value);
    }
    return outcome;
}

void Session::SetSide(std::optional<std::int32_t> hero, std::string_view entry) {
    HeroRec* rec = Record(hero);
    if (const auto side = SideOfEntry(entry); side && rec) {
        rec->Side = *side;
    }
}

void Session::SetType(std::optional<std::int32_t> hero, int position) {
    if (HeroRec* rec = Record(hero); rec && position >= 0) {
        rec->Type = static_cast<std::uint8_t>(position);
    }
}

std::optional<std::uint8_t> Session::ApplyItem(std::optional<std::int32_t> hero, std::size_t slot,
                                               int position, bool pickedByUser) {
    HeroRec* rec = Record(hero);
    if (!rec || position < 0 || slot >= rec->Items.size()) {
        return std::nullopt;
    }
    const std::uint8_t code =
        position == NoItemEntry && pickedByUser ? NoItem : static_cast<std::uint8_t>(position);
    SetField(*rec, FieldId::Items, code, slot);
    return code;
}

HeroRec* Session::Record(std::optional<std::int32_t> hero) {
    if (!roster_ || !hero || *hero < 0 ||
        static_cast<std::size_t>(*hero) >= roster_->Heroes.size()) {
        return nullptr;
    }
    return &roster_->Heroes[static_cast<std::size_t>(*hero)];
}

} // namespace core
