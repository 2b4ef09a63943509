#include "core/format/record.h"
#include "core/format/roster.h"
#include "tests/support/save_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Players keep their games in directories named in Chinese. On Windows such a
// path only survives as UTF-16; a detour through the ANSI code page turns its
// characters into '?' and the file can no longer be found or replaced.
namespace {

namespace fs = std::filesystem;

struct UnicodeCase {
    const char* name;
    const char8_t* dir;
    const char8_t* file;
};

using fixture::Shown;

class UnicodePathTest : public testing::TestWithParam<UnicodeCase> {};

TEST_P(UnicodePathTest, LoadEditSaveReloadKeepsEveryOtherByte) {
    const fixture::TempDir temp;
    const fs::path dir = temp.path() / fs::path(GetParam().dir);
    ASSERT_TRUE(fs::create_directory(dir)) << Shown(dir);
    const fs::path file = dir / fs::path(GetParam().file);
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(4, 11);
    fixture::WriteBytes(file, original);

    auto loaded = core::LoadRoster(file);
    ASSERT_TRUE(loaded) << Shown(file) << ": " << loaded.error().detail;
    core::Roster roster = loaded.value();
    ASSERT_EQ(roster.HeroCount, 4);
    EXPECT_EQ(roster.Heroes[2], fixture::SampleHero(2));

    roster.Heroes[2].Hp = -1000;
    const auto saved = core::SaveRoster(file, roster);
    ASSERT_TRUE(saved) << Shown(file) << ": " << saved.error().detail;

    std::vector<std::uint8_t> expected = original;
    const std::size_t hp = fixture::RecordByte(2, 4);
    expected[hp] = 0x18;
    expected[hp + 1] = 0xFC;
    EXPECT_EQ(fixture::ReadBytes(file), expected);

    auto reloaded = core::LoadRoster(file);
    ASSERT_TRUE(reloaded) << reloaded.error().detail;
    EXPECT_EQ(reloaded.value().Heroes, roster.Heroes);

    // The save went through a temporary file beside this one: none may remain.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(Shown(entry.path().filename()));
    }
    EXPECT_EQ(names, std::vector<std::string>{Shown(fs::path(GetParam().file))});
}

INSTANTIATE_TEST_SUITE_P(
    ChineseNames, UnicodePathTest,
    testing::Values(UnicodeCase{"ChineseDirectory", u8"霁川录存档", u8"SAVE1.E2S"},
                    UnicodeCase{"ChineseFileName", u8"霁川录存档", u8"SAVE存档二.E2S"},
                    // U+20000 needs a surrogate pair in UTF-16.
                    UnicodeCase{"BeyondBasicPlane", u8"存档𠀀", u8"SAVE3.E2S"}),
    [](const testing::TestParamInfo<UnicodeCase>& info) { return info.param.name; });

} // namespace
