// Saves that fail, and saves through links: the original must survive a
// failure byte for byte, no temporary file may stay behind, and a file's
// other names must see the new bytes.
#include "core/texts/texts.h"
#include "tests/core/files/rewrite_test.h"

#include <span>
#include <stdexcept>
#include <tuple>

namespace {

using namespace safety;

struct FailureCase {
    const char* name;
    // Turns the loaded save into the situation the save meets.
    void (*prepare)(const fs::path& dir, const fs::path& save);
    Outcome (*save)(const fs::path& path, const core::Roster& roster);
    core::ErrorKind kind;
};

class SaveFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(SaveFailureTest, LeavesTheDirectoryAsItWas) {
    const FailureCase& c = GetParam();
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    fixture::WriteBytes(path, fixture::MakeSampleSave(300, 5));
    const core::Roster roster = LoadEdited(path);
    c.prepare(dir.path(), path);
    const Snapshot before = Take(dir.path());

    const Outcome outcome = c.save(path, roster);
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }
    ASSERT_TRUE(outcome.error.has_value()) << "the save was reported as done";
    EXPECT_EQ(*outcome.error, c.kind);
    EXPECT_EQ(Take(dir.path()), before) << "the original changed or a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SaveFailureTest,
    testing::Values(FailureCase{"ReadOnlyFile",
                                [](const fs::path& d, const fs::path& s) {
                                    fs::permissions(s, fs::perms::owner_read |
                                                           fs::perms::group_read |
                                                           fs::perms::others_read);
                                    GiveToUnprivileged(d);
                                    GiveToUnprivileged(s);
                                },
                                SaveUnprivileged, core::ErrorKind::AccessDenied},
                    FailureCase{"FileVanished",
                                [](const fs::path&, const fs::path& s) { fs::remove(s); }, SaveHere,
                                core::ErrorKind::NotFound},
                    FailureCase{"DirectoryInItsPlace",
                                [](const fs::path&, const fs::path& s) {
                                    fs::remove(s);
                                    fs::create_directory(s);
                                },
                                SaveHere, core::ErrorKind::NotAFile},
                    FailureCase{"FullDisk", [](const fs::path&, const fs::path&) {}, SaveOnFullDisk,
                                core::ErrorKind::NoSpace}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(SaveIdentityTest, HardLinkedFileChangesUnderBothNames) {
    fs::create_hard_link(path, dir / "BACKUP.E2S");
#ifndef _WIN32
    const ino_t inode = InodeOf(path);
#endif

    ASSERT_FALSE(SaveHere(path, LoadEdited(path)).error);

    const Snapshot expected{{"SAVE01.E2S", EditedBytes(original)},
                            {"BACKUP.E2S", EditedBytes(original)}};
    EXPECT_EQ(Take(dir.path()), expected);
    // On Windows the standard library counts no links and knows no inodes.
#ifndef _WIN32
    EXPECT_EQ(InodeOf(path), inode);
    EXPECT_EQ(fs::hard_link_count(path), 2U);
#endif
}

TEST_F(SaveIdentityTest, SaveWithNothingChangedLeavesTheFileUntouched) {
    const fs::file_time_type stamp = fs::last_write_time(path) - std::chrono::hours(24 * 400);
    fs::last_write_time(path, stamp);
#ifndef _WIN32
    const ino_t inode = InodeOf(path);
#endif
    auto loaded = core::LoadRoster(path);
    ASSERT_TRUE(loaded) << loaded.error().detail;

    ASSERT_FALSE(SaveHere(path, loaded.value()).error);

    EXPECT_EQ(fixture::ReadBytes(path), original);
    EXPECT_EQ(fs::last_write_time(path), stamp) << "the file was written";
#ifndef _WIN32
    EXPECT_EQ(InodeOf(path), inode) << "the file was replaced";
#endif
}

TEST(SaveNameTest, SaveWithALongNameIsWritten) {
    fixture::TempDir dir;
    // As long as most file systems allow a name to be.
    const fs::path path = dir / ("SAVE" + std::string(243, 'L') + ".E2S");
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);

    const Outcome outcome = SaveHere(path, LoadEdited(path));

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(Take(dir.path()).size(), 1U) << "a temporary file was left behind";
}

TEST(LeftoverTest, SaveLeavesTheTemporaryFileOfARunningSave) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    const core::Roster first = LoadEdited(path);
    core::Roster second = first;
    second.Heroes.at(2).Lead = 1;

