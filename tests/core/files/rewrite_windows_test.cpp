// What only Windows does to a save: other programs holding the file open,
// and file attributes that a replacing save must carry over.
#include "core/files/rewrite.h"
#include "core/files/system.h"
#include "core/format/roster.h"
#include "tests/support/fault_seam.h"
#include "tests/support/save_fixture.h"

#include <atomic>
#include <cwchar>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

namespace {

namespace fs = std::filesystem;

using Listing = std::map<std::wstring, std::vector<std::uint8_t>>;

Listing Take(const fs::path& dir) {
    Listing listing;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        listing[entry.path().filename().wstring()] = fixture::ReadBytes(entry.path());
    }
    return listing;
}

// Another program's handle on the save, as a virus scanner or the game keeps it.
class Holder {
public:
    Holder(const fs::path& path, DWORD share)
        : h_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { release(); }
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (held()) {
            ::CloseHandle(h_);
            h_ = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE h_;
};

class WindowsSaveTest : public testing::Test {
protected:
    void SetUp() override {
        original_ = fixture::MakeSampleSave(6, 9);
        fixture::WriteBytes(path_, original_);
        auto loaded = core::LoadRoster(path_);
        ASSERT_TRUE(loaded) << loaded.error().detail;
        roster_ = loaded.value();
        roster_.Heroes[3].Exp = static_cast<std::uint8_t>(roster_.Heroes[3].Exp + 1);
        edited_ = original_;
        ++edited_[fixture::RecordByte(3, 10)];
    }

    fixture::TempDir dir_;
    const fs::path path_ = dir_ / "SAVE01.E2S";
    std::vector<std::uint8_t> original_;
    std::vector<std::uint8_t> edited_;
    core::Roster roster_;
};

TEST_F(WindowsSaveTest, WaitsOutABriefHoldByAnotherProgram) {
    Holder holder(path_, 0);
    ASSERT_TRUE(holder.held());
    std::thread release([&holder] {
        ::Sleep(200);
        holder.release();
    });
    const core::Status saved = core::SaveRoster(path_, roster_);
    release.join();

    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
}

// The lock every editor takes on a save before reading it, as other
// editors (and other versions of this one) must find it: named by the file's
// volume and index.
std::wstring LockName(const fs::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
    if (!known) {
        return {};
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\e2sedit-save-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                  info.nFileIndexHigh, info.nFileIndexLow);
    return name;
}

// An editor that ends while it holds a save's lock (killed, or crashed) lets
// go of it with its last handle. A save that met it busy before keeps none of
// its tries open, so that this editor's next save goes ahead.
TEST_F(WindowsSaveTest, SaveAfterAnEditorEndedHoldingTheLockGoesAhead) {
    const std::wstring name = LockName(path_);
    ASSERT_FALSE(name.empty());
    const HANDLE held = ::CreateSemaphoreW(nullptr, 1, 1, name.c_str());
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(::WaitForSingleObject(held, 0), WAIT_OBJECT_0);

    const core::Status refused = core::SaveRoster(path_, roster_);
    ASSERT_FALSE(refused) << "the save went ahead of the other editor's";
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Busy);
    // The other editor ends without letting go.
    ::CloseHandle(held);
    const core::Status saved = core::SaveRoster(path_, roster_);

    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
}

struct HoldCase {
    const char* name;
    DWORD share;
    bool saved;
};

class HeldThroughoutTest : public WindowsSaveTest, public testing::WithParamInterface<HoldCase> {};

