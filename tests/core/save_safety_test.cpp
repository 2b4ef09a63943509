// Saves that fail, and saves through links: the original must survive a
// failure byte for byte, no temporary file may stay behind, and a file's
// other names must see the new bytes.
#include "core/rewrite.h"
#include "core/roster.h"
#include "core/temp_name.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
constexpr int CannotDropPrivileges = 77;
constexpr int CannotReachTheSave = 78;
constexpr int SavedExitCode = 0;
constexpr int ErrorExitBase = 10;
#endif

// What a save in a child process came to: saved, an error of some kind, or
// a reason the case could not be run.
struct Outcome {
    std::optional<core::ErrorKind> error;
    std::string skipped;
};

#ifndef _WIN32
using ChildSetup = std::function<bool()>;

Outcome SaveInChild(const fs::path& path, const core::Roster& roster, const ChildSetup& setup) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return {std::nullopt, "fork failed"};
    }
    if (pid == 0) {
        if (!setup()) {
            ::_exit(CannotDropPrivileges);
        }
        const core::Status saved = core::SaveRoster(path, roster);
        ::_exit(saved ? SavedExitCode : ErrorExitBase + static_cast<int>(saved.error().kind));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << "the saving child died";
        return {};
    }
    const int code = WEXITSTATUS(status);
    if (code == CannotDropPrivileges) {
        return {std::nullopt, "cannot switch to the unprivileged user 65534 (setuid refused)"};
    }
    if (code == CannotReachTheSave) {
        return {std::nullopt, "the unprivileged user cannot reach the temporary directory " +
                                  path.parent_path().string()};
    }
    if (code == SavedExitCode) {
        return {};
    }
    return {static_cast<core::ErrorKind>(code - ErrorExitBase), {}};
}

// Runs the save as an unprivileged user (nobody when the tests run as root),
// who must at least be able to look the save up for the case to mean anything.
Outcome SaveUnprivileged(const fs::path& path, const core::Roster& roster) {
    return SaveInChild(path, roster, [&path] {
        if (!fixture::BecomeUnprivileged()) {
            return false;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            ::_exit(CannotReachTheSave);
        }
        return true;
    });
}

// Runs the save with file writes limited below the save's size, as a full disk would.
Outcome SaveOnFullDisk(const fs::path& path, const core::Roster& roster) {
    return SaveInChild(path, roster, [] { return fixture::LimitFileSizes(4096); });
}
#endif

Outcome SaveHere(const fs::path& path, const core::Roster& roster) {
    const core::Status saved = core::SaveRoster(path, roster);
    if (saved) {
        return {};
    }
    EXPECT_FALSE(saved.error().detail.empty()) << "the error carries the system's description";
    return {saved.error().kind, {}};
}

#ifdef _WIN32
// Windows refuses to write a read-only file to every user alike, and it has no
// per-process limit on file size to stand in for a full disk.
Outcome SaveUnprivileged(const fs::path& path, const core::Roster& roster) {
    return SaveHere(path, roster);
}

Outcome SaveOnFullDisk(const fs::path&, const core::Roster&) {
    return {std::nullopt, "Windows has no per-process file size limit to fill a disk with"};
}
#endif

// Hands a path to the user the unprivileged cases run as.
void GiveToUnprivileged(const fs::path& path) {
    ASSERT_TRUE(fixture::GiveToUnprivileged(path)) << path;
}

// Every name in a directory, with the bytes of those that are regular files.
using Snapshot = std::map<std::string, std::optional<std::vector<std::uint8_t>>>;

Snapshot Take(const fs::path& dir) {
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        snapshot[entry.path().filename().string()] =
            entry.is_regular_file() ? std::optional(fixture::ReadBytes(entry.path()))
                                    : std::nullopt;
    }
    return snapshot;
}

core::Roster LoadEdited(const fs::path& path) {
    auto loaded = core::LoadRoster(path);
    EXPECT_TRUE(loaded) << loaded.error().detail;
    core::Roster roster = std::move(loaded.value());
    roster.Heroes.at(1).Atk = static_cast<std::uint8_t>(~roster.Heroes.at(1).Atk);
    return roster;
}

// The bytes of the sample save after LoadEdited's change.
std::vector<std::uint8_t> EditedBytes(std::vector<std::uint8_t> bytes) {
    std::uint8_t& atk = bytes.at(fixture::RecordByte(1, 1));
    atk = static_cast<std::uint8_t>(~atk);
    return bytes;
}

