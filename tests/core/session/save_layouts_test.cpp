// Every operation of the session over each way a save's two homes can hold
// it: the game's directory and its VirtualStore twin. One copy stands for the
// save (the twin's, unless the directory's was written later) and every
// operation finds the same one. Natively the twin is a folder of the test; on
// Windows also the system's own, for a game folder in Program Files (x86).
#include "core/backups/backup.h"
#include "core/saves/save_names.h"
#include "core/session/session.h"
#include "core/texts/texts.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path Name = "SAVE1.E2S";
constexpr std::size_t AtkOffset = 1;
constexpr core::backup::LocalTime Christmas{2026, 12, 25, 1, 45, 0};
constexpr core::backup::LocalTime Eve{2026, 12, 24, 23, 5, 9};

Bytes Edited(Bytes bytes) {
    bytes.at(fixture::RecordByte(2, AtkOffset)) = 77;
    return bytes;
}

// The game's own progress: another general's byte.
Bytes Played(Bytes bytes) {
    ++bytes.at(fixture::RecordByte(0, 9));
    return bytes;
}

enum class Home { Directory, Twin, Neither };

struct Layout {
    const char* name;
    bool inDir;
    bool inTwin;
    // With both copies: the directory's written after the twin's (a game
    // run as administrator).
    bool dirNewer;
    // Which home's 存档备份 holds a backup of the save: where it has lived.
    bool dirBackedUp;
    bool twinBackedUp;
    Home stands;
};

constexpr Layout Layouts[] = {
    {"FolderOnly", true, false, false, true, false, Home::Directory},
    {"TwinOnly", false, true, false, false, true, Home::Twin},
    {"BothTwinNewer", true, true, false, true, true, Home::Twin},
    {"BothFolderNewer", true, true, true, true, true, Home::Directory},
    // The game saved over a folder copy (the twin's made), the player edited
    // it, then deleted the twin's copy.
    {"TwinDeletedFolderLeft", true, false, false, true, true, Home::Directory},
    {"BothGone", false, false, false, true, true, Home::Neither},
};

enum class Op { Load, Save, Reread, Restore, RestoreGone, Backups };

const char* OpName(Op op) {
    switch (op) {
    case Op::Load:
        return "Load";
    case Op::Save:
        return "Save";
    case Op::Reread:
        return "Reread";
    case Op::Restore:
        return "Restore";
    case Op::RestoreGone:
        return "RestoreGone";
    case Op::Backups:
        return "Backups";
    }
    return "";
}

struct LayoutCase {
    Layout layout;
    Op op;
    bool systemTwin;
};

// The game's folder in Program Files (x86) and the twin Windows keeps of it,
// both gone after; named by the process, as cases run side by side.
#ifdef _WIN32
class SystemGameFolder {
public:
    SystemGameFolder() {
        const wchar_t* programFiles = _wgetenv(L"ProgramFiles(x86)");
        path_ = fs::path(programFiles != nullptr ? programFiles : L"") /
                fs::path(u8"霁川录 两处存档测试");
        path_ += L" " + std::to_wstring(::GetCurrentProcessId());
        fs::create_directories(path_);
        dirs_ = core::SaveDirsOf(path_);
    }
    SystemGameFolder(const SystemGameFolder&) = delete;
    SystemGameFolder& operator=(const SystemGameFolder&) = delete;
    ~SystemGameFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
        if (dirs_.twin) {
            fs::remove_all(*dirs_.twin, error);
        }
    }
    const core::SaveDirs& dirs() const { return dirs_; }

private:
    fs::path path_;
    core::SaveDirs dirs_;
};
#endif