    std::vector<std::string> during;
    std::optional<Outcome> inner;
    const fixture::CommitHook hook([&] {
        if (inner) {
            return; // the second save's own commit
        }
        inner = Outcome{};
        during = OthersIn(dir.path(), {"SAVE01.E2S"});
        inner = SaveHere(path, second);
        EXPECT_EQ(OthersIn(dir.path(), {"SAVE01.E2S"}), during)
            << "the running save's temporary file was touched";
    });
    const Outcome outer = SaveHere(path, first);

    ASSERT_EQ(during.size(), 1U) << "the first save has its temporary file";
    ASSERT_TRUE(inner.has_value());
    // The first save holds the save locked until its rename (on Windows also
    // while it lets go of the file for the move): the second one waits for
    // it a moment, then refuses, and the first one's bytes stay.
    EXPECT_EQ(inner->error, core::ErrorKind::Busy) << "the two saves ran at once";
    EXPECT_FALSE(outer.error) << "the first save failed";
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(Take(dir.path()).size(), 1U) << "a temporary file was left behind";
}

// Names that only begin like a save's temporary file are the player's or
// another program's: a save leaves them alone on every system.
TEST(LeftoverTest, SaveKeepsNamesThatOnlyBeginLikeItsTemporaryFiles) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    Snapshot expected{{"SAVE01.E2S", EditedBytes(original)}};
    for (const char* name : {".SAVE01.E2S.0123abcd.tmp.old", ".SAVE01.E2S.fedcba9876543210.old",
                             ".SAVE01.E2S.0123abcd.tmpx"}) {
        fixture::WriteBytes(dir / name, {1, 2, 3});
        expected[name] = std::vector<std::uint8_t>{1, 2, 3};
    }

    ASSERT_FALSE(SaveHere(path, LoadEdited(path)).error);

    EXPECT_EQ(Take(dir.path()), expected);
}

// Writes one byte into a file in place, as the game writes its save.
void WriteInto(const fs::path& path, std::size_t at, std::uint8_t value) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open()) << path;
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(value));
    file.close();
    ASSERT_FALSE(file.fail()) << path;
}

// The game writes into the save while the editor's copy is being made: the
// save is refused as changed and the game's bytes stay.
TEST_F(SaveChangedDuringTheSaveTest, WriteJustBeforeTheCommitIsKept) {
    const core::Roster roster = LoadEdited(path);
    std::vector<std::uint8_t> theirs = original;
    const std::size_t at = fixture::RecordByte(5, 4);
    theirs.at(at) = static_cast<std::uint8_t>(theirs.at(at) + 1);

    const fixture::CommitHook hook([&] { WriteInto(path, at, theirs.at(at)); });
    const core::Status saved = core::SaveRoster(path, roster);

    ASSERT_FALSE(saved) << "the game's write was undone";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    EXPECT_EQ(core::SaveErrorText(saved.error()), "存档在读取之后已被其他程序改动,请重新读取!");
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", theirs}}));
}

// The game saves at the very last moment, once every check before the commit
// has passed: in place, or by renaming a new file over the save. The save is
// refused as changed and the game's file stays the save, with nothing left
// beside it.
enum class GameSave { InPlace, RenamedOver };

struct LastMomentCase {
    const char* name;
    GameSave way;
};

class SaveChangedAtTheCommitTest : public testing::TestWithParam<LastMomentCase> {};