#ifndef _WIN32
ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}
#endif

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

#ifndef _WIN32
// Windows has a read-only attribute instead (see windows_file_test.cpp).
TEST(SaveIdentityTest, ReplaceKeepsThePermissionBits) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(path, mode);

    ASSERT_FALSE(SaveHere(path, LoadEdited(path)).error);

    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(fs::status(path).permissions(), mode);
    EXPECT_EQ(Take(dir.path()).size(), 1U) << "a temporary file was left behind";
}

// A write by a user other than root clears the set-user-ID and set-group-ID
// bits: the replacement gets its mode only once its bytes are written.
TEST(SaveIdentityTest, ReplaceByTheOwnerKeepsSetIdBits) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    GiveToUnprivileged(dir.path());
    GiveToUnprivileged(path);
    const mode_t mode = S_ISUID | S_ISGID | S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const ino_t inode = InodeOf(path);

    const Outcome outcome = SaveUnprivileged(path, LoadEdited(path));
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", EditedBytes(original)}}));
    EXPECT_NE(InodeOf(path), inode) << "the case is meant for the replacing save";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
}

#endif

TEST(SaveIdentityTest, HardLinkedFileChangesUnderBothNames) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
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

#ifndef _WIN32
// A write in place that fails partway (a full disk) leaves some records new
// and some old: the save says so, and the roster then holds what the file
// holds, so that once there is room the same save works.
TEST(SaveInPlaceTest, PartlyWrittenSaveIsReportedAndTheNextSaveWorks) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    fs::create_hard_link(path, dir / "BACKUP.E2S");
    std::vector<std::uint8_t> edited = original;
    edited.at(fixture::RecordByte(1, 2)) = 7;
    edited.at(fixture::RecordByte(6, 2)) = 9;
    // Files may grow up to record 4 only, so the first record is written and the second not.
    const auto limit = static_cast<rlim_t>(fixture::RecordByte(4, 0));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto loaded = core::LoadRoster(path);
        if (!loaded) {
            ::_exit(1);
        }
        core::Roster roster = std::move(loaded.value());
        roster.Heroes.at(1).Lead = 7;
        roster.Heroes.at(6).Lead = 9;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit full{};
        ::getrlimit(RLIMIT_FSIZE, &full);
        const rlimit small{limit, full.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
            ::_exit(2);
        }
        const core::Status first = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);
        if (first || first.error().kind != core::ErrorKind::NoSpace ||
            first.error().detail.rfind("存档只写入了一部分", 0) != 0) {
            ::_exit(3);
        }
        ::setrlimit(RLIMIT_FSIZE, &full);
        const core::Status second = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);
        ::_exit(second ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 3: the partial write was not reported as such; 4: the next save was refused.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", edited}, {"BACKUP.E2S", edited}}));
}
#endif

#ifndef _WIN32
// Windows lets only privileged users make symbolic links, and Wine none at all.
TEST(SaveIdentityTest, SymbolicLinkSurvivesAndItsTargetChanges) {
    fixture::TempDir dir;
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(target, original);
    const fs::path link = dir / "SAVE01.E2S";
    fs::create_symlink(fs::path("real") / "SAVE01.E2S", link);

    ASSERT_FALSE(SaveHere(link, LoadEdited(link)).error);

    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real") / "SAVE01.E2S");
    const Snapshot expected{{"SAVE01.E2S", EditedBytes(original)}};
    EXPECT_EQ(Take(dir / "real"), expected);
    EXPECT_EQ(Take(dir.path()).size(), 2U) << "a temporary file was left beside the link";
}

TEST(SaveIdentityTest, DirectoryNotWritableSavesInPlace) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    GiveToUnprivileged(path);
    if (!fixture::RunningAsRoot()) {
        fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    }
    const ino_t inode = InodeOf(path);

    const Outcome outcome = SaveUnprivileged(path, LoadEdited(path));
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    const Snapshot expected{{"SAVE01.E2S", EditedBytes(original)}};
    EXPECT_EQ(Take(dir.path()), expected);
    EXPECT_EQ(InodeOf(path), inode);
}

#endif

// Names in a directory other than the given ones.
std::vector<std::string> OthersIn(const fs::path& dir, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            others.push_back(name);
        }
    }
    return others;
}

TEST(SaveIdentityTest, SaveWithNothingChangedLeavesTheFileUntouched) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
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

