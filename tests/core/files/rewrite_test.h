#pragma once

// What the tests of a failing or racing save share: saves in a child process
// (Linux), snapshots of a directory, the sample edit, and a saved file to
// start from.
#include "core/files/rewrite.h"
#include "core/files/temp_name.h"
#include "core/format/roster.h"
#include "tests/support/fault_seam.h"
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

namespace safety {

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

inline Outcome SaveInChild(const fs::path& path, const core::Roster& roster,
                           const ChildSetup& setup) {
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
inline Outcome SaveUnprivileged(const fs::path& path, const core::Roster& roster) {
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
inline Outcome SaveOnFullDisk(const fs::path& path, const core::Roster& roster) {
    return SaveInChild(path, roster, [] { return fixture::LimitFileSizes(4096); });
}
#endif

inline Outcome SaveHere(const fs::path& path, const core::Roster& roster) {
    const core::Status saved = core::SaveRoster(path, roster);
    if (saved) {
        return {};
    }
    EXPECT_TRUE(!saved.error().detail.empty() || saved.error().reason != core::Reason::None)
        << "the error carries the system's description, or core's own reason";
    return {saved.error().kind, {}};
}

#ifdef _WIN32
// Windows refuses to write a read-only file to every user alike.
inline Outcome SaveUnprivileged(const fs::path& path, const core::Roster& roster) {
    return SaveHere(path, roster);
}

// Windows has no per-process limit on file size: every write fails as on a
// full disk.
inline Outcome SaveOnFullDisk(const fs::path& path, const core::Roster& roster) {
    const fixture::FaultSeam full(
        fixture::FailEvery(core::sys::Call::Write, core::sys::Injected::NoSpace));
    return SaveHere(path, roster);
}
#endif

// Hands a path to the user the unprivileged cases run as.
inline void GiveToUnprivileged(const fs::path& path) {
    ASSERT_TRUE(fixture::GiveToUnprivileged(path)) << path;
}

// Every name in a directory, with the bytes of those that are regular files.
using Snapshot = std::map<std::string, std::optional<std::vector<std::uint8_t>>>;

inline Snapshot Take(const fs::path& dir) {
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        snapshot[entry.path().filename().string()] =
            entry.is_regular_file() ? std::optional(fixture::ReadBytes(entry.path()))
                                    : std::nullopt;
    }
    return snapshot;
}

inline core::Roster LoadEdited(const fs::path& path) {
    auto loaded = core::LoadRoster(path);
    EXPECT_TRUE(loaded) << loaded.error().detail;
    core::Roster roster = std::move(loaded.value());
    roster.Heroes.at(1).Atk = static_cast<std::uint8_t>(~roster.Heroes.at(1).Atk);
    return roster;
}

// The bytes of the sample save after LoadEdited's change.
inline std::vector<std::uint8_t> EditedBytes(std::vector<std::uint8_t> bytes) {
    std::uint8_t& atk = bytes.at(fixture::RecordByte(1, 1));
    atk = static_cast<std::uint8_t>(~atk);
    return bytes;
}

#ifndef _WIN32
inline ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}
#endif

// Names in a directory other than the given ones.
inline std::vector<std::string> OthersIn(const fs::path& dir,
                                         const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            others.push_back(name);
        }
    }
    return others;
}

// A test's own directory holding the sample save, SAVE01.E2S.
class SavedFileTest : public testing::Test {
protected:
    void SetUp() override { fixture::WriteBytes(path, original); }

    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
};

// The suites whose cases start from that save.
class SaveIdentityTest : public SavedFileTest {};
class SaveInPlaceTest : public SavedFileTest {};
class SaveChangedDuringTheSaveTest : public SavedFileTest {};
class SaveAsRootTest : public SavedFileTest {};

} // namespace safety