// Held without sharing, the file cannot even be opened: the save gives up and
// leaves the file as it was. Shared for reading and writing but not deletion,
// it opens but cannot be replaced: the save writes it in place instead. Either
// way no temporary file stays.
TEST_P(HeldThroughoutTest, WritesInPlaceWhereItMayElseRefuses) {
    Holder holder(path_, GetParam().share);
    ASSERT_TRUE(holder.held());

    const core::Status saved = core::SaveRoster(path_, roster_);
    holder.release();

    if (GetParam().saved) {
        ASSERT_TRUE(saved) << saved.error().detail;
        EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
    } else {
        ASSERT_FALSE(saved) << "the save was reported as done";
        EXPECT_EQ(saved.error().kind, core::ErrorKind::Busy);
        EXPECT_FALSE(saved.error().detail.empty());
        EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", original_}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HeldThroughoutTest,
    testing::Values(HoldCase{"Exclusively", 0, false},
                    HoldCase{"WithoutDeleteSharing", FILE_SHARE_READ | FILE_SHARE_WRITE, true}),
    [](const testing::TestParamInfo<HoldCase>& info) { return info.param.name; });

// Sets the system layer's fault seam for its lifetime.
class SeamAt {
public:
    explicit SeamAt(core::sys::FaultHook hook) { core::sys::SetFaultHook(std::move(hook)); }
    SeamAt(const SeamAt&) = delete;
    SeamAt& operator=(const SeamAt&) = delete;
    ~SeamAt() { core::sys::SetFaultHook({}); }
};

// Held without sharing throughout, the save tries to open it BusyTries times
// and no more; a failure of another kind stops the tries at once.
TEST_F(WindowsSaveTest, TriesToOpenAHeldSaveBusyTriesTimes) {
    Holder holder(path_, 0);
    ASSERT_TRUE(holder.held());
    int opens = 0;
    const core::Status saved = [&] {
        // Past the tries, an open that fails otherwise ends a save that would not stop.
        const SeamAt seam([&opens](core::sys::Call call) {
            return call == core::sys::Call::Open && ++opens > core::sys::BusyTries
                       ? core::sys::Injected::AccessDenied
                       : core::sys::Injected::None;
        });
        return core::SaveRoster(path_, roster_);
    }();
    holder.release();

    ASSERT_FALSE(saved) << "the save was reported as done";
    EXPECT_STREQ(fixture::KindName(saved.error().kind), fixture::KindName(core::ErrorKind::Busy));
    EXPECT_EQ(opens, core::sys::BusyTries);
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", original_}}));
}

// Another program locks a range of the save a moment (LockFileEx), as a
// backup program or the game may while it reads it: reading or writing there
// fails for a while, and the save waits that out as it waits out a brief
// hold of the whole file, no longer.
struct LockedRangeCase {
    const char* name;
    // The transfer that meets the lock, and how many of its tries do.
    core::sys::Call call;
    int lockedTries;
    // The folder takes no new file: the records are written in place.
    bool inPlace;
    std::optional<core::ErrorKind> error;
};

class LockedRangeTest : public WindowsSaveTest,
                        public testing::WithParamInterface<LockedRangeCase> {};

TEST_P(LockedRangeTest, WaitsOutARangeLockedAMoment) {
    const LockedRangeCase& c = GetParam();
    int opens = 0;
    int locked = 0;
    const core::Status saved = [&] {
        const SeamAt seam([&](core::sys::Call call) {
            if (c.inPlace && call == core::sys::Call::Open && ++opens > 1) {
                return core::sys::Injected::AccessDenied;
            }
            if (call == c.call && locked < c.lockedTries) {
                ++locked;
                return core::sys::Injected::Locked;
            }
            return core::sys::Injected::None;
        });
        return core::SaveRoster(path_, roster_);
    }();

    EXPECT_EQ(locked, std::min(c.lockedTries, core::sys::BusyTries));
    if (c.error) {
        ASSERT_FALSE(saved) << "the save was reported as done";
        EXPECT_STREQ(fixture::KindName(saved.error().kind), fixture::KindName(*c.error));
        EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", original_}}));
        return;
    }
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, LockedRangeTest,
    testing::Values(LockedRangeCase{"ReadOfTheSave", core::sys::Call::Read,
                                    core::sys::BusyTries - 1, false, std::nullopt},
                    LockedRangeCase{"WriteInPlace", core::sys::Call::Write,
                                    core::sys::BusyTries - 1, true, std::nullopt},
                    LockedRangeCase{"LockedThroughout", core::sys::Call::Read,
                                    2 * core::sys::BusyTries, false, core::ErrorKind::Busy}),
    [](const testing::TestParamInfo<LockedRangeCase>& info) { return info.param.name; });

// The file's volume and index: the same for a file written in place, new
// for its replacement.
std::optional<std::uint64_t> FileIndex(const fs::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
    if (!known) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// A folder that lets the save be changed but no file be made in it (the
// player's rights on a shared game folder): every open after the save's own,
// the temporary file's, is refused, and the records are written in place.
TEST_F(WindowsSaveTest, FolderThatTakesNoNewFileIsWrittenInPlace) {
    const std::optional<std::uint64_t> index = FileIndex(path_);
    ASSERT_TRUE(index);
    int opens = 0;
    const core::Status saved = [&] {
        const SeamAt seam([&opens](core::sys::Call call) {
            return call == core::sys::Call::Open && ++opens > 1 ? core::sys::Injected::AccessDenied
                                                                : core::sys::Injected::None;
        });
        return core::SaveRoster(path_, roster_);
    }();

    ASSERT_GT(opens, 1) << "no temporary file was tried";
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
    EXPECT_EQ(FileIndex(path_), index) << "written in place";
}

// The game opens its save at the last moment before the editor's commit, as
// fopen("r+b") would (no delete sharing), writes into it and keeps it open a
// moment: the commit waits while it is held, and at the next try finds the
// game's write, which it keeps.
TEST_F(WindowsSaveTest, GameWriteWhileTheRenameWaitsIsKept) {
    std::vector<std::uint8_t> gameSaved = original_;
    const std::size_t at = fixture::RecordByte(1, 4);
    gameSaved[at] = static_cast<std::uint8_t>(gameSaved[at] ^ 0x5A);
    HANDLE game = INVALID_HANDLE_VALUE;
    int tries = 0;
    core::Status saved = core::Done{};
    {
        const fixture::RenameHook hook([&] {
            if (++tries == 1) {
                game = ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
                OVERLAPPED position{};
                position.Offset = static_cast<DWORD>(at);
                DWORD put = 0;
                EXPECT_NE(::WriteFile(game, &gameSaved[at], 1, &put, &position), 0);
            } else if (game != INVALID_HANDLE_VALUE) {
                ::CloseHandle(game);
                game = INVALID_HANDLE_VALUE;
            }
        });
        saved = core::SaveRoster(path_, roster_);
    }
    if (game != INVALID_HANDLE_VALUE) {
        ::CloseHandle(game);
    }
    EXPECT_GE(tries, 2) << "the commit did not wait for the game's hold";

    ASSERT_FALSE(saved) << "the save undid the game's write";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", gameSaved}}));
}

// The game opens its save about every millisecond as its C runtime's
// fopen("r+b") does, each time finding its last save in the file, and saves
// anew every tenth time, while the editor saves a hundred times: no open is
// refused but during a commit itself (from the last moment before the rename
// until the save returns), and no save of the game is undone.
TEST_F(WindowsSaveTest, GamesSavesAreRefusedOnlyAtTheCommitAndNeverUndone) {
    constexpr int Saves = 100;
    const std::size_t at = fixture::RecordByte(5, 4);
    std::atomic<bool> committing{false};
    std::atomic<bool> stop{false};
    std::atomic<int> opens{0};
    std::atomic<int> refusedOutside{0};
    std::atomic<int> refusedAtCommit{0};
    std::atomic<int> undone{0};
    std::thread game([&] {
        std::uint8_t last = original_[at];
        while (!stop) {
            const bool before = committing;
            const HANDLE file = ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            const bool after = committing;
            ++opens;
            if (file == INVALID_HANDLE_VALUE) {
                ++(before || after ? refusedAtCommit : refusedOutside);
                ::Sleep(1);
                continue;
            }
            OVERLAPPED position{};
            position.Offset = static_cast<DWORD>(at);
            std::uint8_t found = 0;
            DWORD moved = 0;
            if (::ReadFile(file, &found, 1, &moved, &position) != 0 && moved == 1 &&
                found != last) {
                ++undone;
                last = found;
            }
            const auto next = static_cast<std::uint8_t>(last + 1);
            position = OVERLAPPED{};
            position.Offset = static_cast<DWORD>(at);
            if (opens % 10 == 0 && ::WriteFile(file, &next, 1, &moved, &position) != 0 &&
                moved == 1) {
                last = next;
            }
            ::CloseHandle(file);
            ::Sleep(1);
        }
    });
    int saved = 0;
    {
        const fixture::RenameHook hook([&] { committing = true; });
        for (int i = 0; i < Saves; ++i) {
            auto loaded = core::LoadRoster(path_);
            if (!loaded) {
                continue;
            }
            core::Roster roster = loaded.value();
            roster.Heroes[3].Exp = static_cast<std::uint8_t>(roster.Heroes[3].Exp + 1);
            saved += core::SaveRoster(path_, roster, core::SaveTarget::LoadedSave) ? 1 : 0;
            committing = false;
        }
    }
    stop = true;
    game.join();

    std::cout << "game's opens: " << opens << ", refused outside a commit: " << refusedOutside
              << ", at a commit: " << refusedAtCommit << "; game's saves undone: " << undone
              << "; editor's saves done: " << saved << " of " << Saves << '\n';
    EXPECT_EQ(refusedOutside, 0) << "the game's save was refused while the editor saved";
    EXPECT_EQ(undone, 0) << "the editor's save undid the game's";
}

// The game tries to write its save in place at each rename of the commit,
// the moment a system that cannot rename over a held file (Wine) leaves it:
// either it is refused (the save is held through the rename) and the save
// goes through, or its write is found in the file the rename displaced, which
// takes the save's name again.
TEST_F(WindowsSaveTest, GameWriteAtTheRenameIsNeverUndone) {
    std::vector<std::uint8_t> theirs = original_;
    const std::size_t at = fixture::RecordByte(1, 4);
    theirs[at] = static_cast<std::uint8_t>(theirs[at] ^ 0x5A);
    bool wrote = false;
    core::Status saved = core::Done{};
    {
        const fixture::FaultSeam seam([&](core::sys::Call call) {
            if (call != core::sys::Call::Rename || wrote) {
                return core::sys::Injected::None;
            }
            const HANDLE game = ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (game != INVALID_HANDLE_VALUE) {
                OVERLAPPED position{};
                position.Offset = static_cast<DWORD>(at);
                DWORD put = 0;
                wrote = ::WriteFile(game, &theirs[at], 1, &put, &position) != 0 && put == 1;
                ::CloseHandle(game);
            }
            return core::sys::Injected::None;
        });
        saved = core::SaveRoster(path_, roster_);
    }

    if (wrote) {
        ASSERT_FALSE(saved) << "the game's write at the rename was undone";
        EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed);
        EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", theirs}}));
    } else {
        ASSERT_TRUE(saved) << saved.error().detail;
        EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
    }
}

TEST_F(WindowsSaveTest, LoadsAFileAnotherProgramHasOpenForWriting) {
    const HANDLE writer =
        ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    auto loaded = core::LoadRoster(path_);
    ::CloseHandle(writer);

    ASSERT_TRUE(loaded) << loaded.error().detail;
    EXPECT_EQ(loaded.value().Heroes[3], fixture::SampleHero(3));
}

FILETIME CreationTime(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_NE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data), 0);
    return data.ftCreationTime;
}

