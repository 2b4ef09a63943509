#pragma once

// Synthetic save files for the tests, the benchmarks and the demo directory.
// The encoding here is written out by hand, independently of core's own
// layout table, so that tests compare core against a second reading of the
// format.
#include "core/files/result.h"
#include "core/format/record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// Bytes in front of record 0 (positions 1 to 6739), filled with a pattern so
// that any stray write there shows.
inline constexpr std::size_t HeaderBytes = 6739;
inline constexpr std::size_t RecordBytes = 26;

// Where byte `offset` of record `record` stands in the file.
constexpr std::size_t RecordByte(std::size_t record, std::size_t offset) {
    return HeaderBytes + RecordBytes * record + offset;
}

// The longest file whose record count is negative: it cannot be loaded.
inline constexpr std::size_t TooShortLength = RecordByte(0, 0) + 1 - RecordBytes;

// Record `record`'s position as HeroRec::Pos holds it: its first byte,
// counted from 1.
constexpr std::int32_t PosOf(std::size_t record) {
    return static_cast<std::int32_t>(RecordByte(record, 0) + 1);
}

std::uint8_t HeaderByte(std::size_t offset);

// The bytes of one record as the game stores them.
std::array<std::uint8_t, RecordBytes> EncodeRecord(const core::HeroRec& rec);

// A general with every field set, distinct per index, sides cycling over `sides`.
core::HeroRec SampleHero(std::int32_t index, int sides = 3);

// A save holding `heroes` in order over the filler header, then `trailing`
// bytes of its own pattern (a partial record or the game's own tail data).
std::vector<std::uint8_t> MakeSave(const std::vector<core::HeroRec>& heroes,
                                   std::size_t trailing = 0);

// A save of `count` SampleHero records and `trailing` bytes behind them.
std::vector<std::uint8_t> MakeSampleSave(std::int32_t count, std::size_t trailing = 0,
                                         int sides = 3);

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

// A path as UTF-8 text, for a test's messages, whatever the system's own form.
std::string Shown(const std::filesystem::path& path);

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Saves for random sessions of the editor: several generals on sides of one,
// two and three digits, stored values the window cannot show or type as they
// are (stamina 5000, -1, 32767; troop types past the table; item codes 225
// and 226 to 254), game data behind the records.
std::vector<std::uint8_t> MixedSave();
// Sides of one digit only, and the own side shared by most generals.
std::vector<std::uint8_t> OwnSideSave();
// The leader and one more record that ends at the file's last byte, which
// the count leaves out: HeroCount 1.
std::vector<std::uint8_t> LeaderOnlySave();
// Part of the leader's record only: HeroCount 0, so the leader is shown but
// never written.
std::vector<std::uint8_t> PartLeaderSave();
// Shorter than a record count of 0: it cannot be loaded.
std::vector<std::uint8_t> TooShortSave();

// The name of an error kind, for a test's or tool's report.
const char* KindName(core::ErrorKind kind);

// Sets the save's before-commit or before-rename seam (core/files/rewrite.h) for
// the guard's lifetime: a failed assertion leaves it set for no other test.
class CommitHook {
public:
    explicit CommitHook(std::function<void()> hook);
    CommitHook(const CommitHook&) = delete;
    CommitHook& operator=(const CommitHook&) = delete;
    ~CommitHook();
};

class RenameHook {
public:
    explicit RenameHook(std::function<void()> hook);
    RenameHook(const RenameHook&) = delete;
    RenameHook& operator=(const RenameHook&) = delete;
    ~RenameHook();
};

// The bytes of the backups of the save `saveName` of `saveDir`, from both
// their folders, newest first.
std::vector<std::vector<std::uint8_t>> BackupBytes(const std::filesystem::path& saveDir,
                                                   const std::filesystem::path& saveName);

// Root ignores permission bits: the cases about them run their step in a
// child process as an unprivileged user, nobody (65534) when the tests run
// as root, else the user itself.
bool RunningAsRoot();
// That user's number, and its group's, where the tests run as root.
inline constexpr unsigned UnprivilegedId = 65534;
// Switches this (child) process to that user; false when the system refuses.
bool BecomeUnprivileged();
// Hands `path` to that user, so that the unprivileged step may write it;
// false when it cannot be handed over.
bool GiveToUnprivileged(const std::filesystem::path& path);
// Limits this (child) process's file writes to `bytes`, as a full disk would
// stop them; false when the system refuses.
bool LimitFileSizes(std::uint64_t bytes);

// Sets or clears a directory's append-only flag (chattr +a): no entry of it
// can then be renamed or removed. False where the system, the file system
// or the user cannot.
bool SetAppendOnly(const std::filesystem::path& dir, bool on);

// Points the user's data folder (%LOCALAPPDATA% on Windows, $XDG_DATA_HOME
// elsewhere) at a directory of the test for its lifetime.
class UserDataAt {
public:
    explicit UserDataAt(const std::filesystem::path& dir);
    UserDataAt(const UserDataAt&) = delete;
    UserDataAt& operator=(const UserDataAt&) = delete;
    ~UserDataAt();

private:
#ifdef _WIN32
    std::optional<std::wstring> old_;
#else
    std::optional<std::string> old_;
#endif
};

} // namespace fixture