class SaveLayoutTest : public testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        const LayoutCase& c = GetParam();
        if (c.systemTwin) {
#ifdef _WIN32
            game_ = std::make_unique<SystemGameFolder>();
            dirs_ = game_->dirs();
            ASSERT_TRUE(dirs_.twin.has_value()) << "Program Files (x86) has no twin";
#endif
        } else {
            dirs_ = {root_ / "game", root_ / "store" / "game"};
            fs::create_directories(dirs_.dir);
        }
        const Layout& l = c.layout;
        const auto now = fs::file_time_type::clock::now();
        const auto older = now - std::chrono::hours(2);
        const auto newer = now - std::chrono::hours(1);
        if (l.inDir) {
            fixture::WriteBytes(DirFile(), dirBytes_);
            fs::last_write_time(DirFile(), l.dirNewer ? newer : older);
        }
        if (l.inTwin) {
            fs::create_directories(*dirs_.twin);
            fixture::WriteBytes(TwinFile(), twinBytes_);
            fs::last_write_time(TwinFile(), l.dirNewer ? older : newer);
        }
        if (l.dirBackedUp) {
            ASSERT_TRUE(core::backup::TakeBackup(dirs_.dir, Name, dirBackup_, Christmas));
        }
        if (l.twinBackedUp) {
            fs::create_directories(*dirs_.twin);
            ASSERT_TRUE(core::backup::TakeBackup(*dirs_.twin, Name, twinBackup_, Eve));
        }
        fixture::WriteBytes(Chosen(), chosen_);
    }

    fs::path DirFile() const {
        return dirs_.dir / Name;
    }
    fs::path TwinFile() const {
        return *dirs_.twin / Name;
    }
    fs::path Chosen() const {
        return root_ / "chosen.bak";
    }
    Home Stands() const {
        return GetParam().layout.stands;
    }
    fs::path StandingFile() const {
        return Stands() == Home::Twin ? TwinFile() : DirFile();
    }
    const Bytes& StandingBytes() const {
        return Stands() == Home::Twin ? twinBytes_ : dirBytes_;
    }

    // What a file holds, none where it is missing.
    static std::optional<Bytes> Held(const fs::path& file) {
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            return std::nullopt;
        }
        return fixture::ReadBytes(file);
    }
    // The copy of the home that does not stand, as the layout made it.
    fs::path OtherFile() const {
        return Stands() == Home::Twin ? DirFile() : TwinFile();
    }
    std::optional<Bytes> OtherBefore() const {
        const Layout& l = GetParam().layout;
        if (Stands() == Home::Twin) {
            return l.inDir ? std::optional<Bytes>(dirBytes_) : std::nullopt;
        }
        return l.inTwin ? std::optional<Bytes>(twinBytes_) : std::nullopt;
    }

    // The save's row of the list, or of the gone saves where neither home
    // holds a copy.
    core::SaveEntry Listed() const {
        for (const std::vector<core::SaveEntry>& rows :
             {core::ListSaves(dirs_), core::Session::GoneSaves(dirs_)}) {
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [](const core::SaveEntry& e) { return e.name == Name; });
            if (row != rows.end()) {
                return *row;
            }
        }
        ADD_FAILURE() << "the save is in neither list";
        return {};
    }

    fixture::TempDir root_;
    const fixture::UserDataAt data_{root_ / "data"};
#ifdef _WIN32
    std::unique_ptr<SystemGameFolder> game_;
#endif
    core::SaveDirs dirs_;
    const Bytes dirBytes_ = fixture::MakeSampleSave(5, 9);
    const Bytes twinBytes_ = fixture::MakeSampleSave(5, 9, 7);
    const Bytes dirBackup_ = fixture::MakeSampleSave(6, 3);
    const Bytes twinBackup_ = fixture::MakeSampleSave(6, 3, 2);
    const Bytes chosen_ = fixture::MakeSampleSave(4, 2, 5);
};