TEST_P(SaveChangedAtTheCommitTest, IsRefusedAndTheGamesFileStays) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    const core::Roster roster = LoadEdited(path);
    std::vector<std::uint8_t> theirs = original;
    const std::size_t at = fixture::RecordByte(5, 4);
    theirs.at(at) = static_cast<std::uint8_t>(theirs.at(at) + 1);
    const fs::path staged = dir / "GAME.TMP";

    const core::Status saved = [&] {
        const fixture::RenameHook hook([&] {
            if (GetParam().way == GameSave::InPlace) {
                WriteInto(path, at, theirs.at(at));
            } else {
                fixture::WriteBytes(staged, theirs);
                fs::rename(staged, path);
            }
        });
        return core::SaveRoster(path, roster);
    }();

    ASSERT_FALSE(saved) << "the game's save was undone";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    EXPECT_EQ(core::SaveErrorText(saved.error()), core::SaveErrorText(core::ChangedError()));
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", theirs}}));
}

INSTANTIATE_TEST_SUITE_P(GameSaves, SaveChangedAtTheCommitTest,
                         testing::Values(LastMomentCase{"InPlace", GameSave::InPlace},
                                         LastMomentCase{"RenamedOver", GameSave::RenamedOver}),
                         [](const testing::TestParamInfo<LastMomentCase>& info) {
                             return info.param.name;
                         });

// The game writes its save while the editor backs it up: whether the save
// replaces the file or writes in place (a second hard link), a changed byte
// or a longer file refuses it as changed, and the game's bytes stay. Windows
// keeps other writers out of the save while the editor holds it: there the
// game writes once it lets go, just before the commit, and a save written in
// place never lets go.
enum class SaveWay { Replace, InPlace };
enum class GameWrite { ChangedByte, Grown };

struct ChangedCase {
    const char* name;
    SaveWay way;
    GameWrite write;
};

class SaveChangedDuringTheBackupTest : public testing::TestWithParam<ChangedCase> {};

TEST_P(SaveChangedDuringTheBackupTest, IsRefusedAndTheGamesBytesKept) {
    const ChangedCase& c = GetParam();
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    Snapshot expected;
    if (c.way == SaveWay::InPlace) {
        fs::create_hard_link(path, dir / "other.lnk");
    }
    const core::Roster roster = LoadEdited(path);
    std::vector<std::uint8_t> theirs = original;
    const std::size_t at = fixture::RecordByte(5, 4);
    const std::vector<std::uint8_t> tail(fixture::RecordBytes, 0x5A);
    if (c.write == GameWrite::ChangedByte) {
        theirs.at(at) = static_cast<std::uint8_t>(theirs.at(at) + 1);
    } else {
        theirs.insert(theirs.end(), tail.begin(), tail.end());
    }
    const auto gameWrites = [&] {
        if (c.write == GameWrite::ChangedByte) {
            WriteInto(path, at, theirs.at(at));
        } else {
            std::ofstream file(path, std::ios::binary | std::ios::app);
            file.write(reinterpret_cast<const char*>(tail.data()),
                       static_cast<std::streamsize>(tail.size()));
            file.close();
            ASSERT_FALSE(file.fail()) << path;
        }
    };

#ifdef _WIN32
    const fixture::CommitHook hook(gameWrites);
    const core::Status saved = core::SaveRoster(path, roster);
#else
    const core::Status saved = core::SaveRoster(path, roster, [&](auto) -> core::Status {
        gameWrites();
        return core::Done{};
    });
#endif

    ASSERT_FALSE(saved) << "the game's write was undone";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    expected["SAVE01.E2S"] = theirs;
    if (c.way == SaveWay::InPlace) {
        expected["other.lnk"] = theirs;
    }
    EXPECT_EQ(Take(dir.path()), expected);
}

const ChangedCase ChangedCases[] = {
    ChangedCase{"ReplaceChangedByte", SaveWay::Replace, GameWrite::ChangedByte},
    ChangedCase{"ReplaceGrown", SaveWay::Replace, GameWrite::Grown},
#ifndef _WIN32
    ChangedCase{"InPlaceChangedByte", SaveWay::InPlace, GameWrite::ChangedByte},
    ChangedCase{"InPlaceGrown", SaveWay::InPlace, GameWrite::Grown},
#endif
};

INSTANTIATE_TEST_SUITE_P(Writes, SaveChangedDuringTheBackupTest, testing::ValuesIn(ChangedCases),
                         [](const testing::TestParamInfo<ChangedCase>& info) {
                             return info.param.name;
                         });

