// Saves that fail, and saves through links: the original must survive a
// failure byte for byte, no temporary file may stay behind, and a file's
// other names must see the new bytes.
#include "roster.h"
#include "save_fixture.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Root ignores permission bits, so cases about them run as nobody.
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
constexpr int CannotDropPrivileges = 77;
constexpr int CannotReachTheSave = 78;
constexpr int SavedExitCode = 0;
constexpr int ErrorExitBase = 10;

bool RunningAsRoot() {
    return ::geteuid() == 0;
}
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
        if (RunningAsRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0)) {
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
    return SaveInChild(path, roster, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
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
void GiveToUnprivileged([[maybe_unused]] const fs::path& path) {
#ifndef _WIN32
    if (RunningAsRoot()) {
        ASSERT_EQ(::chown(path.c_str(), Nobody, NoGroup), 0) << path;
    }
#endif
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
    std::uint8_t& atk = bytes.at(fixture::HeaderBytes + 26 + 1);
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
    if (!RunningAsRoot()) {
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

} // namespace
