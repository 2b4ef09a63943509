/*
 * Checks how hero records are counted, read, written and compared, working on byte vectors in
 * memory. Case tables supply the input and expected result, and the parameterised tests run them
 * through the core functions, with the fixture helpers building the surrounding save. The
 * positions kept in records count from 1, while the fixture's byte offsets count from 0, and many
 * of the boundary values follow from that difference of one. The later tests cover whole rosters,
 * files that end inside the first record, and which records differ from a given file.
 */
#include "core/format/record.h"
#include "core/format/roster.h"
#include "tests/support/save_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace {

struct CountCase {
    // Becomes the last part of the test's name, so it must be unique in its suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::int64_t length;
    // Negative when the length lies at least one whole record below Base, so a caller has to tell
    // a negative count from zero.
    std::int32_t count;
};

// The positions of records 0 and 1, counted from 1.
constexpr std::int32_t Pos0 = fixture::PosOf(0);
constexpr std::int32_t Pos1 = fixture::PosOf(1);

// Carries no state of its own; it only ties the table of lengths to the test body.
class RecordCountTest : public testing::TestWithParam<CountCase> {};

// Pos0 counts from 1, so a file of Base bytes already holds the first byte of record 0. Widened to
// 64 bits because the cases do their arithmetic in file lengths.
constexpr std::int64_t Base = Pos0;
constexpr auto Size = static_cast<std::int64_t>(fixture::RecordBytes);
// A length that ends just before byte `offset` of record `record`.
constexpr std::int64_t Length(std::size_t record, std::size_t offset) {
    // An offset counted from 0 equals the number of bytes in front of it, so it serves directly as
    // a length. Length(10, 0) is the header plus ten records of 26 bytes, which is Base - 1 + 260.
    return static_cast<std::int64_t>(fixture::RecordByte(record, offset));
}

TEST_P(RecordCountTest, CountsWholeRecordsFromTheBase) {
    EXPECT_EQ(core::RecordCount(GetParam().length), GetParam().count);
}