TEST(SaveIdentityTest, SaveWithALongNameIsWritten) {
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

// A save killed while its temporary file exists leaves that file behind; the
// next save of the same name removes it, but never a file of a save still
// running, nor any name the editor did not make.
TEST(LeftoverTest, NextSaveRemovesWhatAKilledSaveLeft) {
#ifdef _WIN32
    GTEST_SKIP() << "a killed save needs a second process, and Windows cannot fork";
#else
    fixture::TempDir dir;
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    const std::vector<std::string> decoys = {".SAVE01.E2S", ".SAVE01.E2S.bak", "SAVE01.E2S.tmp",
                                             ".SAVE01.E2S.abcdef"};
    for (const std::string& name : decoys) {
        fixture::WriteBytes(dir / name, {1, 2, 3});
    }
    for (const char* name : {"SAVE01.E2S", "SAVE02.E2S"}) {
        fixture::WriteBytes(dir / name, original);
    }
    std::vector<std::string> known = decoys;
    known.insert(known.end(), {"SAVE01.E2S", "SAVE02.E2S"});
    // A save of each name dies just before it would have committed.
    for (const char* name : {"SAVE01.E2S", "SAVE02.E2S"}) {
        const core::Roster roster = LoadEdited(dir / name);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            core::SetBeforeCommitHook([] { ::_exit(9); });
            (void)core::SaveRoster(dir / name, roster);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the save was not stopped";
    }
    const std::vector<std::string> leftovers = OthersIn(dir.path(), known);
    ASSERT_EQ(leftovers.size(), 2U) << "each killed save leaves its temporary file";

    ASSERT_FALSE(SaveHere(dir / "SAVE01.E2S", LoadEdited(dir / "SAVE01.E2S")).error);

    EXPECT_EQ(fixture::ReadBytes(dir / "SAVE01.E2S"), EditedBytes(original));
    const std::vector<std::string> left = OthersIn(dir.path(), known);
    ASSERT_EQ(left.size(), 1U) << "the leftover of SAVE01.E2S is still there";
    EXPECT_NE(std::find(leftovers.begin(), leftovers.end(), left[0]), leftovers.end());
    for (const std::string& name : decoys) {
        EXPECT_EQ(fixture::ReadBytes(dir / name), (std::vector<std::uint8_t>{1, 2, 3})) << name;
    }
#endif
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
TEST(SaveChangedDuringTheSaveTest, WriteJustBeforeTheCommitIsKept) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    const core::Roster roster = LoadEdited(path);
    std::vector<std::uint8_t> theirs = original;
    const std::size_t at = fixture::RecordByte(5, 4);
    theirs.at(at) = static_cast<std::uint8_t>(theirs.at(at) + 1);

    const fixture::CommitHook hook([&] { WriteInto(path, at, theirs.at(at)); });
    const core::Status saved = core::SaveRoster(path, roster);

    ASSERT_FALSE(saved) << "the game's write was undone";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    EXPECT_EQ(saved.error().detail, "存档在读取之后已被其他程序改动,请重新读取!");
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", theirs}}));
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
        TempNameCase{"WindowsMade", &core::temp_name::Windows,
                     core::temp_name::Name(std::string(".SAVE01.E2S."), 0x0123456789abcdefULL,
                                           core::temp_name::Windows),
                     true},
        TempNameCase{"WindowsForm", &core::temp_name::Windows, ".SAVE01.E2S.fedcba9876543210",
                     true},
        TempNameCase{"WindowsShortTail", &core::temp_name::Windows, ".SAVE01.E2S.0123", false},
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

#ifndef _WIN32
// A save of the largest length needs more memory than the program may have:
// the load and the save fail as any other would, and the program goes on.
TEST(LengthLimitTest, NoMemoryForAHugeSaveIsAnOrdinaryFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's reserved memory cannot be limited";
#else
    fixture::TempDir dir;
    const fs::path huge = dir / "SAVE01.E2S";
    fixture::WriteBytes(huge, {0x42});
    fs::resize_file(huge, core::MaxFileLength);
    const fs::path small = dir / "SAVE02.E2S";
    fixture::WriteBytes(small, fixture::MakeSampleSave(8, 3));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto roster = core::LoadRoster(small);
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        if (!roster || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(1);
        }
        try {
            const auto loaded = core::LoadRoster(huge);
            if (loaded || loaded.error().detail.empty()) {
                ::_exit(2);
            }
            const core::Status saved = core::SaveRoster(huge, roster.value());
            ::_exit(saved || saved.error().detail.empty() ? 3 : 0);
        } catch (...) {
            ::_exit(4); // what would have ended the program
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the program ended on signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
#endif

#ifndef _WIN32
// Another program changes the directory while a save runs: the bytes written
// must come from the file they replace, and a file that took the save's name
// since it was read is never overwritten.
struct RaceCase {
    const char* name;
    // The save is made at dir/path; `change` runs while the save is under way.
    const char* path;
    void (*setup)(const fs::path& dir, const std::vector<std::uint8_t>& a,
                  const std::vector<std::uint8_t>& b);
    void (*change)(const fs::path& dir, const std::vector<std::uint8_t>& b);
    bool duringPatch; // else just before the commit
    // The file the save read, and the one it must leave alone.
    const char* read;
    const char* untouched;
    bool refused;
};

void Repoint(const fs::path& link, const fs::path& to) {
    const fs::path fresh = link.string() + ".new";
    fs::create_symlink(to, fresh);
    fs::rename(fresh, link);
}

void TwoSaves(const fs::path& d, const std::vector<std::uint8_t>& a,
              const std::vector<std::uint8_t>& b) {
    fs::create_directory(d / "a");
    fs::create_directory(d / "b");
    fixture::WriteBytes(d / "a" / "SAVE01.E2S", a);
    fixture::WriteBytes(d / "b" / "SAVE01.E2S", b);
}

class SaveRaceTest : public testing::TestWithParam<RaceCase> {};

TEST_P(SaveRaceTest, WritesOnlyTheFileItRead) {
    const RaceCase& c = GetParam();
    fixture::TempDir dir;
    const std::vector<std::uint8_t> a = fixture::MakeSampleSave(8, 3);
    const std::vector<std::uint8_t> b = fixture::MakeSampleSave(9, 5, 7);
    c.setup(dir.path(), a, b);
    const fs::path path = dir / c.path;
    const core::Roster roster = LoadEdited(path);

    const fixture::CommitHook hook([&] {
        if (!c.duringPatch) {
            c.change(dir.path(), b);
        }
    });
    const core::Status saved = core::RewriteFile(path, [&](std::vector<std::uint8_t>& bytes) {
        if (c.duringPatch) {
            c.change(dir.path(), b);
        }
        return core::Result<core::ByteRange>(core::WriteRoster(bytes, roster));
    });

    EXPECT_EQ(fixture::ReadBytes(dir / c.untouched), b) << "the other file was overwritten";
    if (c.refused) {
        ASSERT_FALSE(saved) << "the save was reported as done";
        EXPECT_EQ(saved.error().kind, core::ErrorKind::Replaced);
        EXPECT_FALSE(saved.error().detail.empty());
    } else {
        ASSERT_TRUE(saved) << saved.error().detail;
        EXPECT_EQ(fixture::ReadBytes(dir / c.read), EditedBytes(a));
    }
    for (const char* sub : {".", "a", "b"}) {
        if (fs::is_directory(dir / sub)) {
            EXPECT_EQ(OthersIn(dir / sub, {"SAVE01.E2S", "a", "b", "game"}),
                      std::vector<std::string>{})
                << "a temporary file was left in " << sub;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SaveRaceTest,
    testing::Values(RaceCase{"FinalLinkRepointed", "SAVE01.E2S",
                             [](const fs::path& d, const auto& a, const auto& b) {
                                 TwoSaves(d, a, b);
                                 fs::create_symlink("a/SAVE01.E2S", d / "SAVE01.E2S");
                             },
                             [](const fs::path& d, const auto&) {
                                 Repoint(d / "SAVE01.E2S", "b/SAVE01.E2S");
                             },
                             true, "a/SAVE01.E2S", "b/SAVE01.E2S", false},
                    RaceCase{"DirectoryLinkRepointed", "game/SAVE01.E2S",
                             [](const fs::path& d, const auto& a, const auto& b) {
                                 TwoSaves(d, a, b);
                                 fs::create_directory_symlink("a", d / "game");
                             },
                             [](const fs::path& d, const auto&) { Repoint(d / "game", "b"); }, true,
                             "a/SAVE01.E2S", "b/SAVE01.E2S", false},
                    RaceCase{"ReplacedWhileRead", "a/SAVE01.E2S", TwoSaves,
                             [](const fs::path& d, const auto&) {
                                 fs::rename(d / "b" / "SAVE01.E2S", d / "a" / "SAVE01.E2S");
                                 fs::copy_file(d / "a" / "SAVE01.E2S", d / "b" / "SAVE01.E2S");
                             },
                             true, "a/SAVE01.E2S", "a/SAVE01.E2S", true},
                    RaceCase{"ReplacedJustBeforeTheCommit", "a/SAVE01.E2S", TwoSaves,
                             [](const fs::path& d, const auto&) {
                                 fs::rename(d / "b" / "SAVE01.E2S", d / "a" / "SAVE01.E2S");
                                 fs::copy_file(d / "a" / "SAVE01.E2S", d / "b" / "SAVE01.E2S");
                             },
                             false, "a/SAVE01.E2S", "a/SAVE01.E2S", true},
                    RaceCase{"LinkPutInItsPlace", "a/SAVE01.E2S", TwoSaves,
                             [](const fs::path& d, const auto&) {
                                 Repoint(d / "a" / "SAVE01.E2S", "../b/SAVE01.E2S");
                             },
                             false, "a/SAVE01.E2S", "b/SAVE01.E2S", true}),
    [](const testing::TestParamInfo<RaceCase>& info) { return info.param.name; });

std::string AclText(const fs::path& path) {
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        return "no ACL: " + std::generic_category().message(errno);
    }
    char* text = ::acl_to_text(acl, nullptr);
    std::string out = text != nullptr ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return out;
}

std::string Attribute(const fs::path& path, const char* name) {
    char value[64] = {};
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value - 1);
    return size < 0 ? "missing" : std::string(value, static_cast<std::size_t>(size));
}

TEST(SaveIdentityTest, ReplaceKeepsTheAclAndExtendedAttributes) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    const acl_t acl = ::acl_from_text("u::rw-,g::r--,o::---,u:nobody:rw-,m::rw-");
    ASSERT_NE(acl, nullptr);
    const int set = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
    ::acl_free(acl);
    if (set != 0) {
        GTEST_SKIP() << "the file system takes no ACL: " << std::generic_category().message(errno);
    }
    if (::setxattr(path.c_str(), "user.e2s-note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "the file system takes no user attribute";
    }
    const std::string before = AclText(path);
    const ino_t inode = InodeOf(path);

    ASSERT_FALSE(SaveHere(path, LoadEdited(path)).error);

    EXPECT_NE(InodeOf(path), inode) << "the case is meant for the replacing save";
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(AclText(path), before);
    EXPECT_EQ(Attribute(path, "user.e2s-note"), "kept");
}

// The directory's default ACL would give the replacement entries the save
// never had: a save every account may read stays so.
TEST(SaveIdentityTest, ReplaceTakesNoDefaultAclOfTheDirectory) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const std::string before = AclText(path);
    const acl_t acl = ::acl_from_text("u::rwx,g::rwx,o::rwx,u:nobody:---,m::rwx");
    ASSERT_NE(acl, nullptr);
    const int set = ::acl_set_file(dir.path().c_str(), ACL_TYPE_DEFAULT, acl);
    ::acl_free(acl);
    if (set != 0) {
        GTEST_SKIP() << "the file system takes no ACL: " << std::generic_category().message(errno);
    }
    const ino_t inode = InodeOf(path);

    ASSERT_FALSE(SaveHere(path, LoadEdited(path)).error);

    EXPECT_NE(InodeOf(path), inode) << "the case is meant for the replacing save";
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(AclText(path), before);
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), "missing");
}

// In an append-only directory no file can be renamed or removed: the save is
// written in place and leaves no temporary file.
TEST(SaveIdentityTest, AppendOnlyDirectorySavesInPlace) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    const ino_t inode = InodeOf(path);
    if (!fixture::SetAppendOnly(dir.path(), true)) {
        GTEST_SKIP() << "the directory cannot be made append-only here";
    }

    const Outcome outcome = SaveHere(path, LoadEdited(path));
    const Snapshot after = Take(dir.path());
    ASSERT_TRUE(fixture::SetAppendOnly(dir.path(), false));

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    EXPECT_EQ(after, (Snapshot{{"SAVE01.E2S", EditedBytes(original)}}));
    EXPECT_EQ(InodeOf(path), inode);
}