// A replace that fails once its temporary file exists (the game wrote the
// save just before the commit) in a directory that will not let the file go:
// the error names the file left behind.
TEST_F(SaveIdentityTest, TemporaryFileLeftByAFailedReplaceIsNamed) {
    if (!fixture::SetAppendOnly(dir.path(), true) || !fixture::SetAppendOnly(dir.path(), false)) {
        GTEST_SKIP() << "the directory cannot be made append-only here";
    }
    const core::Roster roster = LoadEdited(path);
    const std::size_t at = fixture::RecordByte(5, 4);

    const core::Status saved = [&] {
        const fixture::CommitHook hook([&] {
            WriteInto(path, at, static_cast<std::uint8_t>(original.at(at) + 1));
            fixture::SetAppendOnly(dir.path(), true);
        });
        return core::SaveRoster(path, roster);
    }();
    const std::vector<std::string> left = OthersIn(dir.path(), {"SAVE01.E2S"});
    ASSERT_TRUE(fixture::SetAppendOnly(dir.path(), false));

    ASSERT_FALSE(saved) << "the game's write was undone";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(saved.error().tempFileStays, left[0]);
    EXPECT_EQ(core::SaveErrorText(saved.error()),
              core::SaveErrorText(core::ChangedError()) +
                  ",存档旁留下了一个无法删除的临时文件:" + left[0]);
}

// Which names a save takes for a temporary file of its own, on each system's
// rule: only these are ever removed as leftovers.
struct TempNameCase {
    const char* name;
    const core::temp_name::Rule* rule;
    std::string candidate;
    bool isTemp;
};

class TempNameTest : public testing::TestWithParam<TempNameCase> {};

TEST_P(TempNameTest, IsTempOfTheSaveOnlyInItsOwnForm) {
    const TempNameCase& c = GetParam();
    const std::string prefix = core::temp_name::Prefix(std::string_view("SAVE01.E2S"));
    EXPECT_EQ(prefix, ".SAVE01.E2S.");
    EXPECT_EQ(
        core::temp_name::IsTempOf(std::string_view(c.candidate), std::string_view(prefix), *c.rule),
        c.isTemp);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TempNameTest,
    testing::Values(
        TempNameCase{
            "LinuxMade", &core::temp_name::Linux,
            core::temp_name::Name(std::string(".SAVE01.E2S."), 0x1234abcd, core::temp_name::Linux),
            true},
        TempNameCase{"LinuxForm", &core::temp_name::Linux, ".SAVE01.E2S.0123abcd.tmp", true},
        TempNameCase{"LinuxNoSuffix", &core::temp_name::Linux, ".SAVE01.E2S.0123abcd", false},
        TempNameCase{"LinuxOtherSuffix", &core::temp_name::Linux, ".SAVE01.E2S.0123abcd.bak",
                     false},
        TempNameCase{"LinuxSevenDigits", &core::temp_name::Linux, ".SAVE01.E2S.0123abc.tmp", false},
        TempNameCase{"LinuxUpperCase", &core::temp_name::Linux, ".SAVE01.E2S.0123ABCD.tmp", false},
        TempNameCase{"LinuxOtherSave", &core::temp_name::Linux, ".SAVE02.E2S.0123abcd.tmp", false},
        TempNameCase{"LinuxNoDot", &core::temp_name::Linux, "SAVE01.E2S.0123abcd.tmp", false},
        TempNameCase{"LinuxSomethingBehind", &core::temp_name::Linux,
                     ".SAVE01.E2S.0123abcd.tmp.old", false},
        TempNameCase{"WindowsMade", &core::temp_name::Windows,
                     core::temp_name::Name(std::string(".SAVE01.E2S."), 0x0123456789abcdefULL,
                                           core::temp_name::Windows),
                     true},
        TempNameCase{"WindowsForm", &core::temp_name::Windows, ".SAVE01.E2S.fedcba9876543210",
                     true},
        TempNameCase{"WindowsShortTail", &core::temp_name::Windows, ".SAVE01.E2S.0123", false},
        TempNameCase{"WindowsSomethingBehind", &core::temp_name::Windows,
                     ".SAVE01.E2S.fedcba9876543210.old", false},
        TempNameCase{"WindowsNotHex", &core::temp_name::Windows, ".SAVE01.E2S.0123456789abcdeg",
                     false},
        TempNameCase{"WindowsTakesNoLinuxName", &core::temp_name::Windows,
                     ".SAVE01.E2S.0123abcd.tmp", false}),
    [](const testing::TestParamInfo<TempNameCase>& info) { return info.param.name; });