// The expected counts follow (length - Base) / 26, with the division truncating toward zero. Base
// - 26 gives -1, but Base - 25 gives -25 / 26 = 0, where rounding down would give -1. A file that
// ends exactly with record 9 has length Base + 259, and 259 / 26 = 9, so its tenth record is not
// counted until one more byte follows.
INSTANTIATE_TEST_SUITE_P(
    BoundaryLengths, RecordCountTest,
    testing::Values(CountCase{"BaseMinus26IsNegative", Base - Size, -1},
                    CountCase{"BaseMinus25TruncatesToZero", Base - (Size - 1), 0},
                    CountCase{"BaseMinus1TruncatesToZero", Base - 1, 0},
                    CountCase{"BaseIsZero", Base, 0},
                    CountCase{"BasePlus25IsZero", Base + Size - 1, 0},
                    CountCase{"BasePlus26IsOne", Base + Size, 1},
                    CountCase{"BasePlus51IsOne", Base + 2 * Size - 1, 1},
                    CountCase{"BasePlus52IsTwo", Base + 2 * Size, 2},
                    CountCase{"LastRecordEndingAtLastByteIsNotCounted", Length(10, 0), 9},
                    CountCase{"MillionRecords", fixture::PosOf(1'000'000), 1'000'000},
                    CountCase{"EmptyFileIsNegative", 0, -259}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// One field's bytes at its offset inside record 1, the value they hold, and
// the whole record they make, written out by hand.
struct FieldCase {
    const char* name;
    core::FieldId field;
    // Matters for Items, where it picks one of the 15 slots; the single-valued fields use 0.
    std::size_t slot;
    // Counted from the start of the record. For an item it is 11 plus the slot, so slot 7 sits at
    // 18 and slot 14 at 25, the last of the 26 bytes.
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    // Wide enough for both the unsigned single bytes up to 255 and the signed 16-bit values down
    // to -32768.
    std::int32_t value;
    core::HeroRec record;
};

class FieldBytesTest : public testing::TestWithParam<FieldCase> {
protected:
    // The cases use record 1 rather than record 0, so a read or write that ignored the record's
    // position would land in the leader and be noticed.
    static constexpr std::size_t RecordStart = fixture::RecordByte(1, 0);

    // Header, a zero leader, record 1 all zero but for the case's bytes, and tail bytes.
    static std::vector<std::uint8_t> SaveWith(const std::vector<std::uint8_t>& field,
                                              std::size_t offset) {
        // The field must fit between offset and the end of the record. A longer one would spill
        // into the 7 tail bytes, and past those the copy would run off the vector. An empty field
        // leaves the plain zero record, which the encoding test uses as its starting file.
        std::vector<std::uint8_t> bytes = fixture::MakeSave({core::HeroRec{}, core::HeroRec{}}, 7);
        std::copy(field.begin(), field.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(RecordStart + offset));
        return bytes;
    }
};

// Compares the whole record before the single field, because a decoder that also touched a
// neighbouring field would still return the right value from GetField.
TEST_P(FieldBytesTest, DecodesExactlyThatField) {
    const FieldCase& c = GetParam();
    core::HeroRec rec;
    // The index picks the record here, and the expected record carries Pos1, so the read also has
    // to fill in the position.
    core::ReadRecord(SaveWith(c.bytes, c.offset), 1, rec);
    EXPECT_EQ(rec, c.record) << "the bytes went into another field";
    EXPECT_EQ(core::GetField(rec, c.field, c.slot), c.value);
}

// Goes the opposite way to the decoding test, with the same table. Comparing the entire file shows
// that header, leader and tail stay as they were.
TEST_P(FieldBytesTest, EncodesExactlyThoseBytes) {
    const FieldCase& c = GetParam();
    std::vector<std::uint8_t> file = SaveWith({}, 0);
    // No index is passed: the record's own Pos says where its bytes go, so a record with a wrong
    // Pos would be written over another one.
    core::WriteRecord(file, c.record);
    EXPECT_EQ(file, SaveWith(c.bytes, c.offset));
    // Starts from a record that is zero apart from its position, so after SetField any difference
    // from the expected record comes from that one call.
    core::HeroRec set{.Pos = Pos1};
    core::SetField(set, c.field, c.value, c.slot);
    EXPECT_EQ(set, c.record) << "the value went into another field";
}

using core::FieldId;
using Items = std::array<std::uint8_t, core::ItemSlots>;

// Two-byte values are stored low byte first and are signed. E8 03 is 0x03E8 = 1000, while 18 FC is
// 0xFC18 = 64536, which reads as 64536 - 65536 = -1000. Single bytes are unsigned, so FF in Atk is
// 255 and not -1.
INSTANTIATE_TEST_SUITE_P(
    Layout, FieldBytesTest,
    testing::Values(
        FieldCase{"SideTwelve", FieldId::Side, 0, 0, {0x0C}, 12, {.Pos = Pos1, .Side = 12}},
        FieldCase{
            "AtkFullByteIsUnsigned", FieldId::Atk, 0, 1, {0xFF}, 255, {.Pos = Pos1, .Atk = 255}},
        FieldCase{"Lead", FieldId::Lead, 0, 2, {0x80}, 128, {.Pos = Pos1, .Lead = 128}},
        FieldCase{"Inte", FieldId::Inte, 0, 3, {0x01}, 1, {.Pos = Pos1, .Inte = 1}},
        FieldCase{"HpE803Is1000", FieldId::Hp, 0, 4, {0xE8, 0x03}, 1000, {.Pos = Pos1, .Hp = 1000}},
        FieldCase{"Hp18FCIsMinus1000",
                  FieldId::Hp,
                  0,
                  4,
                  {0x18, 0xFC},
                  -1000,
                  {.Pos = Pos1, .Hp = -1000}},
        FieldCase{"HpFFFFIsMinus1", FieldId::Hp, 0, 4, {0xFF, 0xFF}, -1, {.Pos = Pos1, .Hp = -1}},
        FieldCase{"Hp0080IsMinus32768",
                  FieldId::Hp,
                  0,
                  4,
                  {0x00, 0x80},
                  -32768,
                  {.Pos = Pos1, .Hp = -32768}},
        FieldCase{
            "MpCEFFIsMinus50", FieldId::Mp, 0, 6, {0xCE, 0xFF}, -50, {.Pos = Pos1, .Mp = -50}},
        FieldCase{"Mp0001Is256", FieldId::Mp, 0, 6, {0x00, 0x01}, 256, {.Pos = Pos1, .Mp = 256}},
        FieldCase{"TypeUnknown", FieldId::Type, 0, 8, {0x28}, 40, {.Pos = Pos1, .Type = 40}},
        FieldCase{"LV", FieldId::LV, 0, 9, {0x63}, 99, {.Pos = Pos1, .LV = 99}},
        FieldCase{"Exp", FieldId::Exp, 0, 10, {0xFE}, 254, {.Pos = Pos1, .Exp = 254}},
        FieldCase{"FirstItemSlot",
                  FieldId::Items,
                  0,
                  11,
                  {0xE1},
                  225,
                  {.Pos = Pos1, .Items = Items{225}}},
        FieldCase{"MiddleItemSlot",
                  FieldId::Items,
                  7,
                  18,
                  {0x2E},
                  46,
                  {.Pos = Pos1, .Items = Items{0, 0, 0, 0, 0, 0, 0, 46}}},
        FieldCase{"LastItemSlotEmpty",
                  FieldId::Items,
                  14,
                  25,
                  {0xFF},
                  255,
                  {.Pos = Pos1, .Items = Items{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}}}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// Uses 40 different records, so a wrong stride or a mixed-up field shows even where the mostly
// zero records of the table would hide it. The same heroes are read one by one, read in one pass,
// and written back.
TEST(RecordLayoutTest, EveryFieldOfEveryRecordMatchesTheHandEncoding) {
    std::vector<core::HeroRec> heroes;
    for (std::int32_t i = 0; i < 40; ++i) {
        heroes.push_back(fixture::SampleHero(i));
    }
    const std::vector<std::uint8_t> file = fixture::MakeSave(heroes, 3);
    for (std::int32_t i = 0; i < 40; ++i) {
        core::HeroRec rec;
        core::ReadRecord(file, i, rec);
        EXPECT_EQ(rec, heroes[static_cast<std::size_t>(i)]) << "record " << i;
    }
    EXPECT_EQ(core::ReadRecords(file, 40), heroes) << "the whole roster in one pass";
    // Starts without any record, so each write in the loop has to lengthen the file. The records
    // go in ascending order, each one directly behind the last.
    std::vector<std::uint8_t> written = fixture::MakeSave({});
    for (const core::HeroRec& rec : heroes) {
        core::WriteRecord(written, rec);
    }
    EXPECT_EQ(written, fixture::MakeSave(heroes)) << "records past the end extend the file";
}

// The leader of a file too short to hold it: whatever bytes lie past the end
// read as zero, as in a fresh roster.
struct CutCase {
    const char* name;
    std::size_t keep; // bytes of the leader's record present in the file
    core::HeroRec expected;
};

class PartialLeaderTest : public testing::TestWithParam<CutCase> {};

// Every cut leaves at most 25 bytes of the leader, so the count stays 0, yet the roster must still
// list him. Callers can therefore not take HeroCount as the size of Heroes.
TEST_P(PartialLeaderTest, MissingBytesReadAsZero) {
    // Gives every field a non-zero value, so a byte that was kept cannot be mistaken for one
    // filled in with zero. The last item is 255 so that losing only the final byte also shows.
    core::HeroRec full{.Pos = Pos0,
                       .Side = 3,
                       .Atk = 4,
                       .Lead = 5,
                       .Inte = 6,
                       .Hp = -1000,
                       .Mp = 1000,
                       .Type = 7,
                       .LV = 8,
                       .Exp = 9,
                       .Items = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 255}};
    std::vector<std::uint8_t> file = fixture::MakeSave({full});
    // Cuts the file right behind the kept bytes of record 0; a keep of 0 leaves only the header.
    file.resize(fixture::RecordByte(0, GetParam().keep));
    const auto roster = core::ReadRoster(file);
    ASSERT_TRUE(roster) << roster.error().detail;
    EXPECT_EQ(roster.value().HeroCount, 0);
    ASSERT_EQ(roster.value().Heroes.size(), 1U);
    EXPECT_EQ(roster.value().Heroes[0], GetParam().expected);
}

// A keep of 5 splits Hp: -1000 is stored as 18 FC, and with the high byte gone it reads as 0x0018
// = 24. A keep of 18 leaves the 11 bytes in front of the items and the first 7 items.
INSTANTIATE_TEST_SUITE_P(
    ShortFiles, PartialLeaderTest,
    testing::Values(CutCase{"NoByteOfTheLeader", 0, {.Pos = Pos0}},
                    CutCase{"CutInsideHpKeepsItsLowByte",
                            5,
                            {.Pos = Pos0, .Side = 3, .Atk = 4, .Lead = 5, .Inte = 6, .Hp = 0x18}},
                    CutCase{"CutBeforeTheItemsLeavesThemZeroNotEmpty",
                            11,
                            {.Pos = Pos0,
                             .Side = 3,
                             .Atk = 4,
                             .Lead = 5,
                             .Inte = 6,
                             .Hp = -1000,
                             .Mp = 1000,
                             .Type = 7,
                             .LV = 8,
                             .Exp = 9}},
                    CutCase{"CutInsideTheItems",
                            18,
                            {.Pos = Pos0,
                             .Side = 3,
                             .Atk = 4,
                             .Lead = 5,
                             .Inte = 6,
                             .Hp = -1000,
                             .Mp = 1000,
                             .Type = 7,
                             .LV = 8,
                             .Exp = 9,
                             .Items = {10, 11, 12, 13, 14, 15, 16}}},
                    CutCase{
                        "OneByteShortOfTheWholeRecord",
                        fixture::RecordBytes - 1,
                        {.Pos = Pos0,
                         .Side = 3,
                         .Atk = 4,
                         .Lead = 5,
                         .Inte = 6,
                         .Hp = -1000,
                         .Mp = 1000,
                         .Type = 7,
                         .LV = 8,
                         .Exp = 9,
                         .Items = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0}}}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// Which records a save into the loaded file must write: those whose bytes
// differ from the file's, or that the file does not hold whole.
struct DifferingCase {
    const char* name;
    // Changes the loaded heroes in place; an empty body stands for a roster that was not edited.
    std::function<void(std::vector<core::HeroRec>&)> edit;
    std::int64_t length; // of the file compared with, from the sample's
    std::vector<std::int32_t> differing;
};

class RecordsDifferingTest : public testing::TestWithParam<DifferingCase> {};

constexpr std::int32_t Records = 6;
// Shared by all cases and constant, so an edit in one case cannot reach the next. It has to stay
// above Whole, which reads its size during initialisation, and that runs in order of definition.
const std::vector<std::uint8_t> Sample = fixture::MakeSampleSave(Records, 5);

TEST_P(RecordsDifferingTest, AreTheEditedAndTheMissingOnes) {
    // Reads from the full sample even when the case compares with a shorter file, so the heroes
    // are complete and only the file lacks bytes.
    std::vector<core::HeroRec> heroes = core::ReadRecords(Sample, Records);
    GetParam().edit(heroes);
    // A view of the first bytes without a copy; the length must not exceed the sample's size.
    const std::span<const std::uint8_t> file(Sample.data(),
                                             static_cast<std::size_t>(GetParam().length));

    EXPECT_EQ(core::RecordsDifferingFrom(file, heroes), GetParam().differing);
}

const auto Whole = static_cast<std::int64_t>(Sample.size());

// Flipping a bit with ^= 1 changes the value whatever the sample holds. The cut case keeps 25 of
// the last record's 26 bytes and expects it to be listed although nothing was edited. A file of
// Pos0 - 1 bytes ends right where record 0 would begin, so all six are listed.
INSTANTIATE_TEST_SUITE_P(
    Edits, RecordsDifferingTest,
    testing::Values(
        DifferingCase{"Unedited", [](auto&) {}, Whole, {}},
        DifferingCase{"OneFieldOfTheLeader", [](auto& h) { h[0].Side ^= 1; }, Whole, {0}},
        DifferingCase{"LastItemSlotOfTheLast",
                      [](auto& h) { h[Records - 1].Items[core::ItemSlots - 1] ^= 1; },
                      Whole,
                      {Records - 1}},
        DifferingCase{"TwoApart",
                      [](auto& h) {
                          h[1].Hp = static_cast<std::int16_t>(h[1].Hp + 1);
                          h[4].Mp = static_cast<std::int16_t>(h[4].Mp - 1);
                      },
                      Whole,
                      {1, 4}},
        DifferingCase{"SetBackToTheFilesValue",
                      [](auto& h) {
                          // Up by one and down again gives the old value even if the byte wraps
                          // from 255 to 0. The result has to depend on the bytes, not on whether a
                          // field was ever assigned.
                          h[2].Atk = static_cast<std::uint8_t>(h[2].Atk + 1);
                          h[2].Atk = static_cast<std::uint8_t>(h[2].Atk - 1);
                      },
                      Whole,
                      {}},
        DifferingCase{"LastRecordCutShort",
                      [](auto&) {},
                      static_cast<std::int64_t>(fixture::RecordByte(Records - 1, 25)),
                      {Records - 1}},
        DifferingCase{"FileEndsBeforeTheRecords", [](auto&) {}, Pos0 - 1, {0, 1, 2, 3, 4, 5}}),
    [](const testing::TestParamInfo<DifferingCase>& info) { return info.param.name; });

} // namespace