// A directory made append-only while the save runs refuses both the rename
// and the removal of the temporary file: the records are written in place,
// and the success names the file left behind, which nothing else would show.
TEST(SaveIdentityTest, TemporaryFileThatCannotBeRemovedIsNamed) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    if (!fixture::SetAppendOnly(dir.path(), true) || !fixture::SetAppendOnly(dir.path(), false)) {
        GTEST_SKIP() << "the directory cannot be made append-only here";
    }
    const ino_t inode = InodeOf(path);
    const core::Roster roster = LoadEdited(path);

    const core::Status saved = [&] {
        const fixture::RenameHook hook([&] { fixture::SetAppendOnly(dir.path(), true); });
        return core::SaveRoster(path, roster);
    }();
    const std::vector<std::string> left = OthersIn(dir.path(), {"SAVE01.E2S"});
    ASSERT_TRUE(fixture::SetAppendOnly(dir.path(), false));

    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(InodeOf(path), inode) << "written in place";
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(saved.value().notice, "存档旁留下了一个无法删除的临时文件:" + left[0]);
    EXPECT_TRUE(left[0].starts_with(".SAVE01.E2S.")) << left[0];
}

// An attribute only a privileged user may set cannot go to a replacement made
// by anyone else: the records are written in place instead.
TEST(SaveIdentityTest, AttributeThatCannotBeCopiedSavesInPlace) {
    if (!fixture::RunningAsRoot()) {
        GTEST_SKIP() << "only root can set the attribute the case needs";
    }
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    if (::setxattr(path.c_str(), "security.e2s-note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "the file system takes no security attribute";
    }
    GiveToUnprivileged(dir.path());
    GiveToUnprivileged(path);
    const ino_t inode = InodeOf(path);

    const Outcome outcome = SaveUnprivileged(path, LoadEdited(path));
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(InodeOf(path), inode);
    EXPECT_EQ(Attribute(path, "security.e2s-note"), "kept");
}

// A directory the user may write and search but not list: the save must not
// report a failure after the file was replaced, so it writes in place.
TEST(SaveIdentityTest, DirectoryNotReadableSavesInPlace) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    GiveToUnprivileged(dir.path());
    GiveToUnprivileged(path);
    fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::owner_exec);
    const ino_t inode = InodeOf(path);

    const Outcome outcome = SaveUnprivileged(path, LoadEdited(path));
    fs::permissions(dir.path(), fs::perms::owner_all);
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    const Snapshot expected{{"SAVE01.E2S", EditedBytes(original)}};
    EXPECT_EQ(Take(dir.path()), expected);
    EXPECT_EQ(InodeOf(path), inode);
}

