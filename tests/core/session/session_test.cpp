// The editing session: which save a roster is written into and how that save
// is checked, and the edits of a general made through core's rules.
#include "core/backups/backup.h"
#include "core/files/rewrite.h"
#include "core/session/session.h"
#include "core/texts/texts.h"
#include "tests/support/fault_seam.h"
#include "tests/support/save_fixture.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

using core::CheckStatus;
using core::FieldId;

constexpr std::size_t AtkOffset = 1;

// The game's own save: two generals gain a level.
std::vector<std::uint8_t> PlayedOn(std::vector<std::uint8_t> bytes) {
    for (std::size_t record : {0U, 3U}) {
        ++bytes.at(fixture::RecordByte(record, 9));
    }
    return bytes;
}

// Two saves of the same shape but different generals, SAVE1 loaded; force of
// general 2 set to 77 in the session.
class SessionSaveTest : public testing::Test {
protected:
    void SetUp() override {
        fixture::WriteBytes(First(), first_);
        fixture::WriteBytes(Second(), second_);
        ASSERT_TRUE(session_.LoadFile(First()));
        session_.EnterField(2, FieldId::Atk, "77");
    }
    fs::path First() const { return dir_ / "SAVE1.E2S"; }
    fs::path Second() const { return dir_ / "SAVE2.E2S"; }
    // The file's bytes with the session's edit in them.
    static std::vector<std::uint8_t> Edited(std::vector<std::uint8_t> bytes) {
        bytes.at(fixture::RecordByte(2, AtkOffset)) = 77;
        return bytes;
    }

    fixture::TempDir dir_;
    const std::vector<std::uint8_t> first_ = fixture::MakeSampleSave(5, 9);
    const std::vector<std::uint8_t> second_ = fixture::MakeSampleSave(5, 9, 7);
    core::Session session_;
};

// Which file another program writes after the load, which file is saved into,
// and what the save does.
struct TargetCase {
    const char* name;
    int changedBehind; // 0: none, 1: SAVE1, 2: SAVE2
    int savedInto;     // 1: SAVE1 (the loaded save), 2: SAVE2
    bool refused;
};

class SessionTargetTest : public SessionSaveTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(SessionTargetTest, OnlyTheLoadedSaveIsCheckedForChanges) {
    const TargetCase& c = GetParam();
    std::vector<std::uint8_t> expectFirst = first_;
    std::vector<std::uint8_t> expectSecond = second_;
    if (c.changedBehind == 1) {
        expectFirst = PlayedOn(first_);
        fixture::WriteBytes(First(), expectFirst);
    } else if (c.changedBehind == 2) {
        expectSecond = PlayedOn(second_);
        fixture::WriteBytes(Second(), expectSecond);
    }

    const core::Status saved = session_.Save(c.savedInto == 1 ? First() : Second());

