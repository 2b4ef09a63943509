/*
 * Checks loading and saving of rosters through real files in temporary directories. The usual path
 * writes a known save, loads it, edits a hero in memory, saves, and compares the whole file with
 * bytes worked out by hand, so a stray write anywhere shows up. Further tests save into a
 * different file, into a file that changed after the load, and from a roster with no counted
 * record. The last table covers paths that cannot be loaded. The load must come before any change
 * to the file, since the refusal tests depend on what the file held at that moment.
 */
#include "core/format/roster.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Uses ADD_FAILURE because the ASSERT macros return without a value and so cannot be used in a
// function that returns one. After a failed load the test goes on with a default roster.
core::Roster Load(const fs::path& path) {
    auto roster = core::LoadRoster(path);
    if (!roster) {
        ADD_FAILURE() << "load of " << path << " failed: " << roster.error().detail;
        return {};
    }
    return std::move(roster.value());
}

// A failed ASSERT here leaves only this helper, not the calling test, so the caller's comparison
// of the file still runs.
void Save(const fs::path& path, const core::Roster& roster) {
    const core::Status saved = core::SaveRoster(path, roster);
    ASSERT_TRUE(saved) << saved.error().detail;
}

// Saves of several shapes: whole records, a partial record behind them, the
// game's own tail data, a last record ending exactly at the file's end.
struct ShapeCase {
    const char* name;
    std::int32_t records;
    // Bytes behind the last written record. They need not be the game's data only: enough of them
    // are counted as further records.
    std::size_t trailing;
    // Follows from (26 * records + trailing - 1) / 26. Six records and 1 byte give 156 / 26 = 6,
    // six records alone give 155 / 26 = 5, and four records with 300 bytes give 403 / 26 = 15.
    std::int32_t heroCount;
};

// Each test gets a new object, and with it a freshly written file, so an edit in one test does not
// reach another.
class RoundTripTest : public testing::TestWithParam<ShapeCase> {
protected:
    fixture::TempDir dir;
    // Built from dir, so it must stay declared below it: members are initialised in the order of
    // their declaration.
    fs::path path = dir / "SAVE01.E2S";
    // Kept unchanged in memory as the reference for the comparisons after a save.
    std::vector<std::uint8_t> original =
        fixture::MakeSampleSave(GetParam().records, GetParam().trailing);

    void SetUp() override { fixture::WriteBytes(path, original); }
};

// The roster lists the leader even when the count is 0, hence the lower bound of 1 on the expected
// size.
TEST_P(RoundTripTest, LoadReadsEveryCountedRecord) {
    const core::Roster roster = Load(path);
    EXPECT_EQ(roster.HeroCount, GetParam().heroCount);
    ASSERT_EQ(roster.Heroes.size(), static_cast<std::size_t>(std::max(GetParam().heroCount, 1)));
    // Records past those the fixture wrote hold its tail data.
    for (std::int32_t i = 0; i < std::min(GetParam().heroCount, GetParam().records); ++i) {
        EXPECT_EQ(roster.Heroes[static_cast<std::size_t>(i)], fixture::SampleHero(i))
            << "record " << i;
    }
}

// Covers the shapes where bytes of the tail are loaded as records too: these must be written back
// exactly as they were read, whatever values they hold.
TEST_P(RoundTripTest, SaveWithoutEditsLeavesEveryByte) {
    Save(path, Load(path));
    EXPECT_EQ(fixture::ReadBytes(path), original);
}