// Who owns the save after it is written, for the cases only root can set up.
struct OwnerCase {
    const char* name;
    uid_t fileOwner;
    uid_t dirOwner;
    bool unprivileged;
    bool inPlace;
};

class SaveOwnerTest : public testing::TestWithParam<OwnerCase> {};

TEST_P(SaveOwnerTest, KeepsTheOwner) {
    const OwnerCase& c = GetParam();
    if (!fixture::RunningAsRoot()) {
        GTEST_SKIP() << "only root can give a file another owner";
    }
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    ASSERT_EQ(::chown(dir.path().c_str(), c.dirOwner, c.dirOwner), 0);
    ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read |
                              fs::perms::others_write);
    const ino_t inode = InodeOf(path);

    const Outcome outcome = c.unprivileged ? SaveUnprivileged(path, LoadEdited(path))
                                           : SaveHere(path, LoadEdited(path));
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", EditedBytes(original)}}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.fileOwner);
    EXPECT_EQ(st.st_gid, c.fileOwner);
    EXPECT_EQ(st.st_ino == inode, c.inPlace);
}

INSTANTIATE_TEST_SUITE_P(Owners, SaveOwnerTest,
                         testing::Values(OwnerCase{"AnotherUsersFileReplacedByRoot",
                                                   fixture::UnprivilegedId, 0, false, false},
                                         OwnerCase{"RootsFileSavedByAnotherUser", 0,
                                                   fixture::UnprivilegedId, true, true}),
                         [](const testing::TestParamInfo<OwnerCase>& info) {
                             return info.param.name;
                         });

// Root may write any file; a save must still refuse one with no write
// permission at all, as the game and every other user would find it.
TEST(SaveAsRootTest, ReadOnlyFileIsRefused) {
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);

    const core::Status saved = core::SaveRoster(path, LoadEdited(path));

    ASSERT_FALSE(saved) << "the save was reported as done";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::AccessDenied);
    EXPECT_EQ(saved.error().detail, std::generic_category().message(EACCES));
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", original}}));
}

#endif

} // namespace