bool operator==(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

TEST_F(WindowsSaveTest, ReplaceKeepsTheAttributes) {
    const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_NE(::SetFileAttributesW(path_.c_str(), attributes), 0);

    const core::Status saved = core::SaveRoster(path_, roster_);
    ASSERT_TRUE(saved) << saved.error().detail;

    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
    EXPECT_EQ(::GetFileAttributesW(path_.c_str()), attributes);
}

TEST_F(WindowsSaveTest, ReplaceKeepsTheCreationTime) {
    // 1 March 1996, 08:00 UTC: plainly not the moment of the save.
    const ULONGLONG created = 124'701'408'000'000'000ULL;
    const FILETIME stamp{static_cast<DWORD>(created & 0xFFFFFFFFu),
                         static_cast<DWORD>(created >> 32)};
    const HANDLE h = ::CreateFileW(path_.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const BOOL set = ::SetFileTime(h, &stamp, nullptr, nullptr);
    ::CloseHandle(h);
    ASSERT_NE(set, 0);
    if (!(CreationTime(path_) == stamp)) {
        GTEST_SKIP() << "this file system keeps no creation time that can be set (Wine on Linux)";
    }

    const core::Status saved = core::SaveRoster(path_, roster_);
    ASSERT_TRUE(saved) << saved.error().detail;

    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
    EXPECT_TRUE(CreationTime(path_) == stamp);
}

// Another program renames its own file over the save after the save has let
// go of it and before its replacement moves in: that file is never overwritten.
TEST_F(WindowsSaveTest, FileReplacedJustBeforeTheMoveIsKept) {
    const std::vector<std::uint8_t> theirs = fixture::MakeSampleSave(7, 2);
    const fs::path staged = dir_ / "GAME.TMP";
    fixture::WriteBytes(staged, theirs);
    const core::Status saved = [&] {
        const fixture::CommitHook hook(
            [&] { ::MoveFileExW(staged.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING); });
        return core::SaveRoster(path_, roster_);
    }();

    ASSERT_FALSE(saved) << "the other program's file was overwritten";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Replaced);
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", theirs}}));
}

// Another editor's save of the same file, at the last moment before this
// save's rename, is kept out until this save is done. An editor the lock
// cannot reach (another user's session) removes the leftovers it finds: the
// temporary file of a running save is never one of them.
TEST_F(WindowsSaveTest, OtherSavesCleanUpJustBeforeTheRenameKeepsTheTemporaryFile) {
    std::optional<core::Status> other;
    std::vector<std::wstring> removed;
    const core::Status saved = [&] {
        const fixture::RenameHook hook([&] {
            // A save that changes nothing does only the clean-up.
            other = core::RewriteFile(path_, [](std::vector<std::uint8_t>&) {
                return core::Result<core::ByteRange>(core::ByteRange{});
            });
            for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
                if (entry.path().filename().wstring().rfind(L".SAVE01.E2S.", 0) == 0 &&
                    ::DeleteFileW(entry.path().c_str()) != 0) {
                    removed.push_back(entry.path().filename().wstring());
                }
            }
        });
        return core::SaveRoster(path_, roster_);
    }();

    ASSERT_TRUE(other.has_value()) << "the rename was never reached";
    ASSERT_FALSE(*other) << "another editor's save ran during this save's commit";
    EXPECT_EQ(other->error().kind, core::ErrorKind::Busy);
    EXPECT_EQ(removed, std::vector<std::wstring>{}) << "the running save's file was removed";
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
}