TEST_P(RoundTripTest, OneEditChangesExactlyItsBytes) {
    core::Roster roster = Load(path);
    // With no counted record only the leader can be edited, and it is never written.
    const std::int32_t last = std::max(roster.HeroCount - 1, 0);
    // Edits the last counted record, the one nearest to the tail. For the shape with 300 trailing
    // bytes this is record 14, made up of tail bytes.
    roster.Heroes.at(static_cast<std::size_t>(last)).Hp = -50;
    Save(path, roster);

    std::vector<std::uint8_t> expected = original;
    if (roster.HeroCount > 0) {
        const std::size_t hp = fixture::RecordByte(static_cast<std::size_t>(last), 4);
        // Hp starts at offset 4, low byte first: -50 is 65536 - 50 = 65486 = 0xFFCE, stored as CE
        // FF.
        expected[hp] = 0xCE;
        expected[hp + 1] = 0xFF;
        ASSERT_NE(expected, original) << "the edit must change the file";
    }
    EXPECT_EQ(fixture::ReadBytes(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RoundTripTest,
                         testing::Values(ShapeCase{"WholeRecordsAndOneSpareByte", 6, 1, 6},
                                         ShapeCase{"PartialRecordBehind", 6, 13, 6},
                                         ShapeCase{"TailDataBehind", 4, 300, 15},
                                         ShapeCase{"LastRecordEndsAtLastByte", 6, 0, 5},
                                         ShapeCase{"LeaderOnly", 1, 1, 1},
                                         ShapeCase{"PartialLeader", 0, 11, 0}),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                             return info.param.name;
                         });

// One edited field of a loaded save, and the bytes it must change.
struct EditCase {
    const char* name;
    std::size_t record;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(core::HeroRec&);
    // Counted from the start of the record; the expected bytes go there and must stay inside the
    // record.
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

class EditTest : public testing::TestWithParam<EditCase> {};

// The expected file is the original with only the case's bytes replaced, so equality covers the
// length and the 13 bytes behind the records as well.
TEST_P(EditTest, ChangesOnlyThatFieldAndKeepsTheLength) {
    const EditCase& c = GetParam();
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE02.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(4, 13);
    fixture::WriteBytes(path, original);

    core::Roster roster = Load(path);
    c.edit(roster.Heroes.at(c.record));
    Save(path, roster);

    std::vector<std::uint8_t> expected = original;
    std::copy(c.bytes.begin(), c.bytes.end(),
              expected.begin() +
                  static_cast<std::ptrdiff_t>(fixture::RecordByte(c.record, c.offset)));
    // Guards the test itself: if the sample already held the edited value, a save that wrote
    // nothing would pass.
    ASSERT_NE(expected, original) << "the edit must change the file";
    EXPECT_EQ(fixture::ReadBytes(path), expected);
}

// The two-byte cases write both halves, as 1000 is 0x03E8 and is stored as E8 03. Item slot 14
// lies at 11 + 14 = 25, the last byte of the record.
INSTANTIATE_TEST_SUITE_P(
    Fields, EditTest,
    testing::Values(
        EditCase{"LeaderSide", 0, [](core::HeroRec& h) { h.Side = 12; }, 0, {0x0C}},
        EditCase{"HpNegative", 2, [](core::HeroRec& h) { h.Hp = -50; }, 4, {0xCE, 0xFF}},
        EditCase{"MpMaximum", 3, [](core::HeroRec& h) { h.Mp = 1000; }, 6, {0xE8, 0x03}},
        EditCase{"TroopType", 1, [](core::HeroRec& h) { h.Type = 40; }, 8, {0x28}},
        EditCase{"Experience", 3, [](core::HeroRec& h) { h.Exp = 255; }, 10, {0xFF}},
        EditCase{"LastItemSlot", 1, [](core::HeroRec& h) { h.Items[14] = 225; }, 25, {0xE1}}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// A roster saved into another file than it came from: the records go to
// their own positions, a target too short grows, with zeros in any gap.
struct TargetCase {
    const char* name;
    std::vector<std::uint8_t> target;
};

class OtherTargetTest : public testing::TestWithParam<TargetCase> {};

// The source's five records are all counted, as (130 + 9 - 1) / 26 = 5. Only they move to the
// target; the source's header and its 9 trailing bytes do not.
TEST_P(OtherTargetTest, WritesTheRecordsAtTheirPositions) {
    fixture::TempDir dir;
    const std::vector<std::uint8_t> source = fixture::MakeSampleSave(5, 9);
    fixture::WriteBytes(dir / "SAVE01.E2S", source);
    fixture::WriteBytes(dir / "SAVE02.E2S", GetParam().target);

    Save(dir / "SAVE02.E2S", Load(dir / "SAVE01.E2S"));

    const auto begin = static_cast<std::ptrdiff_t>(fixture::RecordByte(0, 0));
    const auto end = static_cast<std::ptrdiff_t>(fixture::RecordByte(5, 0));
    std::vector<std::uint8_t> expected = GetParam().target;
    // The max keeps a longer target at its full length, while a shorter one grows just to the end
    // of record 4. For the empty target the whole header therefore becomes zeros.
    expected.resize(std::max(expected.size(), static_cast<std::size_t>(end)), 0);
    std::copy(source.begin() + begin, source.begin() + end, expected.begin() + begin);
    EXPECT_EQ(fixture::ReadBytes(dir / "SAVE02.E2S"), expected);
    // Loading from one file and saving to another must leave the first untouched.
    EXPECT_EQ(fixture::ReadBytes(dir / "SAVE01.E2S"), source);
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps the low byte, so the sequence repeats every 256 bytes, and within such a
        // run all values differ. It starts 5A, 5B, 58, which makes a shifted or zeroed stretch
        // visible.
        bytes[i] = static_cast<std::uint8_t>(0x5A ^ i);
    }
    return bytes;
}

// The lengths place the target's end before the header's end, inside record 2, and beyond the
// source's last record, where the pattern behind the records has to survive.
INSTANTIATE_TEST_SUITE_P(
    Targets, OtherTargetTest,
    testing::Values(TargetCase{"EmptyFile", {}}, TargetCase{"ShorterThanTheHeader", Pattern(100)},
                    TargetCase{"EndsInsideTheRecords", Pattern(fixture::RecordByte(2, 5))},
                    TargetCase{"LongerThanTheSource", Pattern(fixture::RecordByte(12, 3))}),
    [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

// With 20 bytes behind the header the count is (20 - 1) / 26 = 0. The leader is still listed and
// can be edited, but a save writes counted records only.
TEST(NoRecordTest, HeroCountZeroWritesNothingEvenAfterAnEdit) {
    fixture::TempDir dir;
    const std::vector<std::uint8_t> source = fixture::MakeSampleSave(0, 20);
    const std::vector<std::uint8_t> shortTarget = Pattern(100);
    fixture::WriteBytes(dir / "SAVE01.E2S", source);
    fixture::WriteBytes(dir / "SAVE02.E2S", shortTarget);

    core::Roster roster = Load(dir / "SAVE01.E2S");
    ASSERT_EQ(roster.HeroCount, 0);
    roster.Heroes[0].Atk = 99;
    Save(dir / "SAVE01.E2S", roster);
    // A target of 100 bytes must not even be lengthened, as there is no record to make room for.
    Save(dir / "SAVE02.E2S", roster);

    EXPECT_EQ(fixture::ReadBytes(dir / "SAVE01.E2S"), source);
    EXPECT_EQ(fixture::ReadBytes(dir / "SAVE02.E2S"), shortTarget);
}

// Another program (the game itself) writes the save while the editor holds
// its roster. Saving that roster back would undo the other program's changes
// for every general, so such a save is refused and the file is left alone.
struct ChangedCase {
    const char* name;
    void (*change)(std::vector<std::uint8_t>&);
};

class ChangedSinceLoadTest : public testing::TestWithParam<ChangedCase> {};

// The roster gets its own edit, so the save has something to write. The file is changed between
// load and save, and the final comparison shows that the refusal comes before any byte is written.
TEST_P(ChangedSinceLoadTest, SaveIntoTheLoadedSaveIsRefused) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    fixture::WriteBytes(path, fixture::MakeSampleSave(6, 9));
    core::Roster roster = Load(path);
    roster.Heroes.at(4).Lead = 7;
    std::vector<std::uint8_t> changed = fixture::ReadBytes(path);
    GetParam().change(changed);
    fixture::WriteBytes(path, changed);

    const core::Status saved = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);

    // Has to stop the test on failure, because error() is read next and belongs to a failed status
    // only.
    ASSERT_FALSE(saved) << "the other program's changes were overwritten";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    EXPECT_EQ(fixture::ReadBytes(path), changed);
}

// One byte more or less leaves the count at 6, so the count alone would not reveal it. The swaps
// keep the length and the set of byte values, so a check that merely added up bytes would miss
// them. The swapped stretches must differ in content, or the file would be unchanged and the save
// rightly accepted.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedSinceLoadTest,
    testing::Values(
        ChangedCase{"ThreeGenerals",
                    [](std::vector<std::uint8_t>& b) {
                        for (std::size_t record : {0U, 2U, 5U}) {
                            ++b.at(fixture::RecordByte(record, 9));
                        }
                    }},
        ChangedCase{"OnlyTheHeader", [](std::vector<std::uint8_t>& b) { b.at(17) ^= 1; }},
        ChangedCase{"OnlyTheLastByte", [](std::vector<std::uint8_t>& b) { b.back() ^= 0x80; }},
        ChangedCase{"OneByteLonger", [](std::vector<std::uint8_t>& b) { b.push_back(0); }},
        ChangedCase{"OneByteShorter", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
        // Changes that keep every byte's value and only move them.
        ChangedCase{"TwoBlocksSwapped",
                    [](std::vector<std::uint8_t>& b) {
                        // Exchanges 64 bytes at 1024 with the 64 bytes at 1152.
                        std::swap_ranges(b.begin() + 1024, b.begin() + 1088, b.begin() + 1152);
                    }},
        ChangedCase{"TwoWordsSwapped",
                    [](std::vector<std::uint8_t>& b) {
                        // Exchanges 8 bytes at 2048 with the 8 bytes at 2240.
                        std::swap_ranges(b.begin() + 2048, b.begin() + 2056,
                                         b.begin() + 2048 + 192);
                    }},
        ChangedCase{"TwoRecordsSwapped",
                    [](std::vector<std::uint8_t>& b) {
                        const auto first = b.begin() + fixture::RecordByte(1, 0);
                        std::swap_ranges(first, first + fixture::RecordBytes,
                                         b.begin() + fixture::RecordByte(3, 0));
                    }}),
    [](const testing::TestParamInfo<ChangedCase>& info) { return info.param.name; });

// The last byte of a save whose length is 1 to 15 bytes past a multiple of 8.
class ChangedLastByteTest : public testing::TestWithParam<int> {};

TEST_P(ChangedLastByteTest, SaveIntoTheLoadedSaveIsRefused) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    std::vector<std::uint8_t> original = fixture::MakeSampleSave(6, 0);
    // Rounds up to the next multiple of 8, even from an exact one, then adds the parameter. A size
    // of 100 with parameter 3 would give 13 * 8 + 3 = 107. The result is longer than before, so no
    // record is lost.
    original.resize((original.size() / 8 + 1) * 8 + static_cast<std::size_t>(GetParam()), 0x5A);
    fixture::WriteBytes(path, original);
    core::Roster roster = Load(path);
    roster.Heroes.at(4).Lead = 7;
    std::vector<std::uint8_t> changed = original;
    changed.back() ^= 0x01;
    fixture::WriteBytes(path, changed);

    const core::Status saved = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);

    ASSERT_FALSE(saved) << "the other program's change of the last byte was overwritten";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    EXPECT_EQ(fixture::ReadBytes(path), changed);
}

// Range leaves out its upper end, so the parameters run from 1 to 15. They cover every remainder
// of a division by 8, including 0 at parameter 8.
INSTANTIATE_TEST_SUITE_P(PastAMultipleOf8, ChangedLastByteTest, testing::Range(1, 16));

// The first save changes the file itself, and the same roster is then saved again without a new
// load. The second save must accept the file as the first one left it instead of reporting it as
// changed.
TEST(ChangedSinceLoadTest, EverySaveIntoTheLoadedSaveTakesEffect) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(6, 9);
    fixture::WriteBytes(path, original);
    core::Roster roster = Load(path);

    roster.Heroes.at(1).Lead = 7;
    const core::Status first = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);
    ASSERT_TRUE(first) << first.error().detail;
    roster.Heroes.at(5).Lead = 9;
    const core::Status second = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);
    ASSERT_TRUE(second) << second.error().detail;

    std::vector<std::uint8_t> expected = original;
    expected.at(fixture::RecordByte(1, 2)) = 7;
    expected.at(fixture::RecordByte(5, 2)) = 9;
    EXPECT_EQ(fixture::ReadBytes(path), expected);
}