TEST_P(SaveLayoutTest, EveryOperationFindsTheCopyThatStands) {
    const LayoutCase& c = GetParam();
    const Layout& l = c.layout;
    const bool gone = Stands() == Home::Neither;
    const core::SaveEntry entry = Listed();
    if (!gone) {
        // The row's tooltip, load and save all name its path.
        EXPECT_EQ(fixture::Shown(entry.path), fixture::Shown(StandingFile())) << "the list's row";
    }
    core::Session session;
    switch (c.op) {
    case Op::Load: {
        const core::Status loaded = session.LoadListed(entry);
        if (gone) {
            ASSERT_FALSE(loaded);
            EXPECT_STREQ(fixture::KindName(loaded.error().kind),
                         fixture::KindName(core::ErrorKind::NotFound));
            EXPECT_EQ(session.Loaded(), nullptr);
            return;
        }
        ASSERT_TRUE(loaded) << loaded.error().detail;
        EXPECT_EQ(session.Loaded()->Source, StandingBytes());
        EXPECT_TRUE(session.IsLoadedFrom(StandingFile()));
        break;
    }
    case Op::Save: {
        if (gone) {
            // Loaded from elsewhere: a save into the gone slot makes no file.
            fixture::WriteBytes(root_ / "other.e2s", dirBytes_);
            ASSERT_TRUE(session.LoadFile(root_ / "other.e2s"));
            const core::Status saved = session.Save(entry);
            ASSERT_FALSE(saved) << "a save into nothing was reported as done";
            EXPECT_EQ(Held(DirFile()), std::nullopt);
            EXPECT_EQ(Held(TwinFile()), std::nullopt);
            return;
        }
        ASSERT_TRUE(session.LoadListed(entry));
        session.EnterField(2, core::FieldId::Atk, "77");
        const core::Status saved = session.Save(entry);
        ASSERT_TRUE(saved) << saved.error().detail;
        EXPECT_EQ(Held(StandingFile()), Edited(StandingBytes()));
        break;
    }
    case Op::Reread: {
        ASSERT_TRUE(session.LoadListed(entry));
        session.EnterField(2, core::FieldId::Atk, "77");
        // The game saves: Windows writes the twin for it, copying the
        // directory's first, unless it runs as administrator, which writes
        // the directory's copy that it reads.
        const bool elevated = Stands() == Home::Directory && l.inTwin;
        const fs::path gameFile = elevated ? DirFile() : TwinFile();
        const Bytes games = Played(StandingBytes());
        fs::create_directories(gameFile.parent_path());
        fixture::WriteBytes(gameFile, games);

        const core::Status refused = session.Save(entry);
        ASSERT_FALSE(refused) << "the game's save was written over";
        EXPECT_STREQ(fixture::KindName(refused.error().kind),
                     fixture::KindName(core::ErrorKind::Changed));
        EXPECT_EQ(Held(gameFile), games);

        const core::Result<core::CarryCounts> reread = session.Reread();
        ASSERT_TRUE(reread) << reread.error().detail;
        EXPECT_EQ(session.Loaded()->Source, games) << "the reread read a stale copy";
        EXPECT_TRUE(session.IsLoadedFrom(gameFile));
        const core::Status saved = session.Save(entry);
        ASSERT_TRUE(saved) << "refused again: " << saved.error().detail;
        EXPECT_EQ(Held(gameFile), Edited(games));
        if (gameFile != DirFile()) {
            EXPECT_EQ(Held(DirFile()), l.inDir ? std::optional<Bytes>(dirBytes_) : std::nullopt);
        }
        return;
    }
    case Op::Restore: {
        const core::Status restored = session.Restore(entry, Chosen());
        if (gone) {
            ASSERT_FALSE(restored) << "a restore into nothing was reported as done";
            EXPECT_EQ(Held(DirFile()), std::nullopt);
            EXPECT_EQ(Held(TwinFile()), std::nullopt);
            return;
        }
        ASSERT_TRUE(restored) << restored.error().detail;
        EXPECT_EQ(Held(StandingFile()), chosen_);
        // Restored into the loaded save, Reread reads what was restored.
        break;
    }
    case Op::RestoreGone: {
        const core::Status made = session.RestoreAnew(entry, Chosen());
        if (!gone) {
            ASSERT_FALSE(made) << "a file that stands for the save was replaced or hidden";
            EXPECT_STREQ(fixture::KindName(made.error().kind),
                         fixture::KindName(core::ErrorKind::Replaced));
            EXPECT_EQ(Held(StandingFile()), StandingBytes());
            break;
        }
        ASSERT_TRUE(made) << made.error().detail;
        const core::SaveEntry now = Listed();
        EXPECT_EQ(Held(now.path), chosen_);
        ASSERT_TRUE(session.LoadListed(now));
        EXPECT_EQ(session.Loaded()->Source, chosen_);
        return;
    }
    case Op::Backups: {
        std::vector<Bytes> expected;
        if (l.dirBackedUp) {
            expected.push_back(dirBackup_);
        }
        if (l.twinBackedUp) {
            expected.push_back(twinBackup_);
        }
        std::vector<Bytes> offered;
        for (const core::backup::Backup& b : core::Session::BackupsOf(entry)) {
            offered.push_back(fixture::ReadBytes(b.path));
        }
        EXPECT_EQ(offered, expected) << "the backups of both homes, newest first";
        break;
    }
    }
    EXPECT_EQ(Held(OtherFile()), OtherBefore()) << "the copy that does not stand";
}

std::vector<LayoutCase> AllCases() {
    std::vector<LayoutCase> cases;
    for (const bool systemTwin : {false, true}) {
#ifndef _WIN32
        if (systemTwin) {
            continue;
        }
#endif
        for (const Layout& layout : Layouts) {
            for (const Op op :
                 {Op::Load, Op::Save, Op::Reread, Op::Restore, Op::RestoreGone, Op::Backups}) {
                // A gone save is neither loaded nor read again.
                if (!(layout.stands == Home::Neither && op == Op::Reread)) {
                    cases.push_back({layout, op, systemTwin});
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SaveLayoutTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.layout.name) + OpName(info.param.op) +
                                    (info.param.systemTwin ? "SystemTwin" : "");
                         });

} // namespace
