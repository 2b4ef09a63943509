#include "core/record.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace core {
namespace {

std::int64_t OffsetOf(std::int32_t pos) {
    return static_cast<std::int64_t>(pos) - 1;
}

// The storage of a field, chosen at compile time, so that the layout table
// turns into straight-line code for the hundreds of thousands of records a
// large save holds.
template <FieldId Id, typename Rec> constexpr auto& Storage(Rec& rec, std::size_t slot) {
    if constexpr (Id == FieldId::Side) {
        return rec.Side;
    } else if constexpr (Id == FieldId::Atk) {
        return rec.Atk;
    } else if constexpr (Id == FieldId::Lead) {
        return rec.Lead;
    } else if constexpr (Id == FieldId::Inte) {
        return rec.Inte;
    } else if constexpr (Id == FieldId::Hp) {
        return rec.Hp;
    } else if constexpr (Id == FieldId::Mp) {
        return rec.Mp;
    } else if constexpr (Id == FieldId::Type) {
        return rec.Type;
    } else if constexpr (Id == FieldId::LV) {
        return rec.LV;
    } else if constexpr (Id == FieldId::Exp) {
        return rec.Exp;
    } else {
        static_assert(Id == FieldId::Items);
        return rec.Items[slot];
    }
}

// Calls `use` with the storage of the field `id` names, chosen at run time.
template <typename Rec, typename Use>
constexpr decltype(auto) WithField(Rec& rec, FieldId id, std::size_t slot, Use&& use) {
    switch (id) {
    case FieldId::Side:
        return use(Storage<FieldId::Side>(rec, slot));
    case FieldId::Atk:
        return use(Storage<FieldId::Atk>(rec, slot));
    case FieldId::Lead:
        return use(Storage<FieldId::Lead>(rec, slot));
    case FieldId::Inte:
        return use(Storage<FieldId::Inte>(rec, slot));
    case FieldId::Hp:
        return use(Storage<FieldId::Hp>(rec, slot));
    case FieldId::Mp:
        return use(Storage<FieldId::Mp>(rec, slot));
    case FieldId::Type:
        return use(Storage<FieldId::Type>(rec, slot));
    case FieldId::LV:
        return use(Storage<FieldId::LV>(rec, slot));
    case FieldId::Exp:
        return use(Storage<FieldId::Exp>(rec, slot));
    case FieldId::Items:
        break;
    }
    assert(slot < ItemSlots);
    return use(Storage<FieldId::Items>(rec, slot));
}

template <std::size_t F> void DecodeField(const std::uint8_t* record, HeroRec& rec) {
    constexpr FieldSpec f = RecordLayout[F];
    if constexpr (f.width == 1 && f.count > 1) {
        // A run of byte slots has no byte order: it is copied whole.
        std::memcpy(&Storage<f.id>(rec, 0), record + f.offset, f.count);
        return;
    }
    for (std::size_t k = 0; k < f.count; ++k) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < f.width; ++b) {
            bits |= static_cast<std::uint32_t>(record[f.offset + k * f.width + b]) << (8 * b);
        }
        auto& field = Storage<f.id>(rec, k);
        using Unsigned = std::make_unsigned_t<std::remove_reference_t<decltype(field)>>;
        field = static_cast<std::remove_reference_t<decltype(field)>>(static_cast<Unsigned>(bits));
    }
}

