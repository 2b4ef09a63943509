// A save written as a new file, as the twin's copy is: never over another
// file, and nothing of it left when it fails.
#include "core/files/rewrite.h"
#include "tests/support/save_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

} // namespace
