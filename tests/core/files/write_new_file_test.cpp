// A save written as a new file, as the twin's copy and the backups are: never
// over another file, and nothing of it left when it fails.
#include "core/files/new_file.h"
#include "core/files/rewrite.h"
#include "core/files/temp_name.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sys = core::sys;

struct NewFileCase {
    const char* name;
    // The new file's name, and the folder it goes in below the test's own.
    std::string file;
    const char* folder;
    // What stands at that name before the write.
    std::optional<std::vector<std::uint8_t>> there;
    std::optional<core::ErrorKind> refused;
};

class NewFileTest : public testing::TestWithParam<NewFileCase> {};

TEST_P(NewFileTest, WritesANewFileOrNothing) {
    const NewFileCase& c = GetParam();
    const fixture::TempDir dir;
    const fs::path folder = dir / c.folder;
    const std::vector<std::uint8_t> bytes = fixture::MakeSampleSave(5, 3);
    if (c.there) {
        fs::create_directories(folder);
        fixture::WriteBytes(folder / c.file, *c.there);
    }

    const core::Status written = core::WriteNewFile(folder, c.file, bytes);

    if (c.refused) {
        ASSERT_FALSE(written) << "the write was reported as done";
        EXPECT_EQ(written.error().kind, *c.refused);
    } else {
        ASSERT_TRUE(written) << written.error().detail;
    }
    EXPECT_EQ(fixture::ReadBytes(folder / c.file), c.there.value_or(bytes));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{c.file}) << "a temporary file was left";
}

// The longest save name a folder takes (255 units on both systems) but for
// a few: its temporary file's name must fit too.
const std::string LongName = std::string(246, 'S') + ".E2S";

INSTANTIATE_TEST_SUITE_P(
    Names, NewFileTest,
    testing::Values(NewFileCase{"InAFolderStillToMake", "SAVE1.E2S", "twin/game", std::nullopt,
                                std::nullopt},
                    NewFileCase{"WithALongName", LongName, "twin", std::nullopt, std::nullopt},
                    NewFileCase{"WhereTheNameIsTaken", "SAVE1.E2S", "twin",
                                std::vector<std::uint8_t>{1, 2, 3}, core::ErrorKind::Replaced}),
    [](const testing::TestParamInfo<NewFileCase>& info) { return info.param.name; });

// The names of a folder's entries, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

fs::path Numbered(int sequence) {
    return "SAVE1-" + std::to_string(sequence) + ".bak";
}

struct FreeNameCase {
    const char* name;
    // The sequences whose names are taken before the write.
    std::vector<int> taken;
    int first;
    int last;
    // The sequence the file gets; none where every name is taken.
    std::optional<int> got;
};

class FirstFreeNameTest : public testing::TestWithParam<FreeNameCase> {};

// The new file takes the first free name from `first` on, leaves every taken
// one as it was, and where none is free leaves nothing.
TEST_P(FirstFreeNameTest, TakesTheFirstFreeNameOrNone) {
    const FreeNameCase& c = GetParam();
    const fixture::TempDir dir;
    const std::vector<std::uint8_t> bytes = fixture::MakeSampleSave(5, 3);
    const std::vector<std::uint8_t> other = {1, 2, 3};
    std::vector<std::string> before;
    for (const int sequence : c.taken) {
        fixture::WriteBytes(dir.path() / Numbered(sequence), other);
        before.push_back(Numbered(sequence).string());
    }

    const core::Result<fs::path> written = core::WriteUnderFirstFreeName(
        dir.path(), true, bytes, sys::NativeView(fs::path("SAVE1.E2S").native()), Numbered, c.first,
        c.last);

    for (const int sequence : c.taken) {
        EXPECT_EQ(fixture::ReadBytes(dir.path() / Numbered(sequence)), other)
            << Numbered(sequence) << " was written over";
    }
    std::vector<std::string> after = before;
    if (c.got) {
        ASSERT_TRUE(written) << written.error().detail;
        EXPECT_EQ(written.value(), dir.path() / Numbered(*c.got));
        EXPECT_EQ(fixture::ReadBytes(written.value()), bytes);
        after.push_back(Numbered(*c.got).string());
    } else {
        ASSERT_FALSE(written) << "written to " << written.value();
        EXPECT_EQ(written.error().kind, core::ErrorKind::Replaced);
    }
    std::sort(after.begin(), after.end());
    EXPECT_EQ(NamesIn(dir.path()), after) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FirstFreeNameTest,
    testing::Values(FreeNameCase{"FirstIsFree", {}, 1, 3, 1},
                    FreeNameCase{"FirstTaken", {1}, 1, 3, 2},
                    FreeNameCase{"AllButTheLastTaken", {1, 2}, 1, 3, 3},
                    // A free name below `first` is not taken.
                    FreeNameCase{"FreeOnlyBelowTheFirst", {2, 3}, 2, 3, std::nullopt},
                    FreeNameCase{"OneNameTaken", {1}, 1, 1, std::nullopt},
                    FreeNameCase{"AGapIsFilled", {1, 3}, 1, 3, 2}),
    [](const testing::TestParamInfo<FreeNameCase>& info) { return info.param.name; });

