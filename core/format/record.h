#pragma once

#include "core/files/file_bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

// The hero record as it lies in a save file and in memory. This header and
// record.cpp are the only places that know byte positions.
namespace core {

// Positions are counted from 1, as the game's tools count them: position p is
// byte offset p - 1.
inline constexpr std::int64_t RecordBase = 6740;
inline constexpr std::int64_t RecordSize = 26;
inline constexpr std::uint8_t NoItem = 255;
inline constexpr std::size_t ItemSlots = 15;

// The fields of a general, named as the game's tools name them; the window
// shows each under the caption given here.
//   Side  所属    the side the general serves; record 0's is the player's own
//   Atk   武力    force (attack)
//   Lead  统帅    leadership
//   Inte  智力    intelligence
//   Hp    耐力值  endurance points, signed
//   Mp    策略值  strategy points, signed
//   Type  兵种    troop type, a code into the troop names
//   LV    等级    level
//   Exp   经验    experience
//   Items 物品    fifteen item slots, each a code into the item names or NoItem
// Pos is no field of the file: it is where the record was read from.
struct HeroRec {
    std::int32_t Pos = 0;
    std::uint8_t Side = 0;
    std::uint8_t Atk = 0;
    std::uint8_t Lead = 0;
    std::uint8_t Inte = 0;
    std::int16_t Hp = 0;
    std::int16_t Mp = 0;
    std::uint8_t Type = 0;
    std::uint8_t LV = 0;
    std::uint8_t Exp = 0;
    std::array<std::uint8_t, ItemSlots> Items{};

    bool operator==(const HeroRec&) const = default;
};

// In the order of the record; RecordLayout holds one row per field, at the
// field's own index. The enumerators take their indices from 0 on, in turn.
enum class FieldId : std::uint8_t { Side, Atk, Lead, Inte, Hp, Mp, Type, LV, Exp, Items };

// Whether `id` is one of FieldId's enumerators. The switch names each and has
// no default, so that a field added anywhere in FieldId fails to compile here
// until it is named, and FieldCount counts it from then on.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#endif
constexpr bool IsFieldId(FieldId id) {
    switch (id) {
    case FieldId::Side:
    case FieldId::Atk:
    case FieldId::Lead:
    case FieldId::Inte:
    case FieldId::Hp:
    case FieldId::Mp:
    case FieldId::Type:
    case FieldId::LV:
    case FieldId::Exp:
    case FieldId::Items:
        return true;
    }
    return false;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The enumerators of FieldId: those from index 0 to the first that is none.
constexpr std::size_t CountFields() {
    std::size_t count = 0;
    while (IsFieldId(static_cast<FieldId>(count))) {
        ++count;
    }
    return count;
}
inline constexpr std::size_t FieldCount = CountFields();

constexpr std::size_t IndexOf(FieldId id) {
    return static_cast<std::size_t>(id);
}

// Where a field's value lives in HeroRec: one number, or the run of item slots.
template <typename T> using Member = T HeroRec::*;
using FieldMember = std::variant<Member<std::uint8_t>, Member<std::int16_t>,
                                 Member<std::array<std::uint8_t, ItemSlots>>>;

// The values a member holds: its type and how many (one, or a run's length).
template <typename T> struct Values {
    using Type = T;
    static constexpr std::size_t count = 1;
};
template <typename T, std::size_t N> struct Values<std::array<T, N>> {
    using Type = T;
    static constexpr std::size_t count = N;
};
template <typename M> struct ValuesOfMember;
template <typename T> struct ValuesOfMember<T HeroRec::*> : Values<T> {};

// One field of the on-disk record: the values of `member`, each as wide as
// its type, little-endian, one after another from `offset` bytes into the
// record.
struct FieldSpec {
    FieldId id;
    std::size_t offset;
    FieldMember member;

    constexpr std::size_t Width() const {
        return std::visit([](auto m) { return sizeof(typename ValuesOfMember<decltype(m)>::Type); },
                          member);
    }
    constexpr bool IsSigned() const {
        return std::visit(
            [](auto m) { return std::is_signed_v<typename ValuesOfMember<decltype(m)>::Type>; },
            member);
    }
    constexpr std::size_t Count() const {
        return std::visit([](auto m) { return ValuesOfMember<decltype(m)>::count; }, member);
    }
};

// The record layout, in the order the fields are read and written: the
// order of FieldId, so that a field's row is found by its index.
inline constexpr auto RecordLayout = std::to_array<FieldSpec>({
    {FieldId::Side, 0, &HeroRec::Side},
    {FieldId::Atk, 1, &HeroRec::Atk},
    {FieldId::Lead, 2, &HeroRec::Lead},
    {FieldId::Inte, 3, &HeroRec::Inte},
    {FieldId::Hp, 4, &HeroRec::Hp},
    {FieldId::Mp, 6, &HeroRec::Mp},
    {FieldId::Type, 8, &HeroRec::Type},
    {FieldId::LV, 9, &HeroRec::LV},
    {FieldId::Exp, 10, &HeroRec::Exp},
    {FieldId::Items, 11, &HeroRec::Items},
});

constexpr bool EachFieldAtItsIndex() {
    if (RecordLayout.size() != FieldCount) {
        return false;
    }
    for (std::size_t i = 0; i < RecordLayout.size(); ++i) {
        if (IndexOf(RecordLayout[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(EachFieldAtItsIndex(), "RecordLayout holds each FieldId once, at the field's index");

constexpr const FieldSpec& SpecOf(FieldId id) {
    return RecordLayout[IndexOf(id)];
}

// Value of a field (slot selects the item slot for FieldId::Items).
std::int32_t GetField(const HeroRec& rec, FieldId id, std::size_t slot = 0);
// Stores value truncated to the field's width, as the file would hold it.
void SetField(HeroRec& rec, FieldId id, std::int32_t value, std::size_t slot = 0);

// Number of records a file of this length holds: (length - RecordBase) / RecordSize,
// truncated toward zero. Negative means the file cannot be loaded.
// Requires 0 <= fileLength <= MaxFileLength.
std::int32_t RecordCount(std::int64_t fileLength);

// Position of record i's first byte.
std::int32_t RecordPos(std::int32_t index);

// Reads record i from the whole file's bytes. A byte past the end of the file
// is not read: its part of the field stays zero.
void ReadRecord(std::span<const std::uint8_t> file, std::int32_t index, HeroRec& rec);

// Records 0 to count - 1, as ReadRecord reads each, in one pass over the bytes.
std::vector<HeroRec> ReadRecords(std::span<const std::uint8_t> file, std::int32_t count);

// The indexes of the records among `heroes` (record i at RecordPos(i))
// whose bytes differ from the file's, or lie past its end, in order.
std::vector<std::int32_t> RecordsDifferingFrom(std::span<const std::uint8_t> file,
                                               std::span<const HeroRec> heroes);

// The record's 26 bytes as the file holds them.
std::array<std::uint8_t, RecordSize> DiskBytesOf(const HeroRec& rec);

// Writes the record's 26 bytes at rec.Pos into the file's bytes, growing them
// with zero bytes when the record lies past the end.
void WriteRecord(std::vector<std::uint8_t>& file, const HeroRec& rec);

} // namespace core
