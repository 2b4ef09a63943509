// What only Windows does to a save: other programs holding the file open,
// and file attributes that a replacing save must carry over.
#include "roster.h"
#include "save_fixture.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

namespace fs = std::filesystem;

using Listing = std::map<std::wstring, std::vector<std::uint8_t>>;

// Every entry in the directory is read, not just the save, so comparing a listing with a single
// expected entry also fails when a temporary file was left behind.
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
    // A constructor cannot return failure, so a refused open only shows in held(), which the tests
    // assert before relying on the hold. A share of 0 lets nobody else open the file;
    // OPEN_EXISTING means the save must be there already.
    Holder(const fs::path& path, DWORD share)
        : h_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    // Two copies would own one handle and close it twice.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { release(); }
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (held()) {
            ::CloseHandle(h_);
            // Resetting the handle makes a second call harmless: the destructor runs release()
            // again after a test has released early.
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
        // The expected bytes are built by hand rather than by the code under test. Records are 26
        // bytes, so record 3 starts 78 bytes behind the header, and its Exp is 10 bytes further.
        // Both increments wrap from 255 to 0, so they agree for any sample value.
        ++edited_[fixture::HeaderBytes + 26 * 3 + 10];
    }

    // Must stay declared before path_, whose initializer uses it.
    fixture::TempDir dir_;
    const fs::path path_ = dir_ / "SAVE01.E2S";
    std::vector<std::uint8_t> original_;
    std::vector<std::uint8_t> edited_;
    core::Roster roster_;
};

TEST_F(WindowsSaveTest, WaitsOutABriefHoldByAnotherProgram) {
    // With nothing shared, the save can only succeed by trying again once the thread has let go,
    // about 200 ms later.
    Holder holder(path_, 0);
    ASSERT_TRUE(holder.held());
    std::thread release([&holder] {
        ::Sleep(200);
        holder.release();
    });
    const core::Status saved = core::SaveRoster(path_, roster_);
    // Joined before any assertion: a fatal one returns from the test, and destroying a thread that
    // is still joinable ends the process. The thread also refers to holder, which must outlive it.
    release.join();

    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
}

struct HoldCase {
    const char* name;
    DWORD share;
};

// The fixture is a testing::Test already, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class HeldThroughoutTest : public WindowsSaveTest, public testing::WithParamInterface<HoldCase> {};

// Held without sharing, the file cannot even be opened; shared for reading
// and writing but not deletion, it opens but cannot be replaced. Either way
// the save gives up, leaves the file as it was and removes its temporary file.
TEST_P(HeldThroughoutTest, RefusesAndLeavesTheDirectoryAsItWas) {
    Holder holder(path_, GetParam().share);
    ASSERT_TRUE(holder.held());

    const core::Status saved = core::SaveRoster(path_, roster_);
    // Released before the listing is taken, since under the exclusive hold Take could not open the
    // save either.
    holder.release();

    ASSERT_FALSE(saved) << "the save was reported as done";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::AccessDenied);
    EXPECT_FALSE(saved.error().detail.empty());
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", original_}}));
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HeldThroughoutTest,
    testing::Values(HoldCase{"Exclusively", 0},
                    HoldCase{"WithoutDeleteSharing", FILE_SHARE_READ | FILE_SHARE_WRITE}),
    [](const testing::TestParamInfo<HoldCase>& info) { return info.param.name; });

TEST_F(WindowsSaveTest, LoadsAFileAnotherProgramHasOpenForWriting) {
    const HANDLE writer =
        ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // Windows checks a new open against the access already granted, so the load succeeds only if
    // its own open shares writing with this writer. The handle is closed before the assertions,
    // which may leave the test early.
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

// FILETIME has no comparison of its own.
bool operator==(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

TEST_F(WindowsSaveTest, ReplaceKeepsTheAttributes) {
    // The final comparison covers the whole attribute word, so Archive is set beforehand: writing
    // a file can turn it on by itself.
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
    // A FILETIME counts 100 ns steps from 1 January 1601 UTC, split into two 32-bit halves. The
    // date lies 144,330 days and 8 hours after that, or 12,470,140,800 seconds, times 10,000,000.
    const FILETIME stamp{static_cast<DWORD>(created & 0xFFFFFFFFu),
                         static_cast<DWORD>(created >> 32)};
    const HANDLE h = ::CreateFileW(path_.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The null pointers leave the access and write times alone. The result is kept so that the
    // handle is closed before it is asserted.
    const BOOL set = ::SetFileTime(h, &stamp, nullptr, nullptr);
    ::CloseHandle(h);
    ASSERT_NE(set, 0);
    // A successful call does not prove that the time was stored, so it is read back first.
    if (!(CreationTime(path_) == stamp)) {
        GTEST_SKIP() << "this file system keeps no creation time that can be set (Wine on Linux)";
    }

    const core::Status saved = core::SaveRoster(path_, roster_);
    ASSERT_TRUE(saved) << saved.error().detail;

    // The edited bytes show that a save really took place; an untouched file would keep its
    // creation time too.
    EXPECT_EQ(Take(dir_.path()), (Listing{{L"SAVE01.E2S", edited_}}));
    EXPECT_TRUE(CreationTime(path_) == stamp);
}

} // namespace
