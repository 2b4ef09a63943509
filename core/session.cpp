#include "core/session.h"

#include "core/sides.h"

namespace core {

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
    return SaveRoster(path, *roster_, target);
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
