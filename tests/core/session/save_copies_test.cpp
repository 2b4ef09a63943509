// Which copy of a save the session reads and writes when the game's directory
// has a VirtualStore twin: the twin's shadows the directory's, and a save of
// the directory's copy that the system refuses for want of rights becomes a
// new file of the twin, as Windows makes it for the game.
#include "core/backups/backup.h"
#include "core/session/session.h"
#include "core/texts/texts.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::size_t AtkOffset = 1;
const fs::path Name = "SAVE1.E2S";

std::vector<std::uint8_t> Edited(std::vector<std::uint8_t> bytes) {
    bytes.at(fixture::RecordByte(2, AtkOffset)) = 77;
    return bytes;
}

void SetReadOnly(const fs::path& file, bool readOnly) {
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

// Holds a file open as the game holds its save: others may read it, not
// write it (Windows), or locked as a running save locks it (flock).
class Holder {
public:
    explicit Holder(const fs::path& file) {
#ifdef _WIN32
        handle_ = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
#endif
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
#else
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }
    bool held() const {
#ifdef _WIN32
        return handle_ != INVALID_HANDLE_VALUE;
#else
        return fd_ >= 0;
#endif
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

enum class DirCopy { Absent, Writable, ReadOnly, Held };
enum class Lands { Directory, Twin, Nowhere };

struct CopyCase {
    const char* name;
    DirCopy dir;
    bool inTwin;
    bool withTwin;      // the directory has a twin at all
    bool changedBehind; // another program writes the loaded copy after the load
    std::optional<core::ErrorKind> error;
    Lands lands;
};

class SaveCopiesTest : public testing::TestWithParam<CopyCase> {
protected:
    void TearDown() override {
        if (fs::exists(DirFile())) {
            SetReadOnly(DirFile(), false);
        }
    }
    fs::path DirFile() const { return dirs_.dir / Name; }
    fs::path TwinFolder() const { return root_ / "VirtualStore" / "Program Files (x86)" / "游戏"; }
    fs::path TwinFile() const { return TwinFolder() / Name; }

    fixture::TempDir root_;
    core::SaveDirs dirs_{root_ / "游戏", std::nullopt};
    // Two copies with different generals, so that the one read shows in the one written.
    const std::vector<std::uint8_t> dirBytes_ = fixture::MakeSampleSave(5, 9);
    const std::vector<std::uint8_t> twinBytes_ = fixture::MakeSampleSave(5, 9, 7);
};

TEST_P(SaveCopiesTest, ReadsAndWritesTheCopyTheGameUses) {
    const CopyCase& c = GetParam();
    fs::create_directories(dirs_.dir);
    if (c.withTwin) {
        dirs_.twin = TwinFolder();
    }
    if (c.dir != DirCopy::Absent) {
        fixture::WriteBytes(DirFile(), dirBytes_);
    }
    if (c.inTwin) {
        fs::create_directories(TwinFolder());
        fixture::WriteBytes(TwinFile(), twinBytes_);
    }
    const core::SaveEntry entry = core::LocateSave(dirs_, core::ListSaveNames(TwinFolder()), Name);
    const std::vector<std::uint8_t>& loadedBytes = c.inTwin ? twinBytes_ : dirBytes_;

    core::Session session;
    ASSERT_TRUE(session.LoadFile(entry.path));
    session.EnterField(2, core::FieldId::Atk, "77");
    std::vector<std::uint8_t> behind = loadedBytes;
    if (c.changedBehind) {
        ++behind.at(fixture::RecordByte(0, 9));
        fixture::WriteBytes(entry.path, behind);
    }
    if (c.dir == DirCopy::ReadOnly || c.dir == DirCopy::Held) {
        SetReadOnly(DirFile(), c.dir == DirCopy::ReadOnly);
    }
    core::Status saved = core::Done{};
    if (c.dir == DirCopy::Held) {
        Holder holder(DirFile());
        ASSERT_TRUE(holder.held());
        saved = session.Save(entry);
    } else {
        saved = session.Save(entry);
    }

    if (c.error) {
        ASSERT_FALSE(saved) << "the save was reported as done";
        EXPECT_EQ(fixture::KindName(saved.error().kind), fixture::KindName(*c.error));
    } else {
        EXPECT_TRUE(saved) << fixture::KindName(saved.error().kind) << ": " << saved.error().detail;
    }
    const bool dirWritten = c.lands == Lands::Directory;
    const bool twinWritten = c.lands == Lands::Twin;
    if (c.dir != DirCopy::Absent) {
        const std::vector<std::uint8_t>& before = c.changedBehind && !c.inTwin ? behind : dirBytes_;
        EXPECT_EQ(fixture::ReadBytes(DirFile()), dirWritten ? Edited(before) : before)
            << "the directory's copy";
    }
    if (c.inTwin) {
        const std::vector<std::uint8_t>& before = c.changedBehind ? behind : twinBytes_;
        EXPECT_EQ(fixture::ReadBytes(TwinFile()), twinWritten ? Edited(before) : before)
            << "the twin's copy";
    } else if (twinWritten) {
        EXPECT_EQ(fixture::ReadBytes(TwinFile()), Edited(dirBytes_)) << "the twin's new copy";
        EXPECT_EQ(std::distance(fs::directory_iterator(TwinFolder()), fs::directory_iterator()), 2)
            << "a temporary file was left in the twin";
        EXPECT_EQ(fixture::BackupBytes(TwinFolder(), Name),
                  (std::vector<std::vector<std::uint8_t>>{dirBytes_}));
    } else {
        EXPECT_FALSE(fs::exists(TwinFolder())) << "the save reached the twin";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveCopiesTest,
    testing::Values(CopyCase{"TwinShadowsTheDirectory", DirCopy::Writable, true, true, false,
                             std::nullopt, Lands::Twin},
                    CopyCase{"OnlyInTheTwin", DirCopy::Absent, true, true, false, std::nullopt,
                             Lands::Twin},
                    CopyCase{"OnlyInTheDirectoryWritable", DirCopy::Writable, false, true, false,
                             std::nullopt, Lands::Directory},
                    CopyCase{"RefusedGoesToTheTwin", DirCopy::ReadOnly, false, true, false,
                             std::nullopt, Lands::Twin},
                    CopyCase{"HeldByTheGameStaysRefused", DirCopy::Held, false, true, false,
                             core::ErrorKind::Busy, Lands::Nowhere},
                    CopyCase{"RefusedAndChangedSinceLoad", DirCopy::ReadOnly, false, true, true,
                             core::ErrorKind::Changed, Lands::Nowhere},
                    CopyCase{"TwinChangedSinceLoad", DirCopy::Writable, true, true, true,
                             core::ErrorKind::Changed, Lands::Nowhere},
                    CopyCase{"RefusedWithoutTwin", DirCopy::ReadOnly, false, false, false,
                             core::ErrorKind::AccessDenied, Lands::Nowhere}),
    [](const testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// Once a refused save went to the twin, the twin's copy is the loaded save:
// the next save goes there too, and is refused when the game wrote it since.
TEST(SaveCopiesFollowUpTest, TheTwinsNewCopyIsTheLoadedSave) {
    fixture::TempDir root;
    const core::SaveDirs dirs{root / "game", root / "store" / "game"};
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(5, 9);
    fs::create_directories(dirs.dir);
    fixture::WriteBytes(dirs.dir / Name, original);
    SetReadOnly(dirs.dir / Name, true);

    core::Session session;
    ASSERT_TRUE(session.LoadFile(dirs.dir / Name));
    session.EnterField(2, core::FieldId::Atk, "77");
    ASSERT_TRUE(session.Save(core::LocateSave(dirs, {}, Name)));
    const core::SaveEntry twinCopy = core::LocateSave(dirs, core::ListSaveNames(*dirs.twin), Name);
    ASSERT_EQ(twinCopy.path, *dirs.twin / Name);

    session.EnterField(2, core::FieldId::Atk, "78");
    ASSERT_TRUE(session.Save(twinCopy));
    std::vector<std::uint8_t> expected = original;
    expected.at(fixture::RecordByte(2, AtkOffset)) = 78;
    EXPECT_EQ(fixture::ReadBytes(twinCopy.path), expected);

    ++expected.at(fixture::RecordByte(0, 9));
    fixture::WriteBytes(twinCopy.path, expected);
    const core::Status refused = session.Save(twinCopy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Changed);
    EXPECT_EQ(fixture::ReadBytes(dirs.dir / Name), original);
    SetReadOnly(dirs.dir / Name, false);
}

// The backups taken while the directory's copy was the save are the save's
// once the game's next write put it into the twin: offered, and restorable
// into the twin's copy.
TEST(SaveCopiesFollowUpTest, TheDirectorysBackupsStayOfferedOnceTheTwinHoldsTheSave) {
    fixture::TempDir root;
    const core::SaveDirs dirs{root / "game", root / "store" / "game"};
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(5, 9);
    const std::vector<std::uint8_t> gameWrote = fixture::MakeSampleSave(5, 9, 7);
    fs::create_directories(dirs.dir);
    fixture::WriteBytes(dirs.dir / Name, original);

    core::Session session;
    ASSERT_TRUE(session.LoadFile(dirs.dir / Name));
    session.EnterField(2, core::FieldId::Atk, "77");
    ASSERT_TRUE(session.Save(core::LocateSave(dirs, {}, Name)));
    fs::create_directories(*dirs.twin);
    fixture::WriteBytes(*dirs.twin / Name, gameWrote);
    const core::SaveEntry twinCopy = core::LocateSave(dirs, core::ListSaveNames(*dirs.twin), Name);
    ASSERT_EQ(twinCopy.copy, core::SaveCopy::Twin);

    const std::vector<core::backup::Backup> offered = core::Session::BackupsOf(twinCopy);
    ASSERT_EQ(offered.size(), 1U);
    EXPECT_EQ(offered.front().path.parent_path(), core::backup::PrimaryFolder(dirs.dir));
    EXPECT_EQ(fixture::ReadBytes(offered.front().path), original);

    ASSERT_TRUE(session.Restore(twinCopy.path, offered.front().path));
    EXPECT_EQ(fixture::ReadBytes(twinCopy.path), original);
    EXPECT_EQ(fixture::ReadBytes(dirs.dir / Name), Edited(original)) << "the directory's copy";
    // The twin's copy as the game wrote it is backed up beside the twin, and
    // both folders' backups are offered.
    const std::vector<core::backup::Backup> after = core::Session::BackupsOf(twinCopy);
    ASSERT_EQ(after.size(), 2U);
    std::vector<std::vector<std::uint8_t>> held;
    for (const core::backup::Backup& b : after) {
        held.push_back(fixture::ReadBytes(b.path));
    }
    EXPECT_NE(std::find(held.begin(), held.end(), gameWrote), held.end());
    EXPECT_NE(std::find(held.begin(), held.end(), original), held.end());
}

// The game saved the slot loaded from the directory: Windows copied it into
// the twin and wrote there, and the list now stands for the twin's copy. That
// copy is the loaded save: changed since the load it is refused and kept, and
// as the load read it it is saved as usual and becomes the loaded save.
struct TwinTakeoverCase {
    const char* name;
    bool gameChangedIt;
};

class SaveCopiesTakeoverTest : public testing::TestWithParam<TwinTakeoverCase> {};

TEST_P(SaveCopiesTakeoverTest, TheTwinsCopyOfTheLoadedNameIsTheLoadedSave) {
    fixture::TempDir root;
    const core::SaveDirs dirs{root / "game", root / "store" / "game"};
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(5, 9);
    fs::create_directories(dirs.dir);
    fixture::WriteBytes(dirs.dir / Name, original);

    core::Session session;
    ASSERT_TRUE(session.LoadListed(core::LocateSave(dirs, {}, Name)));
    session.EnterField(2, core::FieldId::Atk, "77");
    std::vector<std::uint8_t> games = original;
    if (GetParam().gameChangedIt) {
        ++games.at(fixture::RecordByte(0, 9));
        games.back() ^= 0x40;
    }
    fs::create_directories(*dirs.twin);
    fixture::WriteBytes(*dirs.twin / Name, games);
    const core::SaveEntry twinCopy = core::LocateSave(dirs, core::ListSaveNames(*dirs.twin), Name);
    ASSERT_EQ(twinCopy.path, *dirs.twin / Name);

    const core::Status saved = session.Save(twinCopy);

    EXPECT_EQ(fixture::ReadBytes(dirs.dir / Name), original);
    if (GetParam().gameChangedIt) {
        ASSERT_FALSE(saved) << "the game's save was written over";
        EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
        EXPECT_EQ(fixture::ReadBytes(twinCopy.path), games);
        return;
    }
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(fixture::ReadBytes(twinCopy.path), Edited(original));
    EXPECT_TRUE(session.IsLoadedFrom(twinCopy.path));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveCopiesTakeoverTest,
                         testing::Values(TwinTakeoverCase{"GameChangedIt", true},
                                         TwinTakeoverCase{"AsLoaded", false}),
                         [](const testing::TestParamInfo<TwinTakeoverCase>& info) {
                             return info.param.name;
                         });

// The first write of a copy only in a refused game folder makes the twin's
// copy, which hides the folder's from then on: a save or a restore backs the
// folder's copy up into the twin's 存档备份 first, where the restore menu of
// the twin's copy offers it.
struct FirstTwinWriteCase {
    const char* name;
    bool restore;
};

class SaveCopiesFirstTwinWriteTest : public testing::TestWithParam<FirstTwinWriteCase> {};

TEST_P(SaveCopiesFirstTwinWriteTest, BacksTheFoldersCopyUpInTheTwin) {
    fixture::TempDir root;
    const fixture::UserDataAt pointed(root / "data");
    const core::SaveDirs dirs{root / "game", root / "store" / "game"};
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(5, 9);
    const std::vector<std::uint8_t> older = fixture::MakeSampleSave(5, 9, 7);
    fs::create_directories(dirs.dir);
    fixture::WriteBytes(dirs.dir / Name, original);
    fixture::WriteBytes(root / "older.bak", older);
    SetReadOnly(dirs.dir / Name, true);
    const core::SaveEntry entry = core::LocateSave(dirs, {}, Name);

    core::Session session;
    ASSERT_TRUE(session.LoadListed(entry));
    session.EnterField(2, core::FieldId::Atk, "77");
    const core::Status written =
        GetParam().restore ? session.Restore(entry, root / "older.bak") : session.Save(entry);
    SetReadOnly(dirs.dir / Name, false);

    ASSERT_TRUE(written) << fixture::KindName(written.error().kind) << ": "
                         << written.error().detail;
    EXPECT_EQ(fixture::ReadBytes(dirs.dir / Name), original);
    EXPECT_EQ(fixture::ReadBytes(*dirs.twin / Name), GetParam().restore ? older : Edited(original));
    const std::vector<core::backup::Backup> backups =
        core::Session::BackupsOf(core::LocateSave(dirs, core::ListSaveNames(*dirs.twin), Name));
    ASSERT_EQ(backups.size(), 1U);
    EXPECT_EQ(backups.front().path.parent_path(), core::backup::PrimaryFolder(*dirs.twin));
    EXPECT_EQ(fixture::ReadBytes(backups.front().path), original);
}

INSTANTIATE_TEST_SUITE_P(Writes, SaveCopiesFirstTwinWriteTest,
                         testing::Values(FirstTwinWriteCase{"Save", false},
                                         FirstTwinWriteCase{"Restore", true}),
                         [](const testing::TestParamInfo<FirstTwinWriteCase>& info) {
                             return info.param.name;
                         });

// A restore the game's directory refuses lands in the twin, whose copy
// stands for the save from then on: 重新读取 reads it, and the next save
// writes it.
TEST(SaveCopiesFollowUpTest, RereadAfterARestoreIntoTheTwinReadsTheTwin) {
    fixture::TempDir root;
    const fixture::UserDataAt pointed(root / "data");
    const core::SaveDirs dirs{root / "game", root / "store" / "game"};
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(5, 9);
    const std::vector<std::uint8_t> older = fixture::MakeSampleSave(5, 9, 7);
    fs::create_directories(dirs.dir);
    fixture::WriteBytes(dirs.dir / Name, original);
    fixture::WriteBytes(root / "older.bak", older);
    SetReadOnly(dirs.dir / Name, true);
    const core::SaveEntry entry = core::LocateSave(dirs, {}, Name);

    core::Session session;
    ASSERT_TRUE(session.LoadListed(entry));
    session.EnterField(2, core::FieldId::Atk, "77");
    ASSERT_TRUE(session.Restore(entry, root / "older.bak"));
    const core::Result<core::CarryCounts> reread = session.Reread();
    ASSERT_TRUE(reread) << reread.error().detail;
    EXPECT_EQ(session.Loaded()->Source, older) << "the reread read the directory's stale copy";
    EXPECT_TRUE(session.IsLoadedFrom(*dirs.twin / Name));
    const core::Status saved = session.Save(entry);
    SetReadOnly(dirs.dir / Name, false);

    ASSERT_TRUE(saved) << fixture::KindName(saved.error().kind) << ": " << saved.error().detail;
    EXPECT_EQ(fixture::ReadBytes(*dirs.twin / Name), Edited(older));
    EXPECT_EQ(fixture::ReadBytes(dirs.dir / Name), original);
}

// The game ran as administrator: Windows wrote the directory's copy, and the
// twin's is as an earlier run left it. The directory's stands; where the
// editor may not write it, a save or a restore is refused with the words to
// run the editor as the game is, and neither copy changes.
struct ElevatedCase {
    const char* name;
    bool restore;
};

class SaveCopiesElevatedTest : public testing::TestWithParam<ElevatedCase> {};

TEST_P(SaveCopiesElevatedTest, RefusedDirectoryCopyAsksForAdministrator) {
    fixture::TempDir root;
    const fixture::UserDataAt pointed(root / "data");
    const core::SaveDirs dirs{root / "game", root / "store" / "game"};
    const std::vector<std::uint8_t> games = fixture::MakeSampleSave(5, 9);
    const std::vector<std::uint8_t> monthOld = fixture::MakeSampleSave(5, 9, 7);
    const std::vector<std::uint8_t> older = fixture::MakeSampleSave(6, 2, 3);
    fs::create_directories(*dirs.twin);
    fixture::WriteBytes(*dirs.twin / Name, monthOld);
    fs::last_write_time(*dirs.twin / Name,
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    fs::create_directories(dirs.dir);
    fixture::WriteBytes(dirs.dir / Name, games);
    fixture::WriteBytes(root / "older.bak", older);
    SetReadOnly(dirs.dir / Name, true);
    const std::vector<core::SaveEntry> listed = core::ListSaves(dirs);
    ASSERT_EQ(listed.size(), 1U);
    const core::SaveEntry& entry = listed.front();
    EXPECT_EQ(entry.path, dirs.dir / Name) << "the list stands for the twin's old copy";

    core::Session session;
    ASSERT_TRUE(session.LoadListed(entry));
    EXPECT_EQ(session.Loaded()->Source, games);
    session.EnterField(2, core::FieldId::Atk, "77");
    const core::Status written =
        GetParam().restore ? session.Restore(entry, root / "older.bak") : session.Save(entry);
    SetReadOnly(dirs.dir / Name, false);

    ASSERT_FALSE(written) << "the edit went where the game never looks";
    EXPECT_EQ(core::SaveErrorText(written.error()), core::RunAsAdministratorError().detail);
    EXPECT_EQ(core::RestoreErrorText(written.error()), core::RunAsAdministratorError().detail);
    EXPECT_EQ(fixture::ReadBytes(dirs.dir / Name), games);
    EXPECT_EQ(fixture::ReadBytes(*dirs.twin / Name), monthOld);
    EXPECT_TRUE(fixture::BackupBytes(dirs.dir, Name).empty());
    EXPECT_TRUE(fixture::BackupBytes(*dirs.twin, Name).empty());
}

INSTANTIATE_TEST_SUITE_P(Writes, SaveCopiesElevatedTest,
                         testing::Values(ElevatedCase{"Save", false},
                                         ElevatedCase{"Restore", true}),
                         [](const testing::TestParamInfo<ElevatedCase>& info) {
                             return info.param.name;
                         });

} // namespace