    if (c.refused) {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    } else {
        ASSERT_TRUE(saved) << saved.error().detail;
        // The loaded records at their own positions, the rest of the file as it was.
        std::vector<std::uint8_t>& target = c.savedInto == 1 ? expectFirst : expectSecond;
        std::copy_n(first_.begin() + fixture::HeaderBytes, 5 * fixture::RecordBytes,
                    target.begin() + fixture::HeaderBytes);
        target = Edited(target);
    }
    EXPECT_EQ(fixture::ReadBytes(First()), expectFirst);
    EXPECT_EQ(fixture::ReadBytes(Second()), expectSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SessionTargetTest,
    testing::Values(TargetCase{"BackIntoTheLoadedSave", 0, 1, false},
                    TargetCase{"LoadedSaveChangedBehind", 1, 1, true},
                    TargetCase{"IntoAnotherSave", 0, 2, false},
                    TargetCase{"AnotherSaveChangedBehind", 2, 2, false},
                    TargetCase{"AnotherSaveWhileTheLoadedOneChanged", 1, 2, false}),
    [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

// Saved into, the loaded save holds the roster's bytes: the next save into it
// goes through, and a change behind it after that is still caught.
TEST_F(SessionSaveTest, SavingTwiceIntoTheLoadedSave) {
    ASSERT_TRUE(session_.Save(First()));
    session_.EnterField(4, FieldId::Lead, "61");
    ASSERT_TRUE(session_.Save(First()));
    std::vector<std::uint8_t> expected = Edited(first_);
    expected.at(fixture::RecordByte(4, 2)) = 61;
    EXPECT_EQ(fixture::ReadBytes(First()), expected);

    fixture::WriteBytes(First(), PlayedOn(expected));
    const core::Status saved = session_.Save(First());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
}

// A load that fails keeps the roster and the file it came from: the save it
// came from is still the one checked for changes.
TEST_F(SessionSaveTest, FailedLoadKeepsTheSession) {
    const std::vector<core::HeroRec> before = session_.Loaded()->Heroes;
    fixture::WriteBytes(dir_ / "SAVE3.E2S", fixture::TooShortSave());

    for (const char* name : {"SAVE3.E2S", "SAVE4.E2S"}) {
        EXPECT_FALSE(session_.LoadFile(dir_ / name)) << name;
        ASSERT_NE(session_.Loaded(), nullptr);
        EXPECT_EQ(session_.Loaded()->Heroes, before);
    }
    fixture::WriteBytes(First(), PlayedOn(first_));
    const core::Status saved = session_.Save(First());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
}

// A load replaces the roster and the file it came from.
TEST_F(SessionSaveTest, LoadingAnotherSaveMovesTheCheck) {
    ASSERT_TRUE(session_.LoadFile(Second()));
    EXPECT_EQ(session_.Loaded()->Heroes[2].Atk, fixture::SampleHero(2, 7).Atk);
    fixture::WriteBytes(First(), PlayedOn(first_));
    ASSERT_TRUE(session_.Save(First()));
    fixture::WriteBytes(Second(), PlayedOn(second_));
    EXPECT_FALSE(session_.Save(Second()));
}

// Read again after the game's save, the roster holds the game's progress with
// the edit on it; nothing is written until the next save, which then goes
// through into the save as the game left it.
TEST_F(SessionSaveTest, RereadCarriesTheEditsOntoTheGamesSave) {
    EXPECT_TRUE(session_.HoldsUnsavedEdits());
    const std::vector<std::uint8_t> played = PlayedOn(first_);
    fixture::WriteBytes(First(), played);
    ASSERT_FALSE(session_.Save(First()));

    const core::Result<core::CarryCounts> carried = session_.Reread();
    ASSERT_TRUE(carried) << carried.error().detail;
    EXPECT_EQ(carried.value(), (core::CarryCounts{1, 0, 0}));
    EXPECT_TRUE(session_.HoldsUnsavedEdits());
    EXPECT_EQ(fixture::ReadBytes(First()), played);

    ASSERT_TRUE(session_.Save(First()));
    EXPECT_EQ(fixture::ReadBytes(First()), Edited(played));
    EXPECT_FALSE(session_.HoldsUnsavedEdits());
}

// A read again that fails keeps the roster and the bytes it is checked against.
TEST_F(SessionSaveTest, FailedRereadKeepsTheSession) {
    const std::vector<core::HeroRec> before = session_.Loaded()->Heroes;
    fixture::WriteBytes(First(), fixture::TooShortSave());
    EXPECT_FALSE(session_.Reread());
    fs::remove(First());
    EXPECT_FALSE(session_.Reread());

    ASSERT_NE(session_.Loaded(), nullptr);
    EXPECT_EQ(session_.Loaded()->Heroes, before);
    EXPECT_TRUE(session_.HoldsUnsavedEdits());
    fixture::WriteBytes(First(), PlayedOn(first_));
    const core::Status saved = session_.Save(First());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
}

// An edit put back to the value read is no edit.
TEST_F(SessionSaveTest, EditPutBackIsNoEdit) {
    session_.EnterField(2, FieldId::Atk, std::to_string(fixture::SampleHero(2).Atk));
    EXPECT_FALSE(session_.HoldsUnsavedEdits());
}

enum class LoadedFrom { Nothing, TheSave, AnotherSave, TheTwinsCopy };

struct RestoreEffectCase {
    const char* name;
    LoadedFrom loaded;
    bool edited;     // a field entered into the roster and not saved
    bool valueTyped; // a value typed into a box and not entered
    core::RestoreEffect effect;
};

class SessionRestoreEffectTest : public testing::TestWithParam<RestoreEffectCase> {
protected:
    fs::path Restored() const { return dirs_.dir / "SAVE1.E2S"; }

    fixture::TempDir root_;
    const core::SaveDirs dirs_{root_ / "game", root_ / "twin"};
    core::Session session_;
};

// A restore into the loaded save, whichever home's copy it was read from,
// loads it again; only that reload drops edits, and the question warns of it
// only when there are any.
TEST_P(SessionRestoreEffectTest, ReloadsOnlyTheLoadedSave) {
    const RestoreEffectCase& c = GetParam();
    fs::create_directories(dirs_.dir);
    fs::create_directories(*dirs_.twin);
    fixture::WriteBytes(Restored(), fixture::MakeSampleSave(5));
    fixture::WriteBytes(dirs_.dir / "SAVE2.E2S", fixture::MakeSampleSave(5, 7));
    fixture::WriteBytes(*dirs_.twin / "SAVE1.E2S", fixture::MakeSampleSave(5, 3));
    switch (c.loaded) {
    case LoadedFrom::Nothing:
        break;
    case LoadedFrom::TheSave:
        ASSERT_TRUE(session_.LoadFile(Restored()));
        break;
    case LoadedFrom::AnotherSave:
        ASSERT_TRUE(session_.LoadFile(dirs_.dir / "SAVE2.E2S"));
        break;
    case LoadedFrom::TheTwinsCopy: {
        const core::SaveEntry entry = core::LocateSave(dirs_, {"SAVE1.E2S"}, "SAVE1.E2S");
        ASSERT_EQ(entry.copy, core::SaveCopy::Twin);
        ASSERT_TRUE(session_.LoadListed(entry));
        break;
    }
    }
    if (c.edited) {
        session_.EnterField(2, FieldId::Atk, "77");
        ASSERT_EQ(session_.HoldsUnsavedEdits(), c.loaded != LoadedFrom::Nothing);
    }

    EXPECT_EQ(session_.EffectOfRestore(Restored(), c.valueTyped), c.effect);
}

INSTANTIATE_TEST_SUITE_P(
    Restores, SessionRestoreEffectTest,
    testing::Values(
        RestoreEffectCase{"NothingLoaded", LoadedFrom::Nothing, true, true, {false, false}},
        RestoreEffectCase{
            "TheLoadedSaveUnedited", LoadedFrom::TheSave, false, false, {true, false}},
        RestoreEffectCase{"TheLoadedSaveEdited", LoadedFrom::TheSave, true, false, {true, true}},
        RestoreEffectCase{
            "TheLoadedSaveWithATypedValue", LoadedFrom::TheSave, false, true, {true, true}},
        RestoreEffectCase{
            "TheOtherHomesCopyLoaded", LoadedFrom::TheTwinsCopy, true, false, {true, true}},
        RestoreEffectCase{"AnotherSaveEdited", LoadedFrom::AnotherSave, true, true, {false, false}},
        RestoreEffectCase{
            "AnotherSaveUnedited", LoadedFrom::AnotherSave, false, false, {false, false}}),
    [](const testing::TestParamInfo<RestoreEffectCase>& info) { return info.param.name; });

// A refused save is answered with the offer to read the save again only when
// the game changed it since the load and there are edits to carry onto it.
enum class Meanwhile { GameSaved, SaveRemoved };

struct RereadOfferCase {
    const char* name;
    bool edited;
    Meanwhile meanwhile;
    core::ErrorKind refused;
    bool offered;
};

class SessionRereadOfferTest : public testing::TestWithParam<RereadOfferCase> {};

TEST_P(SessionRereadOfferTest, OnlyForTheGamesSaveWithEdits) {
    const RereadOfferCase& c = GetParam();
    fixture::TempDir dir;
    const fs::path save = dir / "SAVE1.E2S";
    std::vector<std::uint8_t> bytes = fixture::MakeSampleSave(5);
    fixture::WriteBytes(save, bytes);
    core::Session session;
    ASSERT_TRUE(session.LoadFile(save));
    if (c.edited) {
        session.EnterField(2, FieldId::Atk, "77");
    }
    if (c.meanwhile == Meanwhile::GameSaved) {
        bytes[fixture::RecordByte(4, 1)] ^= 1;
        fixture::WriteBytes(save, bytes);
    } else {
        fs::remove(save);
    }

    const core::Status saved = session.Save(save);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, c.refused);
    EXPECT_EQ(session.OffersReread(saved.error()), c.offered);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SessionRereadOfferTest,
    testing::Values(RereadOfferCase{"GameSavedOverEdits", true, Meanwhile::GameSaved,
                                    core::ErrorKind::Changed, true},
                    RereadOfferCase{"GameSavedNothingEdited", false, Meanwhile::GameSaved,
                                    core::ErrorKind::Changed, false},
                    RereadOfferCase{"SaveRemovedUnderEdits", true, Meanwhile::SaveRemoved,
                                    core::ErrorKind::NotFound, false}),
    [](const testing::TestParamInfo<RereadOfferCase>& info) { return info.param.name; });

TEST(SessionTest, NothingLoadedSavesNothing) {
    fixture::TempDir dir;
    const std::vector<std::uint8_t> bytes = fixture::MakeSampleSave(3);
    fixture::WriteBytes(dir / "SAVE1.E2S", bytes);
    core::Session session;
    EXPECT_EQ(session.Loaded(), nullptr);

    const core::CheckOutcome outcome = session.EnterField(0, FieldId::Atk, "300");
    EXPECT_EQ(outcome.status, CheckStatus::Accepted);
    EXPECT_TRUE(outcome.clamped);
    session.SetSide(0, 3);
    session.SetType(0, 4);
    EXPECT_FALSE(session.ApplyItem(0, 0, 7));

    const core::Status saved = session.Save(dir / "SAVE1.E2S");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, core::ErrorKind::NotFound);
    EXPECT_EQ(session.Loaded(), nullptr);
    EXPECT_EQ(fixture::ReadBytes(dir / "SAVE1.E2S"), bytes);
    EXPECT_FALSE(session.HoldsUnsavedEdits());
    const core::Result<core::CarryCounts> reread = session.Reread();
    ASSERT_FALSE(reread);
    EXPECT_EQ(reread.error().kind, core::ErrorKind::NotFound);
}

// A session over a save of three sample generals and some game data behind them.
class SessionEditTest : public testing::Test {
protected:
    void SetUp() override {
        fixture::WriteBytes(dir_ / "SAVE1.E2S", fixture::MakeSave(heroes_, 9));
        ASSERT_TRUE(session_.LoadFile(dir_ / "SAVE1.E2S"));
    }
    // The record as loaded, or as the session holds it now.
    core::HeroRec Loaded(std::size_t i) const { return session_.Loaded()->Heroes.at(i); }
    core::HeroRec Original(std::size_t i) const {
        core::HeroRec rec = heroes_.at(i);
        rec.Pos = Loaded(i).Pos;
        return rec;
    }
    // Every record but `except` as loaded.
    void OthersUntouched(std::size_t except) const {
        for (std::size_t i = 0; i < heroes_.size(); ++i) {
            if (i != except) {
                EXPECT_EQ(Loaded(i), Original(i)) << "record " << i;
            }
        }
    }

