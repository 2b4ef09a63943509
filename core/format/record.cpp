// Hero records read from and written into a save's bytes by the layout table.
#include "core/format/record.h"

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

// The member of layout row F, known at compile time, so that the layout
// table turns into straight-line code for the hundreds of thousands of records
// a large save holds.
template <std::size_t F>
constexpr auto MemberOf = std::get<RecordLayout[F].member.index()>(RecordLayout[F].member);

// The k-th value a member holds: the member itself, or slot k of a run.
template <typename Storage> constexpr auto& ValueAt(Storage& storage, std::size_t k) {
    if constexpr (Values<std::remove_const_t<Storage>>::count > 1) {
        assert(k < storage.size());
        return storage[k];
    } else {
        return storage;
    }
}

// Calls `use` with the value of the field `id` names, chosen at run time.
template <typename Rec, typename Use>
decltype(auto) WithField(Rec& rec, FieldId id, std::size_t slot, Use&& use) {
    return std::visit(
        [&](auto member) -> decltype(auto) { return use(ValueAt(rec.*member, slot)); },
        SpecOf(id).member);
}

template <std::size_t F> constexpr void DecodeField(const std::uint8_t* record, HeroRec& rec) {
    constexpr FieldSpec f = RecordLayout[F];
    auto& storage = rec.*MemberOf<F>;
    if constexpr (f.Width() == 1 && f.Count() > 1) {
        // A run of byte slots has no byte order: it is copied whole.
        std::copy_n(record + f.offset, f.Count(), storage.begin());
        return;
    }
    for (std::size_t k = 0; k < f.Count(); ++k) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < f.Width(); ++b) {
            bits |= static_cast<std::uint32_t>(record[f.offset + k * f.Width() + b]) << (8 * b);
        }
        auto& field = ValueAt(storage, k);
        using Field = std::remove_reference_t<decltype(field)>;
        field = static_cast<Field>(static_cast<std::make_unsigned_t<Field>>(bits));
    }
}

template <std::size_t F> constexpr void EncodeField(const HeroRec& rec, std::uint8_t* record) {
    constexpr FieldSpec f = RecordLayout[F];
    const auto& storage = rec.*MemberOf<F>;
    if constexpr (f.Width() == 1 && f.Count() > 1) {
        std::copy_n(storage.begin(), f.Count(), record + f.offset);
        return;
    }
    for (std::size_t k = 0; k < f.Count(); ++k) {
        const auto& field = ValueAt(storage, k);
        using Unsigned = std::make_unsigned_t<std::remove_cvref_t<decltype(field)>>;
        const auto bits = static_cast<std::uint32_t>(static_cast<Unsigned>(field));
        for (std::size_t b = 0; b < f.Width(); ++b) {
            record[f.offset + k * f.Width() + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
}

// Every field of the layout table, in its order, decoded field by field.
template <std::size_t... F>
constexpr void DecodeEachField(const std::uint8_t* record, HeroRec& rec,
                               std::index_sequence<F...>) {
    (DecodeField<F>(record, rec), ...);
}

constexpr auto AllFields = std::make_index_sequence<RecordLayout.size()>{};

// On a little-endian machine HeroRec holds, from Side on, exactly the bytes
// the layout table gives a record on disk. A record is then one copy of its
// 26 bytes, which makes loading a large save several times faster; elsewhere
// the table is followed field by field. Whether it does is seen by decoding a
// record whose every byte differs through the table and finding each byte in
// HeroRec where the file has it.
constexpr std::size_t FirstByte = offsetof(HeroRec, Side);
constexpr bool StoredAsOnDisk() {
    if (std::endian::native != std::endian::little ||
        FirstByte + static_cast<std::size_t>(RecordSize) > sizeof(HeroRec)) {
        return false;
    }
    std::array<std::uint8_t, RecordSize> disk{};
    for (std::size_t at = 0; at < disk.size(); ++at) {
        disk[at] = static_cast<std::uint8_t>(at + 1);
    }
    HeroRec rec;
    DecodeEachField(disk.data(), rec, AllFields);
    const auto memory = std::bit_cast<std::array<unsigned char, sizeof(HeroRec)>>(rec);
    return std::equal(disk.begin(), disk.end(), memory.begin() + FirstByte);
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

// The table must cover the record exactly, with no field overlapping another.
constexpr bool LayoutCoversRecord() {
    std::array<int, RecordSize> owners{};
    for (const FieldSpec& f : RecordLayout) {
        for (std::size_t at = f.offset; at < f.offset + f.Width() * f.Count(); ++at) {
            if (at >= owners.size() || owners[at]++ != 0) {
                return false;
            }
        }
    }
    return std::all_of(owners.begin(), owners.end(), [](int n) { return n == 1; });
}
static_assert(LayoutCoversRecord());

} // namespace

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

std::vector<std::int32_t> RecordsDifferingFrom(std::span<const std::uint8_t> file,
                                               std::span<const HeroRec> heroes) {
    std::vector<std::int32_t> differing;
    constexpr auto size = static_cast<std::size_t>(RecordSize);
    const std::size_t first = static_cast<std::size_t>(RecordBase - 1);
    const std::size_t whole =
        file.size() < first ? 0 : std::min((file.size() - first) / size, heroes.size());
    // One pass over both, a record compared as it is stored: a large save
    // holds a million of them.
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* disk = file.data() + first + size * i;
        bool same = false;
        if constexpr (StoredAsOnDisk()) {
            same = std::memcmp(reinterpret_cast<const unsigned char*>(&heroes[i]) + FirstByte, disk,
                               size) == 0;
        } else {
            std::array<std::uint8_t, size> bytes;
            Encode(&heroes[i], bytes.data(), AllFields);
            same = std::memcmp(bytes.data(), disk, size) == 0;
        }
        if (!same) {
            differing.push_back(static_cast<std::int32_t>(i));
        }
    }
    for (std::size_t i = whole; i < heroes.size(); ++i) {
        differing.push_back(static_cast<std::int32_t>(i));
    }
    return differing;
}

std::array<std::uint8_t, RecordSize> DiskBytesOf(const HeroRec& rec) {
    std::array<std::uint8_t, RecordSize> bytes;
    Encode(&rec, bytes.data(), AllFields);
    return bytes;
}

void WriteRecord(std::vector<std::uint8_t>& file, const HeroRec& rec) {
    const auto base = static_cast<std::size_t>(OffsetOf(rec.Pos));
    if (file.size() < base + RecordSize) {
        file.resize(base + RecordSize, 0);
    }
    Encode(&rec, file.data() + base, AllFields);
}

} // namespace core