TEST(ChangedSinceLoadTest, AnotherSaveTakesTheRosterWhateverItHolds) {
    fixture::TempDir dir;
    fixture::WriteBytes(dir / "SAVE01.E2S", fixture::MakeSampleSave(6, 9));
    // The third argument gives this save other contents than the first one at the same length.
    const std::vector<std::uint8_t> other = fixture::MakeSampleSave(6, 9, 12);
    fixture::WriteBytes(dir / "SAVE02.E2S", other);
    core::Roster roster = Load(dir / "SAVE01.E2S");
    roster.Heroes.at(3).Inte = 1;

    const core::Status saved =
        core::SaveRoster(dir / "SAVE02.E2S", roster, core::SaveTarget::OtherSave);

    ASSERT_TRUE(saved) << saved.error().detail;
    // Built from the sample that was loaded, not from the one in the target, because all six
    // records are replaced by the roster's.
    std::vector<std::uint8_t> expected = fixture::MakeSampleSave(6, 9);
    expected.at(fixture::RecordByte(3, 3)) = 1;
    EXPECT_EQ(fixture::ReadBytes(dir / "SAVE02.E2S"), expected);
}

// Each load failure carries its kind and the system's description.
struct LoadErrorCase {
    const char* name;
    // Prepares the path inside an existing empty directory; doing nothing leaves the file missing.
    void (*make)(const fs::path&);
    core::ErrorKind kind;
};

