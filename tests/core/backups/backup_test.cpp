// Backups of a save before it is written: their names, where they go when
// the game directory refuses them, how many are kept, and that a failed
// backup leaves nothing under a backup's name.
#include "core/backups/backup.h"
#include "tests/support/fault_seam.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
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
using core::backup::LocalTime;
using core::backup::Stamp;

// A char8_t string is read as UTF-8 on every system, where a plain char string would go through
// the code page on Windows, so the Chinese folder names come out the same everywhere.
fs::path U8(const char8_t* text) {
    return fs::path(text);
}

using fixture::Shown;

const fs::path Save1 = "SAVE1.E2S";
// The fields run year, month, day, hour, minute, second, so this stamp appears in a name as
// 20261225-014500.
constexpr LocalTime Christmas{2026, 12, 25, 1, 45, 0};
// Long after every stamp of these tests: no backup is the first of a recent day.
constexpr LocalTime MonthsLater{2027, 6, 1, 0, 0, 0};

using fixture::UserDataAt;

// A game directory and a user data folder, both empty.
struct Folders {
    // Declared first because game and data are built from it. Members are destroyed in reverse
    // order, so the directory also outlives the redirection held in `pointed`.
    fixture::TempDir temp;
    fs::path game = temp.path() / U8(u8"游戏目录");
    fs::path data = temp.path() / "data";
    // Optional so that it can start in the constructor's body, once both directories exist. As the
    // last member it ends before temp does.
    std::optional<UserDataAt> pointed;
    Folders() {
        fs::create_directory(game);
        fs::create_directory(data);
        pointed.emplace(data);
    }
    fs::path primary() const { return core::backup::PrimaryFolder(game); }
    // An ASSERT needs a function returning void, so a failure here is only recorded and an empty
    // path goes back to the test.
    fs::path user() const {
        auto folder = core::backup::UserFolder(game);
        EXPECT_TRUE(folder) << folder.error().detail;
        return folder ? folder.value() : fs::path();
    }
};

// Every name under a directory, with the bytes of the regular files and a
// mark for directories and links.
using Tree = std::map<std::string, std::string>;

// Takes a picture of everything under root for comparison before and after a call. Keys are
// relative to root, and a file's value is its whole content, so a changed byte shows as plainly as
// a missing name.
Tree TreeOf(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::file_status st = it->symlink_status();
        std::string what = "other";
        if (fs::is_symlink(st)) {
            what = "link";
        } else if (fs::is_directory(st)) {
            what = "directory";
        } else if (fs::is_regular_file(st)) {
            const std::vector<std::uint8_t> bytes = fixture::ReadBytes(it->path());
            what.assign(bytes.begin(), bytes.end());
        }
        tree[Shown(fs::relative(it->path(), root))] = what;
    }
    return tree;
}