// A long name keeps its start, cut between characters, and a hash of the
// whole, so that two long names with one start still differ.
TEST(TempNameTest, LongNameIsCutBetweenCharactersAndHashed) {
    std::string name;
    for (int i = 0; i < 30; ++i) {
        name += "存"; // three bytes in UTF-8: byte 40 is inside a character
    }
    const std::string other = name + "2";
    const std::string prefix = core::temp_name::Prefix(std::string_view(name));
    EXPECT_EQ(prefix, "." + name.substr(0, 39) + "~" + prefix.substr(prefix.size() - 17, 16) + ".");
    EXPECT_NE(core::temp_name::Prefix(std::string_view(other)), prefix);
    EXPECT_EQ(core::temp_name::Prefix(std::string_view(name)), prefix);
    const std::u16string wide(70, u'存');
    EXPECT_EQ(core::temp_name::Prefix(std::u16string_view(wide)).size(), 1 + 40 + 1 + 16 + 1);
    const std::u16string pair =
        std::u16string(39, u'a') + u"\xD83D\xDE00" + std::u16string(30, u'b');
    EXPECT_EQ(core::temp_name::Prefix(std::u16string_view(pair)).substr(0, 41),
              u"." + std::u16string(39, u'a') + u"~")
        << "a surrogate pair is never split";
}

// A file of the largest length a save's positions can address is read; one
// byte more is refused. The files are sparse, so they take no disk space.
struct LengthCase {
    const char* name;
    std::uintmax_t length;
    bool fits;
};

class LengthLimitTest : public testing::TestWithParam<LengthCase> {};

TEST_P(LengthLimitTest, ReadsUpToTheLimit) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    fixture::WriteBytes(path, {0x42});
    fs::resize_file(path, GetParam().length);

    const auto read = core::ReadFile(path);

    if (GetParam().fits) {
        ASSERT_TRUE(read) << read.error().detail;
        EXPECT_EQ(read.value().size(), static_cast<std::size_t>(GetParam().length));
        EXPECT_EQ(read.value().front(), 0x42);
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, core::ErrorKind::TooLarge);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LengthLimitTest,
                         testing::Values(LengthCase{"Largest", core::MaxFileLength, true},
                                         LengthCase{"OneByteMore", core::MaxFileLength + 1, false}),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                             return info.param.name;
                         });

// Runs of new bytes that a save into the loaded file puts over it: the file
// and the loaded bytes end up holding them, whether the file is replaced or,
// known by a second name, written in place.
struct RunsCase {
    const char* name;
    // Where each run starts (from the file's end when negative) and how many
    // bytes it replaces.
    std::vector<std::pair<std::ptrdiff_t, std::size_t>> runs;
};

enum class Way { Replaced, InPlace };

class SaveRunsTest : public SavedFileTest,
                     public testing::WithParamInterface<std::tuple<RunsCase, Way>> {
protected:
    // Each run's bytes, the sample's own turned over so that each differs.
    std::vector<std::vector<std::uint8_t>> RunBytes() const {
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const auto& [at, count] : std::get<0>(GetParam()).runs) {
            const auto first = static_cast<std::size_t>(at < 0 ? std::ssize(original) + at : at);
            std::vector<std::uint8_t> run(original.begin() + static_cast<std::ptrdiff_t>(first),
                                          original.begin() +
                                              static_cast<std::ptrdiff_t>(first + count));
            for (std::uint8_t& b : run) {
                b = static_cast<std::uint8_t>(~b);
            }
            bytes.push_back(std::move(run));
        }
        return bytes;
    }
    std::size_t StartOf(std::size_t run) const {
        const std::ptrdiff_t at = std::get<0>(GetParam()).runs[run].first;
        return static_cast<std::size_t>(at < 0 ? std::ssize(original) + at : at);
    }
};