struct FolderCase {
    const char* name;
    // What stands at the folder's path, and whether a link is refused.
    enum class Folder { Missing, File, Link } folder;
    bool noLinks;
    std::optional<core::ErrorKind> refused;
};

class NewFileFolderTest : public testing::TestWithParam<FolderCase> {};

// The new file goes only into a folder that is there, and through a link
// only where links are allowed.
TEST_P(NewFileFolderTest, GoesOnlyIntoAFolderThatIsThere) {
    const FolderCase& c = GetParam();
    const fixture::TempDir dir;
    const fs::path folder = dir / "backups";
    fs::create_directory(dir / "real");
    switch (c.folder) {
    case FolderCase::Folder::Missing:
        break;
    case FolderCase::Folder::File:
        fixture::WriteBytes(folder, {1});
        break;
    case FolderCase::Folder::Link:
        std::error_code error;
        fs::create_directory_symlink(dir / "real", folder, error);
        if (error) {
            GTEST_SKIP() << "no symbolic links here: " << error.message();
        }
        break;
    }
    const std::vector<std::uint8_t> bytes = fixture::MakeSampleSave(5, 3);

    const core::Result<fs::path> written = core::WriteUnderFirstFreeName(
        folder, c.noLinks, bytes, sys::NativeView(fs::path("SAVE1.E2S").native()), Numbered, 1, 1);

    if (c.refused) {
        ASSERT_FALSE(written) << "written to " << written.value();
        EXPECT_EQ(written.error().kind, *c.refused);
        EXPECT_EQ(NamesIn(dir / "real"), std::vector<std::string>{});
    } else {
        ASSERT_TRUE(written) << written.error().detail;
        EXPECT_EQ(NamesIn(dir / "real"), std::vector<std::string>{Numbered(1).string()});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, NewFileFolderTest,
    testing::Values(
        FolderCase{"Missing", FolderCase::Folder::Missing, false, core::ErrorKind::NotFound},
        FolderCase{"AFileInItsPlace", FolderCase::Folder::File, false, core::ErrorKind::NotFound},
        FolderCase{"LinkAllowed", FolderCase::Folder::Link, false, std::nullopt},
        FolderCase{"LinkRefused", FolderCase::Folder::Link, true, core::ErrorKind::NotFound}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

struct TempNameCase {
    const char* name;
    // How many names the create finds taken before it makes one.
    int takenFirst;
    // Whether the create fails at its first call.
    bool fails;
};

class TempNameTriesTest : public testing::TestWithParam<TempNameCase> {};

// Each try is a new name of the save's temporary names; a taken name is
// passed over, a failure ends the tries, and a name that stays taken through
// every try ends them as taken.
TEST_P(TempNameTriesTest, TriesNewNamesWhileTheyAreTaken) {
    const TempNameCase& c = GetParam();
    const sys::NativeString save = fs::path("SAVE01.E2S").native();
    std::vector<sys::NativeString> tried;
    const core::Result<sys::Created> created =
        core::CreateUnderTempName(sys::NativeView(save), core::temp_name::Backup,
                                  [&](const sys::NativeString& name) -> core::Result<sys::Created> {
                                      tried.push_back(name);
                                      if (c.fails) {
                                          return core::FileError{core::ErrorKind::NoSpace, "full"};
                                      }
                                      return static_cast<int>(tried.size()) > c.takenFirst
                                                 ? sys::Created::Yes
                                                 : sys::Created::Taken;
                                  });

    const int tries = c.fails ? 1 : std::min(c.takenFirst + 1, core::TempNameTries);
    EXPECT_EQ(static_cast<int>(tried.size()), tries);
    EXPECT_EQ(std::set<sys::NativeString>(tried.begin(), tried.end()).size(), tried.size())
        << "a name was tried twice";
    const sys::NativeString prefix = core::temp_name::Prefix(sys::NativeView(save));
    for (const sys::NativeString& name : tried) {
        EXPECT_TRUE(core::temp_name::IsTempOf(sys::NativeView(name), sys::NativeView(prefix),
                                              core::temp_name::Backup))
            << fs::path(name);
    }
    if (c.fails) {
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().kind, core::ErrorKind::NoSpace);
    } else if (c.takenFirst >= core::TempNameTries) {
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().kind, core::ErrorKind::Replaced);
    } else {
        ASSERT_TRUE(created) << created.error().detail;
        EXPECT_EQ(created.value(), sys::Created::Yes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tries, TempNameTriesTest,
    testing::Values(TempNameCase{"FirstNameFree", 0, false},
                    TempNameCase{"SomeNamesTaken", 3, false},
                    TempNameCase{"FreeAtTheLastTry", core::TempNameTries - 1, false},
                    TempNameCase{"EveryNameTaken", core::TempNameTries, false},
                    TempNameCase{"CreateFails", 0, true}),
    [](const testing::TestParamInfo<TempNameCase>& info) { return info.param.name; });

} // namespace
