#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// Pos is a signed 32-bit position, so no save longer than this can be edited.
inline constexpr std::int64_t MaxFileLength = INT32_MAX;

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

enum class FieldId : std::uint8_t { Side, Atk, Lead, Inte, Hp, Mp, Type, LV, Exp, Items };

// One field of the on-disk record: `count` values of `width` bytes each,
// little-endian, starting `offset` bytes into the record.
struct FieldSpec {
    FieldId id;
    std::size_t offset;
    std::size_t width;
    bool isSigned;
    std::size_t count;
};

// The record layout, in the order the fields are read and written.
inline constexpr std::array<FieldSpec, 10> RecordLayout{{
    {FieldId::Side, 0, 1, false, 1},
    {FieldId::Atk, 1, 1, false, 1},
    {FieldId::Lead, 2, 1, false, 1},
    {FieldId::Inte, 3, 1, false, 1},
    {FieldId::Hp, 4, 2, true, 1},
    {FieldId::Mp, 6, 2, true, 1},
    {FieldId::Type, 8, 1, false, 1},
    {FieldId::LV, 9, 1, false, 1},
    {FieldId::Exp, 10, 1, false, 1},
    {FieldId::Items, 11, 1, false, ItemSlots},
}};

// A run of bytes in a file: [begin, end), as byte offsets.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

const FieldSpec& SpecOf(FieldId id);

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

// Writes the record's 26 bytes at rec.Pos into the file's bytes, growing them
// with zero bytes when the record lies past the end.
void WriteRecord(std::vector<std::uint8_t>& file, const HeroRec& rec);

} // namespace core
