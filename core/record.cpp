#include "record.h"

#include <algorithm>
#include <cassert>

namespace core {
namespace {

// The storage of a field in HeroRec, whatever its type.
template <typename Rec> auto& Member(Rec& rec, FieldId id, std::size_t slot) {
    switch (id) {
    case FieldId::Side:
        return rec.Side;
    case FieldId::Atk:
        return rec.Atk;
    case FieldId::Lead:
        return rec.Lead;
    case FieldId::Inte:
        return rec.Inte;
    case FieldId::Type:
        return rec.Type;
    case FieldId::LV:
        return rec.LV;
    case FieldId::Exp:
        return rec.Exp;
    case FieldId::Items:
        return rec.Items.at(slot);
    case FieldId::Hp:
    case FieldId::Mp:
        break;
    }
    assert(false && "16-bit fields are reached through Word()");
    return rec.Side;
}

template <typename Rec> auto& Word(Rec& rec, FieldId id) {
    return id == FieldId::Hp ? rec.Hp : rec.Mp;
}

bool IsWord(FieldId id) {
    return id == FieldId::Hp || id == FieldId::Mp;
}

std::int64_t OffsetOf(std::int32_t pos) {
    return static_cast<std::int64_t>(pos) - 1;
}

} // namespace

const FieldSpec& SpecOf(FieldId id) {
    return *std::find_if(RecordLayout.begin(), RecordLayout.end(),
                         [id](const FieldSpec& f) { return f.id == id; });
}

std::int32_t GetField(const HeroRec& rec, FieldId id, std::size_t slot) {
    if (IsWord(id)) {
        return Word(rec, id);
    }
    return Member(rec, id, slot);
}

void SetField(HeroRec& rec, FieldId id, std::int32_t value, std::size_t slot) {
    if (IsWord(id)) {
        Word(rec, id) = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    } else {
        Member(rec, id, slot) = static_cast<std::uint8_t>(value);
    }
}

std::int32_t RecordCount(std::int64_t fileLength) {
    return static_cast<std::int32_t>((fileLength - RecordBase) / RecordSize);
}

std::int32_t RecordPos(std::int32_t index) {
    return static_cast<std::int32_t>(RecordBase + RecordSize * index);
}

void ReadRecord(std::span<const std::uint8_t> file, std::int32_t index, HeroRec& rec) {
    rec.Pos = RecordPos(index);
    const std::int64_t base = OffsetOf(rec.Pos);
    const auto size = static_cast<std::int64_t>(file.size());
    for (const FieldSpec& f : RecordLayout) {
        for (std::size_t k = 0; k < f.count; ++k) {
            const std::int64_t at = base + static_cast<std::int64_t>(f.offset + k * f.width);
            std::uint32_t bits = 0;
            for (std::size_t b = 0; b < f.width; ++b) {
                const std::int64_t byte = at + static_cast<std::int64_t>(b);
                if (byte < size) {
                    bits |= static_cast<std::uint32_t>(file[static_cast<std::size_t>(byte)])
                            << (8 * b);
                }
            }
            SetField(rec, f.id, static_cast<std::int32_t>(bits), k);
        }
    }
}

void WriteRecord(std::vector<std::uint8_t>& file, const HeroRec& rec) {
    const auto base = static_cast<std::size_t>(OffsetOf(rec.Pos));
    if (file.size() < base + RecordSize) {
        file.resize(base + RecordSize, 0);
    }
    for (const FieldSpec& f : RecordLayout) {
        for (std::size_t k = 0; k < f.count; ++k) {
            const auto bits = static_cast<std::uint32_t>(GetField(rec, f.id, k));
            const std::size_t at = base + f.offset + k * f.width;
            for (std::size_t b = 0; b < f.width; ++b) {
                file[at + b] = static_cast<std::uint8_t>(bits >> (8 * b));
            }
        }
    }
}

} // namespace core