    fixture::TempDir dir_;
    std::vector<core::HeroRec> heroes_{fixture::SampleHero(0), fixture::SampleHero(1),
                                       fixture::SampleHero(2)};
    core::Session session_;
};

struct FieldCase {
    const char* name;
    std::optional<std::int32_t> hero;
    core::NumberField field;
    const char* text;
    CheckStatus status;
    std::optional<std::int32_t> stored; // the field's value after; nothing: unchanged
    bool clamped = false;
};

class SessionFieldTest : public SessionEditTest, public testing::WithParamInterface<FieldCase> {};

TEST_P(SessionFieldTest, StoresWhatTheCheckAccepts) {
    const FieldCase& c = GetParam();
    const std::size_t shown = static_cast<std::size_t>(c.hero.value_or(1));
    const std::int32_t before = core::GetField(Loaded(shown), c.field);

    const core::CheckOutcome outcome = session_.EnterField(c.hero, c.field, c.text);

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.clamped, c.clamped);
    EXPECT_EQ(core::GetField(Loaded(shown), c.field), c.stored.value_or(before));
    OthersUntouched(c.stored ? shown : heroes_.size());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SessionFieldTest,
    testing::Values(
        FieldCase{"Typed", 1, FieldId::Atk, "42", CheckStatus::Accepted, 42},
        FieldCase{"ClampedToTheMaximum", 2, FieldId::Lead, "300", CheckStatus::Accepted, 255, true},
        FieldCase{"StaminaNegative", 0, FieldId::Hp, "-50", CheckStatus::Accepted, -50},
        FieldCase{"StaminaClamped", 1, FieldId::Mp, "10000", CheckStatus::Accepted, 1000, true},
        FieldCase{"HalfToEven", 1, FieldId::LV, "2.5", CheckStatus::Accepted, 2},
        FieldCase{"Letters", 1, FieldId::Exp, "abc", CheckStatus::NotNumeric, {}},
        FieldCase{"BelowAByte", 1, FieldId::Inte, "-5", CheckStatus::OutOfRange, {}},
        FieldCase{"NoGeneralChosen", std::nullopt, FieldId::Atk, "42", CheckStatus::Accepted, {}},
        FieldCase{"NoGeneralStillClamps",
                  std::nullopt,
                  FieldId::Atk,
                  "300",
                  CheckStatus::Accepted,
                  {},
                  true}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

TEST_F(SessionEditTest, AnIndexTheRosterLacksStoresNothing) {
    for (const std::int32_t hero : {-1, 3, 1000}) {
        session_.EnterField(hero, FieldId::Atk, "9");
        session_.SetSide(hero, 9);
        session_.SetType(hero, 9);
        EXPECT_FALSE(session_.ApplyItem(hero, 0, 9));
    }
    OthersUntouched(heroes_.size());
}

struct SideCase {
    const char* name;
    std::uint8_t side;
};

class SessionSideTest : public SessionEditTest, public testing::WithParamInterface<SideCase> {};

TEST_P(SessionSideTest, StoresTheSideNumber) {
    session_.SetSide(1, GetParam().side);
    EXPECT_EQ(Loaded(1).Side, GetParam().side);
    OthersUntouched(1);
}

INSTANTIATE_TEST_SUITE_P(Sides, SessionSideTest,
                         testing::Values(SideCase{"OwnSide", 3}, SideCase{"OtherSide", 125},
                                         SideCase{"Zero", 0}, SideCase{"Highest", 255}),
                         [](const testing::TestParamInfo<SideCase>& info) {
                             return info.param.name;
                         });

TEST_F(SessionEditTest, TypeTakesTheTroopTypesCode) {
    session_.SetType(1, 40);
    EXPECT_EQ(Loaded(1).Type, 40);
    session_.SetType(1, 0);
    EXPECT_EQ(Loaded(1).Type, 0);
    OthersUntouched(1);
}

struct ItemCase {
    const char* name;
    std::uint8_t code;
};

class SessionItemTest : public SessionEditTest, public testing::WithParamInterface<ItemCase> {};

TEST_P(SessionItemTest, PutsTheCodeIntoTheSlot) {
    constexpr std::size_t slot = 6;
    EXPECT_TRUE(session_.ApplyItem(1, slot, GetParam().code));
    core::HeroRec expected = Original(1);
    expected.Items[slot] = GetParam().code;
    EXPECT_EQ(Loaded(1), expected);
    OthersUntouched(1);
}

INSTANTIATE_TEST_SUITE_P(Items, SessionItemTest,
                         testing::Values(ItemCase{"PickedItem", 100}, ItemCase{"FirstItem", 0},
                                         ItemCase{"LastNamedItem", 224},
                                         ItemCase{"TheTablesNoItemEntry", 225},
                                         ItemCase{"EmptySlot", core::NoItem}),
                         [](const testing::TestParamInfo<ItemCase>& info) {
                             return info.param.name;
                         });

TEST_F(SessionEditTest, ASlotPastTheLastChangesNothing) {
    EXPECT_FALSE(session_.ApplyItem(1, core::ItemSlots, 7));
    OthersUntouched(heroes_.size());
}

// The backups of saves and restores: beside the save in 存档备份, or in the
// test's own user data folder.
class SessionBackupTest : public SessionSaveTest {
protected:
    std::vector<core::backup::Backup> Backups(const fs::path& save) const {
        return core::backup::ListBackups(dir_.path(), save.filename());
    }
    // The bytes of the save's backups, newest first.
    std::vector<std::vector<std::uint8_t>> BackedUp(const fs::path& save) const {
        return fixture::BackupBytes(dir_.path(), save.filename());
    }
    fs::path Primary() const { return core::backup::PrimaryFolder(dir_.path()); }

    fixture::TempDir home_;
    const fs::path data_ = home_.path() / "data";
    const fixture::UserDataAt pointed_{data_};
};

enum class Before { Nothing, NoEdit, ChangedBehind, NoFolderWritable };

struct BackupCase {
    const char* name;
    Before before;
    int savedInto; // 1: SAVE1 (the loaded save), 2: SAVE2
    bool saved;
    // Whose bytes the one backup holds: 1: SAVE1's, 2: SAVE2's; 0: no backup.
    int backupOf;
};

class SessionBackupCaseTest : public SessionBackupTest,
                              public testing::WithParamInterface<BackupCase> {};

// A save that changes the file backs it up first, as read inside the save;
// one that changes nothing or is refused takes none, and where no backup can
// be written nothing is.
TEST_P(SessionBackupCaseTest, BackupBeforeTheWrite) {
    const BackupCase& c = GetParam();
    const fs::path target = c.savedInto == 1 ? First() : Second();
    const std::vector<std::uint8_t> before = fixture::ReadBytes(target);
    switch (c.before) {
    case Before::Nothing:
        break;
    case Before::NoEdit:
        ASSERT_TRUE(session_.LoadFile(target));
        break;
    case Before::ChangedBehind:
        fixture::WriteBytes(First(), PlayedOn(first_));
        break;
    case Before::NoFolderWritable:
        // 存档备份 taken by a file, the user's folder under a file.
        fixture::WriteBytes(Primary(), {1, 2, 3});
        fixture::WriteBytes(data_, {4, 5, 6});
        break;
    }
    const std::vector<std::uint8_t> onDisk = fixture::ReadBytes(target);

    const core::Status saved = session_.Save(target);

    ASSERT_EQ(saved.ok(), c.saved) << (saved ? "" : saved.error().detail);
    if (c.before == Before::NoFolderWritable) {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, core::ErrorKind::Refused);
        EXPECT_EQ(saved.error().detail.rfind("无法备份原存档:", 0), 0U) << saved.error().detail;
        EXPECT_EQ(core::SaveErrorText(saved.error()), saved.error().detail);
    }
    if (c.saved && c.before != Before::NoEdit) {
        EXPECT_NE(fixture::ReadBytes(target), onDisk);
    } else {
        EXPECT_EQ(fixture::ReadBytes(target), onDisk);
    }
    if (c.backupOf == 0) {
        EXPECT_TRUE(Backups(First()).empty());
        EXPECT_TRUE(Backups(Second()).empty());
        EXPECT_EQ(fs::exists(Primary()), c.before == Before::NoFolderWritable);
    } else {
        EXPECT_EQ(BackedUp(target), (std::vector<std::vector<std::uint8_t>>{before}));
        EXPECT_TRUE(Backups(c.savedInto == 1 ? Second() : First()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SessionBackupCaseTest,
    testing::Values(BackupCase{"IntoTheLoadedSave", Before::Nothing, 1, true, 1},
                    BackupCase{"IntoAnotherSaveItsOwnBytes", Before::Nothing, 2, true, 2},
                    BackupCase{"NothingToChange", Before::NoEdit, 1, true, 0},
                    BackupCase{"ChangedBehindRefused", Before::ChangedBehind, 1, false, 0},
                    BackupCase{"NoFolderWritableRefused", Before::NoFolderWritable, 1, false, 0}),
    [](const testing::TestParamInfo<BackupCase>& info) { return info.param.name; });

// After a save only the newest 30 backups of that save stay; other files of
// the folder and other saves' backups are kept.
TEST_F(SessionBackupTest, SaveKeepsTheNewestThirty) {
    const std::vector<std::uint8_t> old{9, 9, 9};
    for (int day = 1; day <= static_cast<int>(core::backup::KeptBackups); ++day) {
        ASSERT_TRUE(
            core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", old, {2020, 1, day, 12, 0, 0}));
    }
    ASSERT_TRUE(core::backup::TakeBackup(dir_.path(), "SAVE2.E2S", old, {2019, 1, 1, 0, 0, 0}));
    fixture::WriteBytes(Primary() / "SAVE1.E2S.notes.bak", old);

    ASSERT_TRUE(session_.Save(First()));

    const std::vector<core::backup::Backup> kept = Backups(First());
    ASSERT_EQ(kept.size(), core::backup::KeptBackups);
    EXPECT_EQ(fixture::ReadBytes(kept.front().path), first_);
    EXPECT_EQ(kept.back().stamp.time, (core::backup::LocalTime{2020, 1, 2, 12, 0, 0}));
    EXPECT_EQ(Backups(Second()).size(), 1U);
    EXPECT_TRUE(fs::exists(Primary() / "SAVE1.E2S.notes.bak"));
}

// The local time `ahead` from now, as a clock running fast stamped backups.
core::backup::LocalTime Ahead(std::chrono::hours ahead) {
    return core::backup::ToLocalTime(std::chrono::system_clock::now() + ahead);
}

// Under a clock set back, the 30 backups stamped later than the present
// count as older: the one a save or restore takes now stays, newest in the
// menu.
struct ClockCase {
    const char* name;
    bool restore;
};

class SessionClockBackTest : public SessionBackupTest,
                             public testing::WithParamInterface<ClockCase> {};

TEST_P(SessionClockBackTest, TheBackupJustTakenStaysTheNewest) {
    const std::vector<std::uint8_t> old{9, 9, 9};
    for (std::size_t i = 0; i < core::backup::KeptBackups; ++i) {
        ASSERT_TRUE(
            core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", old, Ahead(std::chrono::hours(2))));
    }
    fixture::WriteBytes(home_.path() / "b.bak", second_);

    ASSERT_TRUE(GetParam().restore ? session_.Restore(First(), home_.path() / "b.bak")
                                   : session_.Save(First()));

    const std::vector<core::backup::Backup> listed = core::Session::BackupsOf(
        core::LocateSave(core::SaveDirs{dir_.path(), {}}, {}, "SAVE1.E2S"));
    ASSERT_EQ(listed.size(), core::backup::KeptBackups);
    EXPECT_EQ(fixture::ReadBytes(listed.front().path), first_);
    EXPECT_EQ(fixture::ReadBytes(listed.back().path), old);
}

INSTANTIATE_TEST_SUITE_P(Writes, SessionClockBackTest,
                         testing::Values(ClockCase{"Save", false}, ClockCase{"Restore", true}),
                         [](const testing::TestParamInfo<ClockCase>& info) {
                             return info.param.name;
                         });

// Every Enter in a number box is a save: past the newest 30, the day's first
// backup, the save as it was before the session, stays.
TEST_F(SessionBackupTest, LongSessionKeepsTheSaveAsItWas) {
    const std::size_t saves = core::backup::KeptBackups + 3;
    for (std::size_t i = 0; i < saves; ++i) {
        session_.EnterField(2, FieldId::Atk, std::to_string(10 + i));
        ASSERT_TRUE(session_.Save(First())) << i;
    }
    const std::vector<std::vector<std::uint8_t>> kept = BackedUp(First());
    ASSERT_EQ(kept.size(), core::backup::KeptBackups + 1);
    EXPECT_EQ(kept.back(), first_);
}

// A restore prunes as a save does: of 30 older backups and its own, 30 stay.
TEST_F(SessionBackupTest, RestoreKeepsTheNewestThirty) {
    const std::vector<std::uint8_t> old{9, 9, 9};
    for (int day = 1; day <= 30; ++day) {
        ASSERT_TRUE(
            core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", old, {2020, 1, day, 12, 0, 0}));
    }
    fixture::WriteBytes(home_.path() / "b.bak", second_);

    ASSERT_TRUE(session_.Restore(First(), home_.path() / "b.bak"));

    const std::vector<std::vector<std::uint8_t>> kept = BackedUp(First());
    ASSERT_EQ(kept.size(), core::backup::KeptBackups);
    EXPECT_EQ(kept.front(), first_);
}

// Of 30 backups taken earlier today, the day's first stays besides the
// newest 30 after a restore too.
TEST_F(SessionBackupTest, RestoreKeepsTheDaysFirstBesides) {
    const auto now = std::chrono::system_clock::now();
    const std::vector<std::uint8_t> first{1};
    const std::vector<std::uint8_t> old{9, 9, 9};
    const auto count = static_cast<int>(core::backup::KeptBackups);
    for (int i = 0; i < count; ++i) {
        const auto when = now - std::chrono::seconds(count - i);
        ASSERT_TRUE(core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", i == 0 ? first : old,
                                             core::backup::ToLocalTime(when)));
    }
    fixture::WriteBytes(home_.path() / "b.bak", second_);

    ASSERT_TRUE(session_.Restore(First(), home_.path() / "b.bak"));

    const std::vector<std::vector<std::uint8_t>> kept = BackedUp(First());
    ASSERT_EQ(kept.size(), core::backup::KeptBackups + 1);
    EXPECT_EQ(kept.front(), first_);
    EXPECT_EQ(kept.back(), first);
}

#ifndef _WIN32
// A prune that cannot remove the old backups (their folder turned read-only)
// does not fail the save: its backup went to the user's folder. The save runs
// in a child process as an unprivileged user, whom the bits stop.
TEST_F(SessionBackupTest, PruneFailureKeepsTheSave) {
    for (int day = 1; day <= static_cast<int>(core::backup::KeptBackups) + 1; ++day) {
        ASSERT_TRUE(core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", std::vector<std::uint8_t>{7},
                                             {2020, 1, day, 12, 0, 0}));
    }
    for (const fs::path& mine : {dir_.path(), First(), home_.path()}) {
        ASSERT_TRUE(fixture::GiveToUnprivileged(mine)) << mine;
    }
    ASSERT_EQ(::chmod(Primary().c_str(), 0555), 0);

    constexpr int CannotSwitch = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(!fixture::BecomeUnprivileged() ? CannotSwitch : session_.Save(First()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(Primary().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << "the saving child died";
    if (WEXITSTATUS(status) == CannotSwitch) {
        GTEST_SKIP() << "cannot switch to the unprivileged user";
    }

    ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed";
    EXPECT_EQ(fixture::ReadBytes(First()), Edited(first_));
    const std::vector<core::backup::Backup> all = Backups(First());
    ASSERT_EQ(all.size(), core::backup::KeptBackups + 2);
    EXPECT_EQ(all.front().path.parent_path(), core::backup::UserFolder(dir_.path()).value());
    EXPECT_EQ(fixture::ReadBytes(all.front().path), first_);
}
#endif

// A restore puts the backup's bytes in the save's place after backing the
// save up; the roster is not touched.
TEST_F(SessionBackupTest, RestorePutsTheBackupBack) {
    const std::vector<std::uint8_t> older = fixture::MakeSampleSave(7, 9, 3);
    const auto taken =
        core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", older, {2026, 12, 25, 1, 45, 0});
    ASSERT_TRUE(taken);
    const std::vector<core::HeroRec> roster = session_.Loaded()->Heroes;

    ASSERT_TRUE(session_.Restore(First(), taken.value()));

    EXPECT_EQ(fixture::ReadBytes(First()), older);
    EXPECT_EQ(BackedUp(First()), (std::vector<std::vector<std::uint8_t>>{first_, older}));
    EXPECT_EQ(session_.Loaded()->Heroes, roster);
    EXPECT_TRUE(session_.IsLoadedFrom(First()));
    // The file is no longer what the roster was read from.
    EXPECT_EQ(session_.Save(First()).error().kind, core::ErrorKind::Changed);
}

// A restore that cannot happen leaves the save as it was and takes no backup.
TEST_F(SessionBackupTest, RestoreRefusals) {
    const auto same =
        core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", first_, {2026, 12, 24, 1, 0, 0});
    ASSERT_TRUE(same);
    // The same bytes: nothing to write, no second backup.
    ASSERT_TRUE(session_.Restore(First(), same.value()));
    EXPECT_EQ(Backups(First()).size(), 1U);

    const auto gone =
        core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", second_, {2026, 12, 25, 1, 0, 0});
    ASSERT_TRUE(gone);
    fs::remove(gone.value());
    const core::Status vanished = session_.Restore(First(), gone.value());
    ASSERT_FALSE(vanished);
    EXPECT_EQ(core::SaveErrorText(vanished.error()), "备份已不存在");
    EXPECT_EQ(fixture::ReadBytes(First()), first_);

    fixture::WriteBytes(data_, {4, 5, 6});
    fs::remove_all(Primary());
    fixture::WriteBytes(Primary(), {1});
    fixture::WriteBytes(home_.path() / "b.bak", second_);
    const core::Status noBackup = session_.Restore(First(), home_.path() / "b.bak");
    ASSERT_FALSE(noBackup);
    EXPECT_EQ(noBackup.error().detail.rfind("无法备份原存档:", 0), 0U);
    EXPECT_EQ(fixture::ReadBytes(First()), first_);
}

// The backup of a refused restore goes through the system layer: where the
// system refuses its removal, it stays, and the restore is still refused.
TEST_F(SessionBackupTest, RefusedRestoresBackupRemovalGoesThroughTheSystemLayer) {
    fixture::WriteBytes(home_.path() / "b.bak", second_);
    int writes = 0;
    const fixture::FaultSeam seam([&writes](core::sys::Call call) {
        if (call == core::sys::Call::Remove) {
            return core::sys::Injected::AccessDenied;
        }
        // The backup's write goes through; the restore's finds the disk full.
        return call == core::sys::Call::Write && ++writes > 1 ? core::sys::Injected::NoSpace
                                                              : core::sys::Injected::None;
    });
    const core::Status restored = session_.Restore(First(), home_.path() / "b.bak");
    ASSERT_FALSE(restored);
    EXPECT_STREQ(fixture::KindName(restored.error().kind),
                 fixture::KindName(core::ErrorKind::NoSpace));
    EXPECT_EQ(fixture::ReadBytes(First()), first_);
    EXPECT_EQ(BackedUp(First()), (std::vector<std::vector<std::uint8_t>>{first_}));
}

// A save whose file is gone is made anew from its backup, through the same
// safe write; a file that took its name meanwhile is never replaced.
TEST_F(SessionBackupTest, RestoreMakesAGoneSaveAnew) {
    const auto taken =
        core::backup::TakeBackup(dir_.path(), "SAVE1.E2S", second_, {2026, 12, 25, 1, 45, 0});
    ASSERT_TRUE(taken);
    fs::remove(First());
    const core::SaveEntry gone = core::LocateSave({dir_.path(), std::nullopt}, {}, "SAVE1.E2S");

    ASSERT_TRUE(session_.RestoreAnew(gone, taken.value()));
    EXPECT_EQ(fixture::ReadBytes(First()), second_);
    EXPECT_EQ(Backups(First()).size(), 1U);

    const core::Status taken2 = session_.RestoreAnew(gone, taken.value());
    ASSERT_FALSE(taken2) << "a file of that name was replaced";
    EXPECT_EQ(taken2.error().kind, core::ErrorKind::Replaced);
}

// The saves that have backups but no file, in the directory or its twin, by
// the copy their backups were taken of.
TEST_F(SessionBackupTest, GoneSavesAreThoseWithBackupsButNoFile) {
    const core::SaveDirs dirs{dir_.path(), home_.path() / "twin"};
    fs::create_directories(*dirs.twin);
    const std::vector<std::uint8_t> old{9, 9, 9};
    for (const char* name : {"SAVE1.E2S", "SAVE3.E2S", "SAVE4.E2S"}) {
        ASSERT_TRUE(core::backup::TakeBackup(dirs.dir, name, old, {2026, 12, 25, 1, 45, 0}));
    }
    ASSERT_TRUE(core::backup::TakeBackup(*dirs.twin, "SAVE5.E2S", old, {2026, 12, 25, 1, 45, 0}));
    ASSERT_TRUE(core::backup::TakeBackup(dirs.dir, "SAVE3.E2S", old, {2026, 12, 25, 1, 45, 0}));
    fixture::WriteBytes(*dirs.twin / "SAVE4.E2S", old);
    fixture::WriteBytes(Primary() / "NOTES.TXT.20261225-014500.bak", old);

    const std::vector<core::SaveEntry> gone = core::Session::GoneSaves(dirs);

    ASSERT_EQ(gone.size(), 2U);
    EXPECT_EQ(gone[0].path, dirs.dir / "SAVE3.E2S");
    EXPECT_EQ(gone[0].fallback, *dirs.twin / "SAVE3.E2S");
    EXPECT_EQ(gone[1].path, *dirs.twin / "SAVE5.E2S");
}

// A backup that is no loadable save (too short for a record count) is never
// restored, into the save, into a save's entry or as a gone save anew: the
// restore is refused with the load's cause and nothing changes. One that
// loads, however little it holds, is restored.
enum class RestoreWay { IntoThePath, IntoTheEntry, Anew };

struct UnloadableCase {
    const char* name;
    std::vector<std::uint8_t> backup;
    RestoreWay way;
    std::optional<core::ErrorKind> cause; // the load's; none: the backup loads
};

class SessionUnloadableBackupTest : public SessionBackupTest,
                                    public testing::WithParamInterface<UnloadableCase> {};

TEST_P(SessionUnloadableBackupTest, IsNeverRestored) {
    const UnloadableCase& c = GetParam();
    const fs::path backup = home_.path() / "chosen.bak";
    fixture::WriteBytes(backup, c.backup);
    const core::SaveDirs dirs{dir_.path(), std::nullopt};
    if (c.way == RestoreWay::Anew) {
        fs::remove(First());
    }
    const std::optional<std::vector<std::uint8_t>> before =
        c.way == RestoreWay::Anew ? std::nullopt : std::optional(first_);

    core::Status restored = core::Done{};
    switch (c.way) {
    case RestoreWay::IntoThePath:
        restored = session_.Restore(First(), backup);
        break;
    case RestoreWay::IntoTheEntry:
        restored = session_.Restore(core::LocateSave(dirs, First().filename()), backup);
        break;
    case RestoreWay::Anew:
        restored = session_.RestoreAnew(core::LocateSave(dirs, First().filename()), backup);
        break;
    }

    if (!c.cause) {
        ASSERT_TRUE(restored) << restored.error().detail;
        EXPECT_EQ(fixture::ReadBytes(First()), c.backup);
        return;
    }
    ASSERT_FALSE(restored) << "a backup that does not load was restored";
    const std::string refusal = core::BackupNotASaveError({*c.cause, {}}).detail;
    EXPECT_EQ(core::RestoreErrorText(restored.error()), refusal);
    if (before) {
        EXPECT_EQ(fixture::ReadBytes(First()), *before);
    } else {
        EXPECT_FALSE(fs::exists(First())) << "a gone save was made of it";
    }
    EXPECT_TRUE(Backups(First()).empty()) << "the refused restore took a backup";
}

INSTANTIATE_TEST_SUITE_P(
    Backups, SessionUnloadableBackupTest,
    testing::Values(UnloadableCase{"TooShortIntoThePath", fixture::TooShortSave(),
                                   RestoreWay::IntoThePath, core::ErrorKind::TooShort},
                    UnloadableCase{"TooShortIntoTheEntry", fixture::TooShortSave(),
                                   RestoreWay::IntoTheEntry, core::ErrorKind::TooShort},
                    UnloadableCase{"TooShortAnew", fixture::TooShortSave(), RestoreWay::Anew,
                                   core::ErrorKind::TooShort},
                    UnloadableCase{
                        "EmptyIntoThePath", {}, RestoreWay::IntoThePath, core::ErrorKind::TooShort},
                    UnloadableCase{"PartOfTheLeaderLoads", fixture::PartLeaderSave(),
                                   RestoreWay::IntoThePath, std::nullopt}),
    [](const testing::TestParamInfo<UnloadableCase>& info) { return info.param.name; });

// A save refused after its backup was taken, whose file still holds the
// bytes backed up, wrote nothing: its backup goes, however often it is
// refused. Where the file holds other bytes by then the backup stays.
struct RefusedSaveCase {
    const char* name;
    core::ErrorKind kind;
    bool backupStays;
};

class SessionRefusedSaveTest : public SessionBackupTest,
                               public testing::WithParamInterface<RefusedSaveCase> {
protected:
    // The refused save, under the case's fault.
    core::Status RefusedSave(const std::string& name) {
        if (name == "FullDiskAtTheTempFile") {
            // The backup's write goes through; the save's temporary file finds the disk full.
            int writes = 0;
            const fixture::FaultSeam seam([&writes](core::sys::Call call) {
                return call == core::sys::Call::Write && ++writes > 1 ? core::sys::Injected::NoSpace
                                                                      : core::sys::Injected::None;
            });
            return session_.Save(First());
        }
        if (name == "ReplacedAtTheCheckBySameBytes" || name == "ReplacedAtTheCheckByOtherBytes") {
            const std::vector<std::uint8_t> put =
                name == "ReplacedAtTheCheckBySameBytes" ? first_ : PlayedOn(first_);
            const fixture::CommitHook hook([&] {
                fixture::WriteBytes(dir_ / "swap", put);
                fs::rename(dir_ / "swap", First());
            });
            return session_.Save(First());
        }
#ifdef _WIN32
        // The game holds the save open, sharing reading only, from just
        // before the commit until after the save.
        HANDLE held = INVALID_HANDLE_VALUE;
        core::Status saved = core::Done{};
        {
            const fixture::CommitHook hook([&] {
                held = ::CreateFileW(First().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            });
            saved = session_.Save(First());
        }
        EXPECT_NE(held, INVALID_HANDLE_VALUE);
        ::CloseHandle(held);
        return saved;
#else
        ADD_FAILURE() << "no such case on this system";
        return core::Done{};
#endif
    }
};

TEST_P(SessionRefusedSaveTest, DropsTheBackupOfAFileItLeftAsItWas) {
    const RefusedSaveCase& c = GetParam();
    constexpr int Refusals = 3;
    for (int i = 0; i < Refusals; ++i) {
        const std::vector<std::uint8_t> before = fixture::ReadBytes(First());
        const core::Status saved = RefusedSave(c.name);
        ASSERT_FALSE(saved) << "refusal " << i << " was reported as done";
        EXPECT_STREQ(fixture::KindName(saved.error().kind), fixture::KindName(c.kind));
        if (c.backupStays) {
            EXPECT_EQ(BackedUp(First()), (std::vector<std::vector<std::uint8_t>>{before}));
            return;
        }
        EXPECT_EQ(fixture::ReadBytes(First()), first_);
        EXPECT_TRUE(Backups(First()).empty()) << "refusal " << i << " left a backup";
    }
}

const RefusedSaveCase RefusedSaveCases[] = {
    {"FullDiskAtTheTempFile", core::ErrorKind::NoSpace, false},
    {"ReplacedAtTheCheckBySameBytes", core::ErrorKind::Replaced, false},
    {"ReplacedAtTheCheckByOtherBytes", core::ErrorKind::Replaced, true},
#ifdef _WIN32
    {"BusyAtTheCommit", core::ErrorKind::Busy, false},
#endif
};

INSTANTIATE_TEST_SUITE_P(Faults, SessionRefusedSaveTest, testing::ValuesIn(RefusedSaveCases),
                         [](const testing::TestParamInfo<RefusedSaveCase>& info) {
                             return info.param.name;
                         });

#ifndef _WIN32
// A save with a second hard link is written in place: a longer backup comes
// back whole, a shorter one is refused rather than leave the old end behind.
TEST_F(SessionBackupTest, RestoreInPlaceByLength) {
    ASSERT_EQ(::link(First().c_str(), (dir_ / "other.lnk").c_str()), 0);
    std::vector<std::uint8_t> longer = first_;
    longer.insert(longer.end(), fixture::RecordBytes, 0x5A);
    longer.at(fixture::RecordByte(1, 1)) ^= 0x11;
    std::vector<std::uint8_t> shorter = first_;
    shorter.resize(first_.size() - fixture::RecordBytes);
    fixture::WriteBytes(home_.path() / "longer.bak", longer);
    fixture::WriteBytes(home_.path() / "shorter.bak", shorter);

    const core::Status cut = session_.Restore(First(), home_.path() / "shorter.bak");
    ASSERT_FALSE(cut);
    EXPECT_EQ(core::SaveErrorText(cut.error()), core::ShorterInPlaceError().detail);
    EXPECT_EQ(fixture::ReadBytes(First()), first_);
    EXPECT_TRUE(Backups(First()).empty()) << "the refused restore left a backup";

    ASSERT_TRUE(session_.Restore(First(), home_.path() / "longer.bak"));
    EXPECT_EQ(fixture::ReadBytes(First()), longer);
    EXPECT_EQ(fixture::ReadBytes(dir_ / "other.lnk"), longer);
}
#endif

} // namespace
