// The backups beside the VirtualStore twin are kept as those beside the
// game's directory: a save or a restore that writes the twin's copy leaves
// the KeptBackups newest there, never more.
#include "core/backups/backup.h"
#include "core/session/session.h"
#include "tests/support/save_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path Name = "SAVE1.E2S";

void SetReadOnly(const fs::path& file, bool readOnly) {
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

enum class Write {
    // The directory's copy refused: the save makes the twin's copy.
    FirstSave,
    // The same, by a restore.
    FirstRestore,
    // The twin holds the copy already: the save writes it.
    SaveOfTheTwinsCopy,
};

struct TwinPruneCase {
    const char* name;
    Write write;
};

class TwinBackupsTest : public testing::TestWithParam<TwinPruneCase> {};

TEST_P(TwinBackupsTest, KeepsTheNewestBesideTheTwin) {
    const TwinPruneCase& c = GetParam();
    fixture::TempDir root;
    const fixture::UserDataAt pointed(root / "data");
    const core::SaveDirs dirs{root / "game", root / "store" / "game"};
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(5, 9);
    const std::vector<std::uint8_t> older = fixture::MakeSampleSave(5, 9, 7);
    fs::create_directories(dirs.dir);
    fs::create_directories(*dirs.twin);
    fixture::WriteBytes(dirs.dir / Name, original);
    fixture::WriteBytes(root / "older.bak", older);
    if (c.write == Write::SaveOfTheTwinsCopy) {
        fixture::WriteBytes(*dirs.twin / Name, original);
    } else {
        SetReadOnly(dirs.dir / Name, true);
    }
    // As many backups as are kept, each a minute after the one before, long
    // before today: only the newest of them count.
    const fs::path folder = core::backup::PrimaryFolder(*dirs.twin);
    fs::create_directory(folder);
    std::vector<fs::path> earlier;
    for (std::size_t i = 0; i < core::backup::KeptBackups; ++i) {
        const int minute = static_cast<int>(i);
        const core::backup::LocalTime stamp{2020, 1, 1, minute / 60, minute % 60, 0};
        earlier.push_back(folder / core::backup::FileName(Name, {stamp, 1}));
        fixture::WriteBytes(earlier.back(), older);
    }
    const core::SaveEntry entry = core::LocateSave(dirs, core::ListSaveNames(*dirs.twin), Name);
    ASSERT_EQ(entry.copy == core::SaveCopy::Twin, c.write == Write::SaveOfTheTwinsCopy);

    core::Session session;
    ASSERT_TRUE(session.LoadListed(entry));
    session.EnterField(2, core::FieldId::Atk, "77");
    const core::Status written = c.write == Write::FirstRestore
                                     ? session.Restore(entry, root / "older.bak")
                                     : session.Save(entry);
    SetReadOnly(dirs.dir / Name, false);

    ASSERT_TRUE(written) << fixture::KindName(written.error().kind) << ": "
                         << written.error().detail;
    const std::vector<core::backup::Backup> kept = core::backup::BackupsIn(folder, Name);
    ASSERT_EQ(kept.size(), core::backup::KeptBackups);
    EXPECT_EQ(fixture::ReadBytes(kept.front().path), original) << "the backup just taken";
    EXPECT_FALSE(fs::exists(earlier.front())) << "the oldest backup stayed";
    for (std::size_t i = 1; i < earlier.size(); ++i) {
        EXPECT_TRUE(fs::exists(earlier[i])) << fixture::Shown(earlier[i]);
    }
    EXPECT_EQ(fixture::ReadBytes(dirs.dir / Name), original) << "the directory's copy";
}

INSTANTIATE_TEST_SUITE_P(
    Writes, TwinBackupsTest,
    testing::Values(TwinPruneCase{"FirstSave", Write::FirstSave},
                    TwinPruneCase{"FirstRestore", Write::FirstRestore},
                    TwinPruneCase{"SaveOfTheTwinsCopy", Write::SaveOfTheTwinsCopy}),
    [](const testing::TestParamInfo<TwinPruneCase>& info) { return info.param.name; });

} // namespace