template <std::size_t F> void EncodeField(const HeroRec& rec, std::uint8_t* record) {
    constexpr FieldSpec f = RecordLayout[F];
    if constexpr (f.width == 1 && f.count > 1) {
        std::memcpy(record + f.offset, &Storage<f.id>(rec, 0), f.count);
        return;
    }
    for (std::size_t k = 0; k < f.count; ++k) {
        const auto& field = Storage<f.id>(rec, k);
        using Unsigned = std::make_unsigned_t<std::remove_cvref_t<decltype(field)>>;
        const auto bits = static_cast<std::uint32_t>(static_cast<Unsigned>(field));
        for (std::size_t b = 0; b < f.width; ++b) {
            record[f.offset + k * f.width + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
}

constexpr std::size_t MemberOffset(FieldId id) {
    switch (id) {
    case FieldId::Side:
        return offsetof(HeroRec, Side);
    case FieldId::Atk:
        return offsetof(HeroRec, Atk);
    case FieldId::Lead:
        return offsetof(HeroRec, Lead);
    case FieldId::Inte:
        return offsetof(HeroRec, Inte);
    case FieldId::Hp:
        return offsetof(HeroRec, Hp);
    case FieldId::Mp:
        return offsetof(HeroRec, Mp);
    case FieldId::Type:
        return offsetof(HeroRec, Type);
    case FieldId::LV:
        return offsetof(HeroRec, LV);
    case FieldId::Exp:
        return offsetof(HeroRec, Exp);
    case FieldId::Items:
        break;
    }
    return offsetof(HeroRec, Items);
}

constexpr std::size_t MemberSize(FieldId id) {
    HeroRec rec;
    return id == FieldId::Items
               ? sizeof(rec.Items)
               : WithField(rec, id, 0, [](const auto& field) { return sizeof(field); });
}

// On a little-endian machine HeroRec holds, from Side on, exactly the bytes
// the layout table gives a record on disk. A record is then one copy of its
// 26 bytes, which makes loading a large save several times faster; elsewhere
// the table is followed field by field.
constexpr std::size_t FirstByte = offsetof(HeroRec, Side);
constexpr bool StoredAsOnDisk() {
    if (std::endian::native != std::endian::little ||
        FirstByte + static_cast<std::size_t>(RecordSize) > sizeof(HeroRec)) {
        return false;
    }
    return std::all_of(RecordLayout.begin(), RecordLayout.end(), [](const FieldSpec& f) {
        return MemberOffset(f.id) == FirstByte + f.offset && MemberSize(f.id) == f.width * f.count;
    });
}

// Every field of the layout table, in its order, from or into one record's
// bytes. The two sides never overlap, and saying so lets the compiler merge
// neighbouring fields into wider moves.
template <std::size_t... F>
void Decode(const std::uint8_t* __restrict record, HeroRec* __restrict rec,
            std::index_sequence<F...>) {
    if constexpr (StoredAsOnDisk()) {
        std::memcpy(reinterpret_cast<unsigned char*>(rec) + FirstByte, record, RecordSize);
    } else {
        (DecodeField<F>(record, *rec), ...);
    }
}

template <std::size_t... F>
void Encode(const HeroRec* __restrict rec, std::uint8_t* __restrict record,
            std::index_sequence<F...>) {
    if constexpr (StoredAsOnDisk()) {
        std::memcpy(record, reinterpret_cast<const unsigned char*>(rec) + FirstByte, RecordSize);
    } else {
        (EncodeField<F>(*rec, record), ...);
    }
}

constexpr auto AllFields = std::make_index_sequence<RecordLayout.size()>{};

// The table must cover the record exactly, with no field overlapping another.
constexpr bool LayoutCoversRecord() {
    std::array<int, RecordSize> owners{};
    for (const FieldSpec& f : RecordLayout) {
        for (std::size_t at = f.offset; at < f.offset + f.width * f.count; ++at) {
            if (at >= owners.size() || owners[at]++ != 0) {
                return false;
            }
        }
    }
    return std::all_of(owners.begin(), owners.end(), [](int n) { return n == 1; });
}
static_assert(LayoutCoversRecord());

} // namespace

const FieldSpec& SpecOf(FieldId id) {
    return *std::find_if(RecordLayout.begin(), RecordLayout.end(),
                         [id](const FieldSpec& f) { return f.id == id; });
}

std::int32_t GetField(const HeroRec& rec, FieldId id, std::size_t slot) {
    return WithField(rec, id, slot, [](const auto& field) { return std::int32_t{field}; });
}

void SetField(HeroRec& rec, FieldId id, std::int32_t value, std::size_t slot) {
    WithField(rec, id, slot, [value](auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        field = static_cast<Field>(static_cast<std::make_unsigned_t<Field>>(value));
    });
}

std::int32_t RecordCount(std::int64_t fileLength) {
    return static_cast<std::int32_t>((fileLength - RecordBase) / RecordSize);
}

std::int32_t RecordPos(std::int32_t index) {
    return static_cast<std::int32_t>(RecordBase + RecordSize * index);
}

void ReadRecord(std::span<const std::uint8_t> file, std::int32_t index, HeroRec& rec) {
    rec.Pos = RecordPos(index);
    const auto base = static_cast<std::size_t>(OffsetOf(rec.Pos));
    constexpr auto size = static_cast<std::size_t>(RecordSize);
    if (base + size <= file.size()) {
        Decode(file.data() + base, &rec, AllFields);
        return;
    }
    // Bytes past the end of the file are not there to read: they count as the
    // zero a fresh record holds.
    std::array<std::uint8_t, size> present{};
    if (base < file.size()) {
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(base), file.end(), present.begin());
    }
    Decode(present.data(), &rec, AllFields);
}

std::vector<HeroRec> ReadRecords(std::span<const std::uint8_t> file, std::int32_t count) {
    std::vector<HeroRec> heroes(static_cast<std::size_t>(std::max(count, 0)));
    // The records wholly inside the file are decoded straight from its bytes;
    // only a last, partial one needs ReadRecord's care.
    const auto size = static_cast<std::int64_t>(file.size());
    const std::int64_t first = RecordBase - 1;
    const std::int64_t whole =
        size < first ? 0 : std::min<std::int64_t>((size - first) / RecordSize, count);
    for (std::int64_t i = 0; i < whole; ++i) {
        HeroRec& rec = heroes[static_cast<std::size_t>(i)];
        rec.Pos = RecordPos(static_cast<std::int32_t>(i));
        Decode(file.data() + first + RecordSize * i, &rec, AllFields);
    }
    for (auto i = static_cast<std::int32_t>(whole); i < count; ++i) {
        ReadRecord(file, i, heroes[static_cast<std::size_t>(i)]);
    }
    return heroes;
}

void WriteRecord(std::vector<std::uint8_t>& file, const HeroRec& rec) {
    const auto base = static_cast<std::size_t>(OffsetOf(rec.Pos));
    if (file.size() < base + RecordSize) {
        file.resize(base + RecordSize, 0);
    }
    Encode(&rec, file.data() + base, AllFields);
}

} // namespace core