class LoadErrorTest : public testing::TestWithParam<LoadErrorCase> {};

// The detail's text comes partly from the system, so it is only required not to be empty, while
// the kind is compared exactly.
TEST_P(LoadErrorTest, ReportsKindAndDetail) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    GetParam().make(path);
    const auto roster = core::LoadRoster(path);
    ASSERT_FALSE(roster);
    EXPECT_EQ(roster.error().kind, GetParam().kind);
    EXPECT_FALSE(roster.error().detail.empty());
}

// An existing file of zero bytes is expected to be TooShort, apart from NotFound, which stands for
// a path with nothing there.
INSTANTIATE_TEST_SUITE_P(
    Causes, LoadErrorTest,
    testing::Values(LoadErrorCase{"Missing", [](const fs::path&) {}, core::ErrorKind::NotFound},
                    LoadErrorCase{"Directory", [](const fs::path& p) { fs::create_directory(p); },
                                  core::ErrorKind::NotAFile},
                    LoadErrorCase{"BaseMinus26Bytes",
                                  [](const fs::path& p) {
                                      fixture::WriteBytes(p, Pattern(fixture::TooShortLength));
                                  },
                                  core::ErrorKind::TooShort},
                    LoadErrorCase{"Empty", [](const fs::path& p) { fixture::WriteBytes(p, {}); },
                                  core::ErrorKind::TooShort}),
    [](const testing::TestParamInfo<LoadErrorCase>& info) { return info.param.name; });

} // namespace