TEST_P(SaveRunsTest, FileAndLoadedBytesHoldThem) {
    const fs::path secondName = dir / "LINKED.E2S";
    if (std::get<1>(GetParam()) == Way::InPlace) {
        fs::create_hard_link(path, secondName);
    }
    const std::vector<std::vector<std::uint8_t>> bytes = RunBytes();
    std::vector<core::Splice> runs;
    std::vector<std::uint8_t> expected = original;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        runs.push_back({StartOf(i), bytes[i]});
        std::copy(bytes[i].begin(), bytes[i].end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(StartOf(i)));
    }
    std::vector<std::uint8_t> loaded = original;

    const core::Status saved = core::RewriteLoadedFile(path, loaded, runs);

    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(fixture::ReadBytes(path), expected);
    EXPECT_EQ(loaded, expected);
    if (std::get<1>(GetParam()) == Way::InPlace) {
        EXPECT_EQ(fixture::ReadBytes(secondName), expected) << "the file was not written in place";
    }
    EXPECT_EQ(OthersIn(dir.path(), {"SAVE01.E2S", "LINKED.E2S"}), std::vector<std::string>{});
}

std::ptrdiff_t RecordAt(std::size_t record) {
    return static_cast<std::ptrdiff_t>(fixture::RecordByte(record, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SaveRunsTest,
    testing::Combine(testing::Values(RunsCase{"OneInTheMiddle", {{RecordAt(3) + 2, 5}}},
                                     RunsCase{"AtTheFirstByte", {{0, 4}}},
                                     RunsCase{"EndingAtTheLastByte", {{-3, 3}}},
                                     RunsCase{"TwoWithBytesBetween",
                                              {{RecordAt(1), fixture::RecordBytes},
                                               {RecordAt(5), fixture::RecordBytes}}},
                                     RunsCase{"SideBySide",
                                              {{RecordAt(2), fixture::RecordBytes},
                                               {RecordAt(3), fixture::RecordBytes}}},
                                     RunsCase{"FirstAndLast", {{0, 1}, {-1, 1}}}),
                     testing::Values(Way::Replaced, Way::InPlace)),
    [](const testing::TestParamInfo<std::tuple<RunsCase, Way>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Way::InPlace ? "InPlace" : "Replaced");
    });

// Runs that do not lie in order inside the loaded bytes are a caller's fault:
// refused before the file is opened, which keeps its bytes.
struct BadRunsCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> runs; // from the file's end
};

class SaveBadRunsTest : public SavedFileTest, public testing::WithParamInterface<BadRunsCase> {};

TEST_P(SaveBadRunsTest, AreRefusedAndNothingIsWritten) {
    const std::vector<std::uint8_t> filler(original.size() + 2, 0x5A);
    std::vector<core::Splice> runs;
    for (const auto& [fromEnd, count] : GetParam().runs) {
        runs.push_back({original.size() - fromEnd, std::span(filler).first(count)});
    }
    std::vector<std::uint8_t> loaded = original;

    EXPECT_THROW((void)core::RewriteLoadedFile(path, loaded, runs), std::invalid_argument);

    EXPECT_EQ(fixture::ReadBytes(path), original);
    EXPECT_EQ(loaded, original);
}

INSTANTIATE_TEST_SUITE_P(Runs, SaveBadRunsTest,
                         testing::Values(BadRunsCase{"OutOfOrder", {{10, 2}, {20, 2}}},
                                         BadRunsCase{"Overlapping", {{20, 5}, {17, 2}}},
                                         BadRunsCase{"PastTheEnd", {{2, 3}}},
                                         BadRunsCase{"StartingPastTheEnd", {{0, 1}}}),
                         [](const testing::TestParamInfo<BadRunsCase>& info) {
                             return info.param.name;
                         });

} // namespace