// The DACL of a file, as text; empty when it cannot be read.
std::wstring DaclText(const fs::path& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
        return {};
    }
    wchar_t* text = nullptr;
    std::wstring out;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) != 0) {
        out = text;
        ::LocalFree(text);
    }
    ::LocalFree(sd);
    return out;
}

// A save whose permissions the player set by hand keeps them: the replacement
// gets the original's DACL, not the directory's inherited one. (Under Wine,
// where permissions are Unix modes that no descriptor set keeps, such a save
// is written in place: tests/windows/save_mode.sh.)
TEST_F(WindowsSaveTest, ReplaceKeepsThePermissions) {
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                  L"D:P(A;;FA;;;WD)(A;;FR;;;BU)", SDDL_REVISION_1, &wanted, nullptr),
              0);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_NE(::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted), 0);
    const DWORD set =
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path_.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(wanted);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring before = DaclText(path_);
    ASSERT_FALSE(before.empty());

    const core::Status saved = core::SaveRoster(path_, roster_);
    ASSERT_TRUE(saved) << saved.error().detail;

    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
    EXPECT_EQ(DaclText(path_), before);
}

// A save deep in the directory tree, its path well past the old 260-character
// limit, loads and saves like any other.
TEST(WindowsLongPathTest, SaveBeyond260Characters) {
    fixture::TempDir temp;
    std::wstring dir = fs::absolute(temp.path()).make_preferred().wstring();
    for (int level = 0; level < 8; ++level) {
        dir += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + level));
        ASSERT_NE(::CreateDirectoryW((L"\\\\?\\" + dir).c_str(), nullptr), 0) << level;
    }
    const std::wstring file = dir + L"\\SAVE01.E2S";
    ASSERT_GT(file.size(), 300U);
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(6, 9);
    const HANDLE out = ::CreateFileW((L"\\\\?\\" + file).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    const BOOL wrote =
        ::WriteFile(out, original.data(), static_cast<DWORD>(original.size()), &put, nullptr);
    ::CloseHandle(out);
    ASSERT_TRUE(wrote != 0 && put == original.size());

    auto loaded = core::LoadRoster(fs::path(file));
    ASSERT_TRUE(loaded) << loaded.error().detail;
    core::Roster roster = loaded.value();
    roster.Heroes[3].Exp = static_cast<std::uint8_t>(roster.Heroes[3].Exp + 1);
    const core::Status saved = core::SaveRoster(fs::path(file), roster);
    ASSERT_TRUE(saved) << saved.error().detail;

    auto reloaded = core::LoadRoster(fs::path(file));
    ASSERT_TRUE(reloaded) << reloaded.error().detail;
    EXPECT_EQ(reloaded.value().Heroes, roster.Heroes);
    // The tree is removed through the long form too.
    std::error_code ec;
    fs::remove_all(fs::path(L"\\\\?\\" + fs::absolute(temp.path()).make_preferred().wstring()), ec);
}