// Lists one directory without descending. The order of directory_iterator is unspecified, hence
// the sort. Nothing is filtered out, so a leftover temporary file shows up in the count.
std::vector<std::string> NamesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(Shown(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Shares its date and hour with Christmas, so Minute(45) equals it. The minute is not carried into
// the hour and must stay below 60.
LocalTime Minute(int minute, int second = 0) {
    return {2026, 12, 25, 1, minute, second};
}

// The i-th of a run of backups a minute apart.
LocalTime MinuteNumber(int i) {
    // The minutes carry into the hour: i = 69 gives 1 + 1 = 2 and 9, that is 02:09. The hour stays
    // within the day for i below 1380.
    return {2026, 12, 25, 1 + i / 60, i % 60, 0};
}

// --- Names -----------------------------------------------------------------

struct NameCase {
    // Becomes the last part of the test's name, where gtest takes letters and digits but no spaces
    // or dashes.
    const char* name;
    const char* file;
    // Empty when the file must not be taken for a backup of Save1.
    std::optional<Stamp> stamp;
    // Only where the system compares names regardless of case.
    bool onlyOnWindows = false;
};

class BackupNameTest : public testing::TestWithParam<NameCase> {};

// Checks both directions: Parse reads the stamp out of the name, and FileName must make exactly
// that name again from the stamp.
TEST_P(BackupNameTest, ParsesExactlyTheNamesTheRuleMakes) {
    const NameCase& c = GetParam();
    std::optional<Stamp> expected = c.stamp;
#ifndef _WIN32
    if (c.onlyOnWindows) {
        expected.reset();
    }
#endif
    EXPECT_EQ(core::backup::Parse(c.file, Save1), expected);
    // FileName keeps the save's own case and writes .bak in small letters, so a name accepted only
    // regardless of case cannot come back from it.
    if (expected && !c.onlyOnWindows) {
        EXPECT_EQ(core::backup::FileName(Save1, *expected), fs::path(c.file));
    }
}

// The second part of a stamp counts the backups within one second, and the first carries no
// suffix. That is why -1 and -02 are refused: each stamp has one spelling, and two files can never
// claim the same place in the order.
INSTANTIATE_TEST_SUITE_P(
    Names, BackupNameTest,
    testing::Values(
        NameCase{"First", "SAVE1.E2S.20261225-014500.bak", Stamp{Christmas, 1}},
        NameCase{"SecondInTheSameSecond", "SAVE1.E2S.20261225-014500-2.bak", Stamp{Christmas, 2}},
        NameCase{"TwelfthInTheSameSecond", "SAVE1.E2S.20261225-014500-12.bak",
                 Stamp{Christmas, 12}},
        NameCase{"LastSecondOfTheYear", "SAVE1.E2S.20261231-235959.bak",
                 Stamp{{2026, 12, 31, 23, 59, 59}, 1}},
        NameCase{"LeapDay", "SAVE1.E2S.20280229-000000.bak", Stamp{{2028, 2, 29, 0, 0, 0}, 1}},
        // A century year is a leap year only when 400 divides it.
        NameCase{"NoLeapDayIn1900", "SAVE1.E2S.19000229-000000.bak", std::nullopt},
        NameCase{"NoLeapDayIn2100", "SAVE1.E2S.21000229-000000.bak", std::nullopt},
        NameCase{"LeapDayIn2000", "SAVE1.E2S.20000229-120000.bak",
                 Stamp{{2000, 2, 29, 12, 0, 0}, 1}},
        NameCase{"OtherCase", "save1.e2s.20261225-014500.BAK", Stamp{Christmas, 1}, true},
        NameCase{"OtherSave", "SAVE2.E2S.20261225-014500.bak", std::nullopt},
        NameCase{"SaveWithALongerName", "SAVE1.E2S1.20261225-014500.bak", std::nullopt},
        NameCase{"SaveWithAShorterName", "SAVE1.20261225-014500.bak", std::nullopt},
        NameCase{"SequenceOne", "SAVE1.E2S.20261225-014500-1.bak", std::nullopt},
        NameCase{"SequenceWithALeadingZero", "SAVE1.E2S.20261225-014500-02.bak", std::nullopt},
        NameCase{"SequenceWithoutDigits", "SAVE1.E2S.20261225-014500-.bak", std::nullopt},
        NameCase{"SequenceTooLong", "SAVE1.E2S.20261225-014500-12345678901.bak", std::nullopt},
        NameCase{"SecondsMissing", "SAVE1.E2S.20261225-0145.bak", std::nullopt},
        NameCase{"LetterInTheTime", "SAVE1.E2S.2026122a-014500.bak", std::nullopt},
        NameCase{"NoSuchDay", "SAVE1.E2S.20270229-014500.bak", std::nullopt},
        NameCase{"NoSuchHour", "SAVE1.E2S.20261225-244500.bak", std::nullopt},
        NameCase{"SomethingBehind", "SAVE1.E2S.20261225-014500.bak.txt", std::nullopt},
        NameCase{"OtherExtension", "SAVE1.E2S.20261225-014500.old", std::nullopt},
        NameCase{"TheSaveItself", "SAVE1.E2S", std::nullopt},
        NameCase{"TemporaryFile", ".SAVE1.E2S.0123456789abcdef.tmp", std::nullopt}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// Names carry the player's local time: 01:45 UTC is 09:45 in China.
TEST(LocalTimeTest, FollowsTheTimeZone) {
    // 1798163100 seconds after the epoch is 2026-12-25 01:45:00 UTC, the moment of Christmas.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1798163100));
    const char* old = std::getenv("TZ");
    // Copied, because the pointer from getenv may no longer hold once the variable is set.
    const std::optional<std::string> saved =
        old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    // An empty value removes the variable on Windows; elsewhere it is unset.
    const auto zone = [](const char* tz) {
#ifdef _WIN32
        ::_putenv_s("TZ", tz != nullptr ? tz : "");
        ::_tzset();
#else
        // An empty TZ is not the same as none outside Windows, so a variable that was absent has
        // to be removed rather than emptied.
        if (tz != nullptr) {
            ::setenv("TZ", tz, 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
#endif
    };
    // In this notation the number is what must be added to local time to reach UTC, so CST-8 lies
    // eight hours ahead of it and not behind.
    zone("UTC0");
    const LocalTime utc = core::backup::ToLocalTime(when);
    zone("CST-8");
    const LocalTime china = core::backup::ToLocalTime(when);
    // TZ belongs to the whole process, so it is put back before the checks and later tests find
    // the zone they started with.
    zone(saved ? saved->c_str() : nullptr);

    EXPECT_EQ(utc, Christmas);
    EXPECT_EQ(china, (LocalTime{2026, 12, 25, 9, 45, 0}));
}

// --- Writing and listing ---------------------------------------------------

TEST(TakeBackupTest, SameSecondTakesTheNextNumberAndListsNewestFirst) {
    Folders f;
    std::vector<fs::path> taken;
    // All ten share one stamp, so taken[k] carries number k + 1. Ten is the first count with a
    // two-digit suffix, where the order of names and the order of numbers part.
    for (int i = 1; i <= 10; ++i) {
        auto path =
            core::backup::TakeBackup(f.game, Save1, Bytes("copy " + std::to_string(i)), Christmas);
        // Stops the test before value() is asked of a failed result.
        ASSERT_TRUE(path) << path.error().detail;
        taken.push_back(path.value());
    }
    auto later = core::backup::TakeBackup(f.game, Save1, Bytes("later"), Minute(46));
    ASSERT_TRUE(later) << later.error().detail;

    EXPECT_EQ(taken[0], f.primary() / "SAVE1.E2S.20261225-014500.bak");
    EXPECT_EQ(taken[1], f.primary() / "SAVE1.E2S.20261225-014500-2.bak");
    EXPECT_EQ(taken[9], f.primary() / "SAVE1.E2S.20261225-014500-10.bak");
    EXPECT_EQ(fixture::ReadBytes(taken[2]), Bytes("copy 3"));
    const std::vector<core::backup::Backup> listed = core::backup::ListBackups(f.game, Save1);
    ASSERT_EQ(listed.size(), 11U);
    EXPECT_EQ(listed[0].path, later.value());
    EXPECT_EQ(listed[0].stamp.time, Minute(46));
    // -10 is newer than -9, though it sorts before it by name.
    for (std::size_t i = 1; i < listed.size(); ++i) {
        // Index 0 is the backup of 01:46, and the ten of 01:45 follow backwards: listed[1] is
        // taken[9], the one numbered 10, and listed[10] is taken[0], the one without a suffix.
        EXPECT_EQ(listed[i].path, taken[10 - i]) << i;
    }
    EXPECT_EQ(NamesIn(f.primary()).size(), 11U) << "a temporary file was left behind";
}

// The backups' folders are listed through the system layer: where the
// system fails the listing, no backup is offered, nor any save as backed up.
TEST(TakeBackupTest, ListingGoesThroughTheSystemLayer) {
    Folders f;
    ASSERT_TRUE(core::backup::TakeBackup(f.game, Save1, Bytes("copy"), Christmas));
    // Shows that the backup is found while the system answers, so the empty lists below can only
    // come from the injected failure.
    ASSERT_EQ(core::backup::ListBackups(f.game, Save1).size(), 1U);

    // Set up after the backup is taken, since it holds until the end of the test and fails each
    // listing from here on.
    const fixture::FaultSeam seam(
        fixture::FailEvery(core::sys::Call::List, core::sys::Injected::Io));
    EXPECT_TRUE(core::backup::ListBackups(f.game, Save1).empty());
    EXPECT_TRUE(core::backup::BackedUpSaves(f.game).empty());
}

// A save name too long to carry the stamp within the system's 255 keeps its
// start and a hash of the whole: the backups are written, parsed, listed and
// pruned as any other, and a second long name with the same start has its own.
TEST(TakeBackupTest, LongSaveNameIsShortenedByAHash) {
    Folders f;
    // The name is 4 + 242 + 1 + 4 = 251 characters. The stamp, a suffix like -12 and .bak add 23,
    // which makes 274 and passes 255. The two names differ only in their 247th character, far
    // behind the part that is kept.
    const auto longName = [](char last) {
        return fs::path("SAVE" + std::string(242, 'x') + last + ".E2S");
    };
    const fs::path one = longName('1');
    const fs::path two = longName('2');
    ASSERT_EQ(one.native().size(), 251U);
    const fs::path name = core::backup::FileName(one, {Christmas, 12});
    EXPECT_LE(name.native().size(), 210U);
    EXPECT_EQ(name.native().substr(0, 160), one.native().substr(0, 160));
    // The same save and stamp must give the same name each time, or Parse could not recognise a
    // backup made earlier.
    EXPECT_EQ(core::backup::FileName(one, {Christmas, 12}), name);
    EXPECT_EQ(core::backup::Parse(name, one), (Stamp{Christmas, 12}));
    // Both names start with the same 160 characters, so only the hash can keep the backups of one
    // save from being listed, or pruned, as those of the other.
    EXPECT_EQ(core::backup::Parse(name, two), std::nullopt);

    for (int i = 0; i < 3; ++i) {
        auto path = core::backup::TakeBackup(f.game, one, Bytes("copy"), Christmas);
        ASSERT_TRUE(path) << path.error().detail;
    }
    ASSERT_TRUE(core::backup::TakeBackup(f.game, two, Bytes("other"), Christmas));
    EXPECT_EQ(core::backup::ListBackups(f.game, one).size(), 3U);
    // Keeps one of the three. The other long name shares the folder and the visible start, and the
    // counts below show that its backup is left alone.
    ASSERT_TRUE(core::backup::PruneBackups(f.game, one, MonthsLater, {}, 1));
    EXPECT_EQ(core::backup::ListBackups(f.game, one).size(), 1U);
    EXPECT_EQ(core::backup::ListBackups(f.game, two).size(), 1U);
    EXPECT_EQ(NamesIn(f.primary()).size(), 2U) << "a temporary file was left behind";
}

// Names taken by what no listing counts as a backup (a directory, a link, as
// another program may make them meanwhile) are passed over, never replaced.
TEST(TakeBackupTest, NeverReplacesANameThatIsTaken) {
    Folders f;
    fs::create_directory(f.primary());
    // A directory holds the name that the first backup of this second would take, so the search
    // for a free name has to go on to -2.
    fs::create_directory(f.primary() / "SAVE1.E2S.20261225-014500.bak");
#ifndef _WIN32
    fixture::WriteBytes(f.temp / "target", Bytes("kept"));
    // With the link on -2 as well, the first free name is -3. Writing through the link would
    // overwrite the target, so its bytes are checked at the end.
    fs::create_symlink(f.temp / "target", f.primary() / "SAVE1.E2S.20261225-014500-2.bak");
    const fs::path expected = f.primary() / "SAVE1.E2S.20261225-014500-3.bak";
#else
    const fs::path expected = f.primary() / "SAVE1.E2S.20261225-014500-2.bak";
#endif

    auto path = core::backup::TakeBackup(f.game, Save1, Bytes("new"), Christmas);

    ASSERT_TRUE(path) << path.error().detail;
    EXPECT_EQ(path.value(), expected);
    EXPECT_EQ(fixture::ReadBytes(expected), Bytes("new"));
    EXPECT_TRUE(fs::is_directory(f.primary() / "SAVE1.E2S.20261225-014500.bak"));
#ifndef _WIN32
    EXPECT_EQ(fixture::ReadBytes(f.temp / "target"), Bytes("kept"));
    EXPECT_TRUE(fs::is_symlink(f.primary() / "SAVE1.E2S.20261225-014500-2.bak"));
#endif
}

TEST(TakeBackupTest, ListsBothFoldersNewestFirst) {
    Folders f;
    fs::create_directories(f.user());
    fs::create_directory(f.primary());
    // The times alternate between the folders: the oldest and the newest lie beside the save, the
    // middle one with the user's data. Listing one folder after the other would give the wrong
    // order.
    const fs::path older = f.primary() / "SAVE1.E2S.20261225-014400.bak";
    const fs::path middle = f.user() / "SAVE1.E2S.20261225-014500.bak";
    const fs::path newer = f.primary() / "SAVE1.E2S.20261225-014600.bak";
    for (const fs::path& p : {older, middle, newer}) {
        fixture::WriteBytes(p, Bytes("x"));
    }
    // Another save's backup, and below it a directory under a proper backup name. Both are stamped
    // later than `newer`, so either would stand first in the list if it were counted.
    fixture::WriteBytes(f.user() / "SAVE2.E2S.20261225-015000.bak", Bytes("x"));
    fs::create_directory(f.primary() / "SAVE1.E2S.20261225-015000.bak");
#ifndef _WIN32
    // A link is no backup, whatever it points at: never offered to restore.
    fs::create_symlink(older, f.primary() / "SAVE1.E2S.20261225-015100.bak");
#endif

    const std::vector<core::backup::Backup> listed = core::backup::ListBackups(f.game, Save1);

    ASSERT_EQ(listed.size(), 3U);
    EXPECT_EQ(listed[0].path, newer);
    EXPECT_EQ(listed[1].path, middle);
    EXPECT_EQ(listed[2].path, older);
    EXPECT_EQ(listed[1].stamp.time, Christmas);
}

TEST(TakeBackupTest, BackupIsAPlainFileOfTheUser) {
    Folders f;
#ifndef _WIN32
    // A fixed mask makes the expected mode certain whatever the tests were started with: 0666
    // without 022 is 0644. It is restored before the first ASSERT, which could leave the test
    // early with the mask still changed.
    const mode_t old = ::umask(022);
#endif
    auto path = core::backup::TakeBackup(f.game, Save1, fixture::MakeSampleSave(8, 3), Christmas);
#ifndef _WIN32
    ::umask(old);
#endif
    ASSERT_TRUE(path) << path.error().detail;
    EXPECT_EQ(fixture::ReadBytes(path.value()), fixture::MakeSampleSave(8, 3));
#ifdef _WIN32
    // Hidden only while it is written.
    const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0U);
#else
    struct stat st {};
    ASSERT_EQ(::stat(path.value().c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so the mode has to be 0644 and
    // nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0644U);
    EXPECT_EQ(st.st_uid, ::geteuid());
#endif
}

TEST(UserFolderTest, NamedAfterTheGameDirectoryAndItsPath) {
    fixture::TempDir temp;
    const UserDataAt pointed(temp / "data");
    // The two directories share their last name and differ only in their parent. Neither is
    // created, so the folder's name has to follow from the path alone.
    const fs::path a = temp / "a" / U8(u8"游戏");
    const fs::path b = temp / "b" / U8(u8"游戏");

    auto first = core::backup::UserFolder(a);
    auto second = core::backup::UserFolder(b);
    // Appending an empty part adds a trailing separator. It is still the same directory and must
    // lead to the same folder.
    auto again = core::backup::UserFolder(a / "");

    ASSERT_TRUE(first && second && again);
    EXPECT_EQ(first.value().parent_path(), temp / "data" / "e2sedit" / U8(u8"存档备份"));
    const std::string name = Shown(first.value().filename());
    // Counted in UTF-8 bytes: two characters of three bytes and the dash make 7, and eight more
    // characters tell the paths apart, 15 in all.
    ASSERT_EQ(name.size(), std::string("游戏-").size() + 8) << name;
    EXPECT_EQ(name.rfind("游戏-", 0), 0U) << name;
    EXPECT_NE(first.value(), second.value()) << "two games of one name share a folder";
    EXPECT_EQ(first.value(), again.value());
}

#ifdef _WIN32
// One game folder however the player started the editor in it: its 8.3
// form, or with the trailing dots and spaces Windows drops. Its user folder
// is the one of its long form, as its twin is, and named after it.
struct SpellingCase {
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    std::wstring (*spell)(const fs::path& game);
};

class UserFolderSpellingTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(UserFolderSpellingTest, OneFolderForEverySpellingOfTheGameFolder) {
    fixture::TempDir temp;
    const UserDataAt pointed(temp / "data");
    // Longer than eight characters and with spaces in it, so its 8.3 form must differ from the
    // name itself.
    const fs::path game = temp.path() / U8(u8"霁川录 存档修改器 长名字的游戏目录");
    fs::create_directories(game);
    const fs::path spelled(GetParam().spell(game));
    // On a volume that makes no short names the spelling would equal the long path and the
    // comparison below would prove nothing, so that case fails here.
    ASSERT_NE(spelled.native(), game.native());

    const auto fromLong = core::backup::UserFolder(game);
    const auto fromSpelled = core::backup::UserFolder(spelled);

    ASSERT_TRUE(fromLong && fromSpelled);
    EXPECT_EQ(Shown(fromSpelled.value()), Shown(fromLong.value()));
    EXPECT_EQ(Shown(fromSpelled.value().filename()).rfind(Shown(game.filename()) + "-", 0), 0U)
        << Shown(fromSpelled.value());
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, UserFolderSpellingTest,
    testing::Values(SpellingCase{"ShortNames",
                                 [](const fs::path& game) {
                                     std::wstring out(MAX_PATH, L'\0');
                                     // On success the call returns the length without the
                                     // terminating zero, so the resize cuts the buffer down to the
                                     // path.
                                     out.resize(
                                         ::GetShortPathNameW(game.c_str(), out.data(), MAX_PATH));
                                     return out;
                                 }},
                    SpellingCase{"TrailingDotsAndSpaces",
                                 [](const fs::path& game) { return game.native() + L". ."; }}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return info.param.name; });
#endif

// --- Retention -------------------------------------------------------------

struct RetentionCase {
    const char* name;
    int inPrimary;
    int inUser;
    // How many backups may stay in each folder, not in both together.
    std::size_t keep;
};

class PruneBackupsTest : public testing::TestWithParam<RetentionCase> {};

// How many backups of a save stay, as the counts of the cases take it.
constexpr int Kept = static_cast<int>(core::backup::KeptBackups);

TEST_P(PruneBackupsTest, KeepsTheNewestAndEverythingElse) {
    const RetentionCase& c = GetParam();
    Folders f;
    fs::create_directory(f.primary());
    fs::create_directories(f.user());
    // Backups a minute apart, the oldest first, in each folder.
    const auto fill = [](const fs::path& folder, int count) {
        // Writes the files directly instead of taking backups, which lets a case fill either
        // folder with any number. Index 0 is the oldest, which the computation of the expected
        // tree relies on.
        std::vector<fs::path> made;
        for (int i = 0; i < count; ++i) {
            made.push_back(folder / core::backup::FileName(Save1, {MinuteNumber(i), 1}));
            fixture::WriteBytes(made.back(), Bytes(std::to_string(i)));
        }
        return made;
    };
    const std::vector<fs::path> primary = fill(f.primary(), c.inPrimary);
    const std::vector<fs::path> user = fill(f.user(), c.inUser);
    // Whatever is not a backup of SAVE1.E2S, all older than every backup.
    const std::vector<std::string> foreign = {
        "SAVE2.E2S.20200101-000000.bak", "SAVE1.E2S.20200101-000000.bak.txt",
        "SAVE1.E2S.20200101-000000-1.bak", ".SAVE1.E2S.0123456789abcdef.tmp", "notes.txt"};
    for (const fs::path& folder : {f.primary(), f.user()}) {
        for (const std::string& name : foreign) {
            fixture::WriteBytes(folder / name, Bytes("foreign"));
        }
        // A directory whose name is a valid backup name, so only its type can keep it from being
        // counted or removed.
        fs::create_directory(folder / "SAVE1.E2S.20200101-000000-2.bak");
#ifndef _WIN32
        // Links named like the newest and the oldest backup: neither counted
        // nor removed.
        fixture::WriteBytes(folder / "target", Bytes("foreign"));
        fs::create_symlink(folder / "target", folder / "SAVE1.E2S.20270101-000000.bak");
        fs::create_symlink(folder / "target", folder / "SAVE1.E2S.20200101-000001.bak");
#endif
    }
    const Tree before = TreeOf(f.temp.path());

    // The date lies months after the stamps, so that only the count decides what stays.
    ASSERT_TRUE(core::backup::PruneBackups(f.game, Save1, MonthsLater, {}, c.keep));

    Tree expected = before;
    const auto removed = [&](const std::vector<fs::path>& made) {
        // Drops all but the last `keep` entries: of 5 with 3 kept, i = 0 and 1 go. Adding on the
        // left avoids size() - keep, which would wrap round for a folder holding fewer than
        // `keep`, as with an empty user folder.
        for (std::size_t i = 0; i + c.keep < made.size(); ++i) {
            expected.erase(Shown(fs::relative(made[i], f.temp.path())));
        }
    };
    removed(primary);
    removed(user);
    // Compares the whole tree, so a backup removed too many, a foreign file touched or a stray
    // file left behind each fail the case.
    EXPECT_EQ(TreeOf(f.temp.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PruneBackupsTest,
    testing::Values(RetentionCase{"ThirtyOneLoseTheOldest", Kept + 1, 0, core::backup::KeptBackups},
                    RetentionCase{"ThirtyStay", Kept, 0, core::backup::KeptBackups},
                    RetentionCase{"EachFolderKeepsItsOwn", Kept + 1, Kept + 2,
                                  core::backup::KeptBackups},
                    RetentionCase{"SeventyAcrossHours", 70, 0, core::backup::KeptBackups},
                    RetentionCase{"KeepThree", 5, 4, 3}),
    [](const testing::TestParamInfo<RetentionCase>& info) { return info.param.name; });

TEST(PruneBackupsTest, TheThirtyFirstBackupRemovesTheOldest) {
    Folders f;
    // Fills the folder exactly to the limit, one backup a minute from 01:00:00, so the next one is
    // the first that has to push another out.
    for (int i = 0; i < Kept; ++i) {
        ASSERT_TRUE(core::backup::TakeBackup(f.game, Save1, Bytes("x"), Minute(i)));
    }
    const fs::path oldest = f.primary() / "SAVE1.E2S.20261225-010000.bak";
    ASSERT_TRUE(fs::exists(oldest));
    ASSERT_TRUE(core::backup::TakeBackup(f.game, Save1, Bytes("x"), Minute(Kept, 1)));

    // Gives no count, so this also checks that the default is KeptBackups.
    ASSERT_TRUE(core::backup::PruneBackups(f.game, Save1, MonthsLater));

    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_EQ(NamesIn(f.primary()).size(), core::backup::KeptBackups);
    EXPECT_EQ(core::backup::ListBackups(f.game, Save1).front().stamp.time, Minute(Kept, 1));
}

// --- Folder choice and failures --------------------------------------------

enum class Lands { Primary, User, Refused };

// One shape for a backup taken here or in a child: path on success, error on failure. When skipped
// is not empty the backup was never tried, and the other two mean nothing.
struct Outcome {
    std::optional<fs::path> path;
    core::FileError error{core::ErrorKind::Io, {}};
    std::string skipped;
};

enum class Runner { Here, Unprivileged, FullDisk };

#ifndef _WIN32
// Takes the backup in a child process, as nobody when the tests run as root
// or with file writes limited below the save's size as on a full disk.
Outcome TakeInChild(const Folders& f, const std::vector<std::uint8_t>& bytes, Runner runner) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {std::nullopt, {}, "pipe failed"};
    }
    // Giving up the user's rights and limiting file sizes hold for a whole process, so a child
    // does both and the test keeps its own rights for looking at the result and cleaning up.
    const pid_t pid = ::fork();
    if (pid < 0) {
        return {std::nullopt, {}, "fork failed"};
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        bool ready = true;
        if (runner == Runner::Unprivileged) {
            ready = fixture::BecomeUnprivileged();
        } else if (runner == Runner::FullDisk) {
            ready = fixture::LimitFileSizes(4096);
        }
        // The report is one string: "skip", "ok" and the path, or "er", the number of the error's
        // kind, a space and its detail.
        std::string report = "skip";
        if (ready) {
            const auto taken = core::backup::TakeBackup(f.game, Save1, bytes, Christmas);
            report = taken ? "ok" + taken.value().string()
                           : "er" + std::to_string(static_cast<int>(taken.error().kind)) + " " +
                                 taken.error().detail;
        }
        // A report cut short makes the child exit with 1, which the parent counts as a failure.
        // Leaving by _exit keeps the child from returning into the test runner as a second copy of
        // it.
        const ssize_t put = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(put == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    // read gives 0 only when no writing end is open any more, which is why the parent closed its
    // own first. Reading comes before waitpid, so a child with a long report cannot block on a
    // full pipe while the parent waits for it.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child taking the backup died";
        return {};
    }
    if (report == "skip") {
        return {std::nullopt, {}, "cannot switch to the unprivileged user or limit file sizes"};
    }
    if (report.rfind("ok", 0) == 0) {
        return {fs::path(report.substr(2)), {}, {}};
    }
    // The first space ends the number, and the detail behind it may contain more. In "er3 some
    // text" the space is at 3, so substr(2, 1) is "3" and the detail starts at 4.
    const std::size_t space = report.find(' ');
    return {std::nullopt,
            {static_cast<core::ErrorKind>(std::stoi(report.substr(2, space - 2))),
             report.substr(space + 1)},
            {}};
}
#endif

Outcome TakeHere(const Folders& f, const std::vector<std::uint8_t>& bytes) {
    auto taken = core::backup::TakeBackup(f.game, Save1, bytes, Christmas);
    if (taken) {
        return {taken.value(), {}, {}};
    }
    return {std::nullopt, taken.error(), {}};
}

Outcome Take(const Folders& f, const std::vector<std::uint8_t>& bytes, Runner runner,
             [[maybe_unused]] int refusedFolders) {
    if (runner == Runner::Here) {
        return TakeHere(f, bytes);
    }
#ifdef _WIN32
    // Windows under Wine refuses no directory to its user and has no
    // per-process file size limit: the system refuses the folders an
    // unwritable directory would, or every write as a full disk.
    using core::sys::Call;
    using core::sys::Injected;
    // Refusing the first folder leaves the second one to try, and refusing two leaves none. Any
    // runner other than Unprivileged gets a full disk, as Here has already returned.
    const fixture::FaultSeam seam(
        runner == Runner::Unprivileged
            ? fixture::FailFirst(Call::MakeDir, refusedFolders, Injected::AccessDenied)
            : fixture::FailEvery(Call::Write, Injected::NoSpace));
    return TakeHere(f, bytes);
#else
    return TakeInChild(f, bytes, runner);
#endif
}

// Takes a directory from a writer: nobody when the tests run as root, which
// ignores the bits, else the user itself.
void Unwritable(const fs::path& dir) {
    // Only the write bits go. The directory can still be read, so the tree can be recorded while
    // it is locked.
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Lets the unprivileged user write a directory.
void GiveToUnprivileged(const fs::path& dir) {
    ASSERT_TRUE(fixture::GiveToUnprivileged(dir)) << dir;
}

struct FolderCase {
    const char* name;
    // Runs before the tree is recorded, so whatever it creates counts as there already and not as
    // a change made by the backup.
    void (*prepare)(const Folders& f);
    Runner runner;
    Lands lands;
    // Where the fault seam stands in for unwritable directories (Windows):
    // how many of the folders the backup makes, from the first, are refused.
    int refusedFolders = 0;
    // The kind and the detail are compared only when the case lands on Refused.
    core::ErrorKind kind = core::ErrorKind::Io;
    const char* detail = "";
};

class FolderChoiceTest : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderChoiceTest, BackupGoesWhereItCanOrNowhere) {
    const FolderCase& c = GetParam();
    Folders f;
    c.prepare(f);
    const Tree before = TreeOf(f.temp.path());
    const std::vector<std::uint8_t> bytes = fixture::MakeSampleSave(2000, 5);
    // The limit of the full disk case is 4096 bytes, and a smaller save would fit below it and be
    // backed up without an error.
    ASSERT_GT(bytes.size(), 4096U) << "the full disk must refuse the save's bytes";

    const Outcome outcome = Take(f, bytes, c.runner, c.refusedFolders);
    // Writable again, so that the directories can be looked at and removed.
    for (const fs::path& dir : {f.game, f.data}) {
        // Done before the skip and before any check that can leave the test, so the directories
        // are writable again on every path.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    }
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    if (c.lands == Lands::Refused) {
        ASSERT_FALSE(outcome.path) << "a backup was taken: " << Shown(*outcome.path);
        EXPECT_EQ(outcome.error.kind, c.kind);
        // The detail is the whole sentence for the player: the words of BackupFailed, then the
        // cause as BackupErrorText gives it for that kind.
        EXPECT_EQ(outcome.error.detail, c.detail);
        // Neither a half-written file nor an empty folder may remain after a refusal.
        EXPECT_EQ(TreeOf(f.temp.path()), before) << "something was left behind";
        return;
    }
    ASSERT_TRUE(outcome.path) << outcome.error.detail;
    const fs::path folder = c.lands == Lands::Primary ? f.primary() : f.user();
    EXPECT_EQ(*outcome.path, folder / "SAVE1.E2S.20261225-014500.bak");
    EXPECT_EQ(fixture::ReadBytes(*outcome.path), bytes);
    Tree expected = before;
    // Climbs from the file through its folders until parent_path is empty. emplace leaves existing
    // entries alone, so only folders the backup had to create are added. The file itself is first
    // entered as a directory too, and the assignment after the loop puts its bytes there.
    for (fs::path part = fs::relative(*outcome.path, f.temp.path()); !part.empty();
         part = part.parent_path()) {
        expected.emplace(Shown(part), "directory");
    }
    expected[Shown(fs::relative(*outcome.path, f.temp.path()))].assign(bytes.begin(), bytes.end());
    EXPECT_EQ(TreeOf(f.temp.path()), expected) << "more changed than the backup and its folders";
}

const FolderCase FolderCases[] = {
    FolderCase{"NewFolderBesideTheSave", [](const Folders&) {}, Runner::Here, Lands::Primary},
    FolderCase{"ExistingFolder", [](const Folders& f) { fs::create_directory(f.primary()); },
               Runner::Here, Lands::Primary},
    FolderCase{"FolderNameTakenByAFile",
               [](const Folders& f) { fixture::WriteBytes(f.primary(), Bytes("mine")); },
               Runner::Here, Lands::User},
#ifndef _WIN32
    // Windows lets only privileged users make links, and Wine none at all.
    FolderCase{"FolderNameIsALink",
               [](const Folders& f) {
                   // The link leads to a real directory that could take the backup, yet the user
                   // folder is expected: a link does not pass for the backup folder. A file put in
                   // "elsewhere" would show in the tree.
                   fs::create_directory(f.temp / "elsewhere");
                   fs::create_directory_symlink(f.temp / "elsewhere", f.primary());
               },
               Runner::Here, Lands::User},
#endif
    FolderCase{"GameDirectoryUnwritable",
               [](const Folders& f) {
                   // When the tests run as root, the data folder belongs to root, and the child
                   // running as nobody could not write there either. The backup needs this one
                   // place left to go.
                   GiveToUnprivileged(f.data);
                   Unwritable(f.game);
               },
               Runner::Unprivileged, Lands::User, 1},
    FolderCase{"NeitherWritable",
               [](const Folders& f) {
                   // With both places closed the backup has to fail, and the error must name the
                   // missing rights.
                   Unwritable(f.game);
                   Unwritable(f.data);
               },
               Runner::Unprivileged, Lands::Refused, 2, core::ErrorKind::AccessDenied,
               "无法备份原存档:拒绝访问"},
    FolderCase{"FullDisk", [](const Folders&) {}, Runner::FullDisk, Lands::Refused, 0,
               core::ErrorKind::NoSpace, "无法备份原存档:磁盘空间不足"}};

INSTANTIATE_TEST_SUITE_P(Folders, FolderChoiceTest, testing::ValuesIn(FolderCases),
                         [](const testing::TestParamInfo<FolderCase>& info) {
                             return info.param.name;
                         });

} // namespace
