#include "core/session.h"

#include "core/backup.h"
#include "core/rewrite.h"
#include "core/sides.h"

#include <algorithm>

namespace core {
namespace {

std::filesystem::path DirOf(const std::filesystem::path& save) {
    return save.has_parent_path() ? save.parent_path() : std::filesystem::path(".");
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
        return FileError{ErrorKind::Refused, e.kind == ErrorKind::NotFound
                                                 ? "备份已不存在"
                                                 : "无法读取备份:" + e.detail};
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