// A killed save leaves its temporary file; the next save of that name removes
// it, unless a running save still holds it open.
TEST_F(WindowsSaveTest, NextSaveRemovesALeftoverButNotOneHeldOpen) {
    // The name a save gives its temporary file, seen while it runs.
    std::wstring tempName;
    const core::Status first = [&] {
        const fixture::CommitHook hook([&] {
            for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
                if (entry.path().filename() != L"SAVE01.E2S") {
                    tempName = entry.path().filename().wstring();
                }
            }
        });
        return core::SaveRoster(path_, roster_);
    }();
    ASSERT_TRUE(first) << first.error().detail;
    ASSERT_FALSE(tempName.empty());
    ASSERT_EQ(tempName.size(), std::wstring(L".SAVE01.E2S.").size() + 16);

    // A leftover of that save, and the file of another save still running.
    const std::wstring prefix = tempName.substr(0, tempName.size() - 16);
    const fs::path leftover = dir_.path() / (prefix + L"0123456789abcdef");
    const fs::path running = dir_.path() / (prefix + L"fedcba9876543210");
    const fs::path unrelated = dir_.path() / (prefix + L"0123");
    for (const fs::path& p : {leftover, running, unrelated}) {
        fixture::WriteBytes(p, {1, 2, 3});
    }
    Holder holder(running, 0);
    ASSERT_TRUE(holder.held());
    roster_.Heroes[2].Exp = static_cast<std::uint8_t>(roster_.Heroes[2].Exp + 1);
    ++edited_[fixture::RecordByte(2, 10)];

    const core::Status second = core::SaveRoster(path_, roster_);
    holder.release();

    ASSERT_TRUE(second) << second.error().detail;
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_},
                                          {running.filename().wstring(), {1, 2, 3}},
                                          {unrelated.filename().wstring(), {1, 2, 3}}}));
}

} // namespace
