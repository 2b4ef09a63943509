// The save list's tests: the save-name pattern, the union of a folder and its twin, kept rows.
//
// Names are one save only between the game's directory and its VirtualStore
// twin, and only where Windows takes them for one file.
#include "core/files/system.h"
#include "core/saves/save_names.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

using fixture::Shown;

// What a listing entry must be, spelled out from the case's own terms.
struct Expected {
    const char8_t* name;
    core::SaveCopy copy;
};

struct Row {
    std::string name;
    core::SaveCopy copy;
    std::string path;
    std::string fallback;
    std::string shadowed;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name << (row.copy == core::SaveCopy::Twin ? " twin " : " directory ") << row.path
         << " fallback " << (row.fallback.empty() ? "(none)" : row.fallback) << " shadowed "
         << (row.shadowed.empty() ? "(none)" : row.shadowed);
}

Row RowOf(const core::SaveEntry& entry) {
    return {Shown(entry.name), entry.copy, Shown(entry.path),
            entry.fallback ? Shown(*entry.fallback) : std::string(),
            entry.shadowed ? Shown(*entry.shadowed) : std::string()};
}

// The copy a name stands for: the twin's, read and written there, shadowing
// the directory's copy of its name; or the directory's, whose refused write
// goes to a new file of the twin if there is one.
Row RowFor(const core::SaveDirs& dirs, const Expected& e) {
    const fs::path name(e.name);
    if (e.copy == core::SaveCopy::Twin) {
        return {Shown(name), e.copy, Shown(*dirs.twin / name), {}, Shown(dirs.dir / name)};
    }
    return {Shown(name),
            e.copy,
            Shown(dirs.dir / name),
            dirs.twin ? Shown(*dirs.twin / name) : std::string(),
            {}};
}

std::vector<fs::path> Names(const std::vector<const char8_t*>& names) {
    return {names.begin(), names.end()};
}

const core::SaveDirs WithTwin{fs::path(u8"C:/Program Files (x86)/霁川录"),
                              fs::path(u8"C:/Users/player/AppData/Local/VirtualStore/"
                                       u8"Program Files (x86)/霁川录")};
const core::SaveDirs WithoutTwin{fs::path(u8"C:/Games/霁川录"), std::nullopt};

struct UnionCase {
    const char* name;
    const core::SaveDirs* dirs;
    std::vector<const char8_t*> dirNames;
    std::vector<const char8_t*> twinNames;
    std::vector<Expected> expected;
};

class UnionTest : public testing::TestWithParam<UnionCase> {};

TEST_P(UnionTest, ListsEachSaveOnceWithTheCopyItStandsFor) {
    const UnionCase& c = GetParam();
    std::vector<Row> rows;
    for (const core::SaveEntry& entry :
         core::UnionOfSaves(*c.dirs, Names(c.dirNames), Names(c.twinNames))) {
        rows.push_back(RowOf(entry));
    }
    std::vector<Row> expected;
    for (const Expected& e : c.expected) {
        expected.push_back(RowFor(*c.dirs, e));
    }
    EXPECT_EQ(rows, expected);
}

constexpr core::SaveCopy InDir = core::SaveCopy::Directory;
constexpr core::SaveCopy InTwin = core::SaveCopy::Twin;

const UnionCase UnionCases[] = {
    UnionCase{"NoTwin",
              &WithoutTwin,
              {u8"SAVE2.E2S", u8"save3.e2s", u8"SAVE1.E2S"},
              {},
              {{u8"SAVE1.E2S", InDir}, {u8"SAVE2.E2S", InDir}, {u8"save3.e2s", InDir}}},
    UnionCase{"EmptyTwin",
              &WithTwin,
              {u8"SAVE2.E2S", u8"SAVE1.E2S"},
              {},
              {{u8"SAVE1.E2S", InDir}, {u8"SAVE2.E2S", InDir}}},
    UnionCase{"TwinShadowsTheDirectory",
              &WithTwin,
              {u8"SAVE1.E2S", u8"SAVE2.E2S"},
              {u8"SAVE1.E2S"},
              {{u8"SAVE1.E2S", InTwin}, {u8"SAVE2.E2S", InDir}}},
    UnionCase{"OnlyInTwin", &WithTwin, {}, {u8"SAVE9.E2S"}, {{u8"SAVE9.E2S", InTwin}}},
    UnionCase{"BothPlacesInterleaved",
              &WithTwin,
              {u8"SAVE3.E2S", u8"SAVE1.E2S"},
              {u8"SAVE4.E2S", u8"SAVE2.E2S"},
              {{u8"SAVE1.E2S", InDir},
               {u8"SAVE2.E2S", InTwin},
               {u8"SAVE3.E2S", InDir},
               {u8"SAVE4.E2S", InTwin}}},
#ifdef _WIN32
    // Windows's names differ only in case: one file, the twin's spelling shown.
    UnionCase{
        "CaseAcrossPlaces", &WithTwin, {u8"save1.e2s"}, {u8"SAVE1.E2S"}, {{u8"SAVE1.E2S", InTwin}}},
    UnionCase{"CaseBeyondAsciiAcrossPlaces",
              &WithTwin,
              {u8"SAVEÄ.E2S", u8"SAVE霁川.E2S"},
              {u8"saveä.e2s"},
              {{u8"saveä.e2s", InTwin}, {u8"SAVE霁川.E2S", InDir}}},
#else
    // Only Windows keeps a twin and takes two spellings for one file.
    UnionCase{"CaseAcrossPlacesIsTwoSaves",
              &WithTwin,
              {u8"save1.e2s"},
              {u8"SAVE1.E2S"},
              {{u8"SAVE1.E2S", InTwin}, {u8"save1.e2s", InDir}}},
    // Bytes that are no UTF-8 are names of their own, never one U+FFFD.
    UnionCase{"NamesThatAreNoUtf8",
              &WithTwin,
              {u8"SAVE\xFF.E2S", u8"SAVE\xFE.E2S"},
              {u8"SAVE\xFD.E2S"},
              {{u8"SAVE\xFD.E2S", InTwin}, {u8"SAVE\xFE.E2S", InDir}, {u8"SAVE\xFF.E2S", InDir}}},
#endif
    // A case-sensitive file system holds both: two files, both listed.
    UnionCase{"CaseWithinOneListing",
              &WithoutTwin,
              {u8"save1.e2s", u8"SAVE1.E2S"},
              {},
              {{u8"SAVE1.E2S", InDir}, {u8"save1.e2s", InDir}}},
    // Lower-cased, '_' sorts before letters; upper-cased it would sort after.
    UnionCase{"OrderOfTheLowerCasedNames",
              &WithoutTwin,
              {u8"SAVEb.E2S", u8"SAVEA.E2S", u8"SAVE_1.E2S", u8"SAVE9.E2S", u8"SAVE10.E2S"},
              {},
              {{u8"SAVE10.E2S", InDir},
               {u8"SAVE9.E2S", InDir},
               {u8"SAVE_1.E2S", InDir},
               {u8"SAVEA.E2S", InDir},
               {u8"SAVEb.E2S", InDir}}},
    UnionCase{"Nothing", &WithTwin, {}, {}, {}},
    // Both places in one order, whatever the case of their letters.
    UnionCase{"OrderRegardlessOfCase",
              &WithTwin,
              {u8"saveb.e2s", u8"SaveZ.E2S", u8"SAVE_.E2S"},
              {u8"SAVEA.E2S", u8"savey.e2s"},
              {{u8"SAVE_.E2S", InDir},
               {u8"SAVEA.E2S", InTwin},
               {u8"saveb.e2s", InDir},
               {u8"savey.e2s", InTwin},
               {u8"SaveZ.E2S", InDir}}},
    // The twin's listing comes in the system's order, not the list's: each
    // of its saves still shadows the directory's.
    UnionCase{"TwinListedOutOfOrder",
              &WithTwin,
              {u8"SAVE1.E2S", u8"SAVE2.E2S", u8"SAVE3.E2S", u8"SAVE4.E2S", u8"SAVE5.E2S"},
              {u8"SAVE5.E2S", u8"SAVE4.E2S", u8"SAVE3.E2S", u8"SAVE2.E2S", u8"SAVE1.E2S"},
              {{u8"SAVE1.E2S", InTwin},
               {u8"SAVE2.E2S", InTwin},
               {u8"SAVE3.E2S", InTwin},
               {u8"SAVE4.E2S", InTwin},
               {u8"SAVE5.E2S", InTwin}}}};

INSTANTIATE_TEST_SUITE_P(Listings, UnionTest, testing::ValuesIn(UnionCases),
                         [](const testing::TestParamInfo<UnionCase>& info) {
                             return info.param.name;
                         });

// Which copy stands for a save, from when each home last wrote its copy
// (none: the home holds no copy).
struct StandingCase {
    const char* name;
    core::Written dir;
    core::Written twin;
    core::Standing stands;
};

class StandingTest : public testing::TestWithParam<StandingCase> {};

TEST_P(StandingTest, TheTwinsUnlessTheFoldersIsNewer) {
    const StandingCase& c = GetParam();
    EXPECT_EQ(core::StandingCopy(c.dir, c.twin), c.stands);
}

constexpr std::int64_t Earlier = 1'000;
constexpr std::int64_t Later = Earlier + 1;

INSTANTIATE_TEST_SUITE_P(
    Layouts, StandingTest,
    testing::Values(StandingCase{"FolderOnly", Earlier, std::nullopt, core::Standing::Directory},
                    StandingCase{"TwinOnly", std::nullopt, Earlier, core::Standing::Twin},
                    StandingCase{"BothTwinNewer", Earlier, Later, core::Standing::Twin},
                    // The game ran as administrator: Windows did not redirect its save.
                    StandingCase{"BothFolderNewer", Later, Earlier, core::Standing::Directory},
                    // Windows shows the game the twin's copy whenever there is one.
                    StandingCase{"BothAtOneTime", Earlier, Earlier, core::Standing::Twin},
                    StandingCase{"BothGone", std::nullopt, std::nullopt, core::Standing::Gone}),
    [](const testing::TestParamInfo<StandingCase>& info) { return info.param.name; });

// A directory's copy newer than the twin's stands in the list: written
// where it is, never sent to the twin, and the twin's older copy named.
TEST(UnionTest, DirectorysNewerCopyStandsOverTheTwins) {
    const std::vector<core::SaveEntry> rows =
        core::UnionOfSaves(WithTwin, Names({u8"SAVE1.E2S", u8"SAVE2.E2S"}),
                           Names({u8"SAVE1.E2S", u8"SAVE2.E2S"}), Names({u8"SAVE2.E2S"}));
    std::vector<Row> got;
    for (const core::SaveEntry& entry : rows) {
        got.push_back(RowOf(entry));
    }
    const fs::path second(u8"SAVE2.E2S");
    EXPECT_EQ(got, (std::vector<Row>{RowFor(WithTwin, {u8"SAVE1.E2S", InTwin}),
                                     {Shown(second),
                                      InDir,
                                      Shown(WithTwin.dir / second),
                                      {},
                                      Shown(*WithTwin.twin / second)}}));
}

// The save selected before a relisting, in the fresh listing: the row it
// stands at, and the listing after it was kept.
struct KeepCase {
    const char* name;
    std::vector<Expected> listed;
    Expected was;
    std::size_t row;
    std::vector<Expected> after;
};

class KeepListedTest : public testing::TestWithParam<KeepCase> {};

TEST_P(KeepListedTest, TheSelectedSaveKeepsItsRow) {
    const KeepCase& c = GetParam();
    const auto entriesOf = [](const std::vector<Expected>& rows) {
        std::vector<core::SaveEntry> entries;
        for (const Expected& e : rows) {
            entries.push_back(core::LocateSave(
                WithTwin, e.copy == InTwin ? Names({e.name}) : std::vector<fs::path>{}, e.name));
        }
        return entries;
    };
    std::vector<core::SaveEntry> entries = entriesOf(c.listed);
    const core::SaveEntry was = entriesOf({c.was}).front();

    EXPECT_EQ(core::KeepListed(entries, was), c.row);
    std::vector<Row> rows;
    for (const core::SaveEntry& entry : entries) {
        rows.push_back(RowOf(entry));
    }
    std::vector<Row> expected;
    for (const Expected& e : c.after) {
        expected.push_back(RowFor(WithTwin, e));
    }
    EXPECT_EQ(rows, expected);
}

const KeepCase KeepCases[] = {
    KeepCase{"StillListed",
             {{u8"SAVE1.E2S", InDir}, {u8"SAVE2.E2S", InDir}},
             {u8"SAVE2.E2S", InDir},
             1,
             {{u8"SAVE1.E2S", InDir}, {u8"SAVE2.E2S", InDir}}},
#ifdef _WIN32
    // The twin now holds it under another spelling: that row is the save.
    KeepCase{"TakenOverByTheTwin",
             {{u8"SAVE1.E2S", InDir}, {u8"save2.e2s", InTwin}},
             {u8"SAVE2.E2S", InDir},
             1,
             {{u8"SAVE1.E2S", InDir}, {u8"save2.e2s", InTwin}}},
#else
    KeepCase{"TwinsOtherSpellingIsAnotherSave",
             {{u8"SAVE1.E2S", InDir}, {u8"save2.e2s", InTwin}},
             {u8"SAVE2.E2S", InDir},
             1,
             {{u8"SAVE1.E2S", InDir}, {u8"SAVE2.E2S", InDir}, {u8"save2.e2s", InTwin}}},
    KeepCase{"NameThatIsNoUtf8",
             {{u8"SAVE\xFE.E2S", InDir}},
             {u8"SAVE\xFF.E2S", InDir},
             1,
             {{u8"SAVE\xFE.E2S", InDir}, {u8"SAVE\xFF.E2S", InDir}}},
#endif
    // Two files of a case-sensitive folder: the very name wins.
    KeepCase{"OwnSpellingBeforeAnother",
             {{u8"SAVE1.E2S", InDir}, {u8"save1.e2s", InDir}},
             {u8"save1.e2s", InDir},
             1,
             {{u8"SAVE1.E2S", InDir}, {u8"save1.e2s", InDir}}},
    // The loaded save renamed away from beside another spelling of its
    // name: within one folder that is another save, never its row.
    KeepCase{"OtherSpellingInTheFolderIsAnotherSave",
             {{u8"save1.e2s", InDir}},
             {u8"SAVE1.E2S", InDir},
             0,
             {{u8"SAVE1.E2S", InDir}, {u8"save1.e2s", InDir}}},
    KeepCase{"OtherSpellingInTheTwinIsAnotherSave",
             {{u8"save1.e2s", InTwin}},
             {u8"SAVE1.E2S", InTwin},
             0,
             {{u8"SAVE1.E2S", InTwin}, {u8"save1.e2s", InTwin}}},
    KeepCase{"GoneStaysInOrder",
             {{u8"SAVE1.E2S", InDir}, {u8"SAVE3.E2S", InDir}},
             {u8"SAVE2.E2S", InDir},
             1,
             {{u8"SAVE1.E2S", InDir}, {u8"SAVE2.E2S", InDir}, {u8"SAVE3.E2S", InDir}}},
    KeepCase{"GoneLast",
             {{u8"SAVE1.E2S", InDir}},
             {u8"save9.e2s", InTwin},
             1,
             {{u8"SAVE1.E2S", InDir}, {u8"save9.e2s", InTwin}}},
    KeepCase{"GoneFromAnEmptyList", {}, {u8"SAVE1.E2S", InDir}, 0, {{u8"SAVE1.E2S", InDir}}},
    // Put back where the list's order has it, whatever the case of its letters.
    KeepCase{"GoneAmongMixedCase",
             {{u8"save1.e2s", InDir}, {u8"SAVE3.E2S", InDir}},
             {u8"SAVE2.E2S", InDir},
             1,
             {{u8"save1.e2s", InDir}, {u8"SAVE2.E2S", InDir}, {u8"SAVE3.E2S", InDir}}},
    KeepCase{"GoneAfterItsOtherSpelling",
             {{u8"SAVE1.E2S", InDir}},
             {u8"save1.e2s", InDir},
             1,
             {{u8"SAVE1.E2S", InDir}, {u8"save1.e2s", InDir}}}};

INSTANTIATE_TEST_SUITE_P(Selections, KeepListedTest, testing::ValuesIn(KeepCases),
                         [](const testing::TestParamInfo<KeepCase>& info) {
                             return info.param.name;
                         });

// A selected name whose file went away stays listed; it is looked up alone.
TEST(LocateSaveTest, NameNoLongerListedGoesWhereItsCopyWouldBe) {
    const std::vector<fs::path> twinNames{u8"save5.e2s", u8"SAVE7.E2S"};
#ifdef _WIN32
    EXPECT_EQ(RowOf(core::LocateSave(WithTwin, twinNames, u8"SAVE5.E2S")),
              RowFor(WithTwin, {u8"save5.e2s", InTwin}));
#else
    EXPECT_EQ(RowOf(core::LocateSave(WithTwin, twinNames, u8"SAVE5.E2S")),
              RowFor(WithTwin, {u8"SAVE5.E2S", InDir}));
#endif
    EXPECT_EQ(RowOf(core::LocateSave(WithTwin, twinNames, u8"SAVE7.E2S")),
              RowFor(WithTwin, {u8"SAVE7.E2S", InTwin}));
    EXPECT_EQ(RowOf(core::LocateSave(WithTwin, twinNames, u8"SAVE6.E2S")),
              RowFor(WithTwin, {u8"SAVE6.E2S", InDir}));
    EXPECT_EQ(RowOf(core::LocateSave(WithoutTwin, twinNames, u8"SAVE5.E2S")),
              RowFor(WithoutTwin, {u8"SAVE5.E2S", InDir}));
}

// Two spellings of a save's name, one written in a folder: the list takes
// them for one save between a directory and its twin exactly when the
// system's own file system opens the one by the other's name.
struct SpellingCase {
    const char* name;
    const char16_t* written;
    const char16_t* asked;
};

class SameNameTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(SameNameTest, OneSaveExactlyWhereTheSystemHoldsOneFile) {
    const SpellingCase& c = GetParam();
    const fs::path written = fs::path(u"SAVE") += fs::path(c.written) += fs::path(u".E2S");
    const fs::path asked = fs::path(u"SAVE") += fs::path(c.asked) += fs::path(u".E2S");
    const fixture::TempDir temp;
    fixture::WriteBytes(temp.path() / written, fixture::MakeSampleSave(2));
    std::error_code error;
    const bool oneFile = fs::exists(temp.path() / asked, error) &&
                         fs::equivalent(temp.path() / written, temp.path() / asked, error);

    EXPECT_EQ(core::SameSaveName(written, asked), oneFile);
    EXPECT_EQ(core::UnionOfSaves(WithTwin, {written}, {asked}).size(), oneFile ? 1U : 2U);
    std::vector<core::SaveEntry> listed{core::LocateSave(WithTwin, {asked}, asked)};
    const std::size_t row = core::KeepListed(listed, core::LocateSave(WithTwin, {}, written));
    EXPECT_EQ(listed.size(), oneFile ? 1U : 2U);
    EXPECT_EQ(listed[row].name, oneFile ? asked : written);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SameNameTest,
    testing::Values(
        SpellingCase{"TheSameName", u"1", u"1"}, SpellingCase{"AnotherName", u"1", u"2"},
        SpellingCase{"AsciiCase", u"a", u"A"}, SpellingCase{"Digit", u"2", u"2"},
        SpellingCase{"Latin1", u"Ä", u"ä"}, SpellingCase{"MultiplicationSign", u"×", u"÷"},
        SpellingCase{"SharpS", u"ß", u"ẞ"}, SpellingCase{"YWithDiaeresis", u"Ÿ", u"ÿ"},
        SpellingCase{"LatinExtendedA", u"Ł", u"ł"}, SpellingCase{"DotlessI", u"ı", u"I"},
        SpellingCase{"DottedCapitalI", u"İ", u"i"}, SpellingCase{"LongS", u"ſ", u"S"},
        SpellingCase{"LatinExtendedB", u"Ƀ", u"ƀ"}, SpellingCase{"LatinExtendedBDz", u"Ǆ", u"ǆ"},
        SpellingCase{"LatinExtendedBDzTitle", u"ǅ", u"ǆ"}, SpellingCase{"Vietnamese", u"Ạ", u"ạ"},
        SpellingCase{"VietnameseO", u"Ố", u"ố"}, SpellingCase{"Greek", u"Ω", u"ω"},
        SpellingCase{"GreekTonos", u"Ά", u"ά"}, SpellingCase{"FinalSigma", u"ς", u"σ"},
        SpellingCase{"FinalSigmaCapital", u"ς", u"Σ"}, SpellingCase{"GreekExtended", u"Ἀ", u"ἀ"},
        SpellingCase{"GreekExtendedIota", u"ᾈ", u"ᾀ"}, SpellingCase{"Cyrillic", u"Я", u"я"},
        SpellingCase{"CyrillicIo", u"Ё", u"ё"}, SpellingCase{"CyrillicExtended", u"Ѣ", u"ѣ"},
        SpellingCase{"Armenian", u"Ա", u"ա"}, SpellingCase{"Georgian", u"Ⴀ", u"ⴀ"},
        SpellingCase{"GeorgianMtavruli", u"Ა", u"ა"}, SpellingCase{"Cherokee", u"Ꭰ", u"ꭰ"},
        SpellingCase{"RomanNumeralOne", u"Ⅰ", u"ⅰ"}, SpellingCase{"RomanNumeralTwelve", u"Ⅻ", u"ⅻ"},
        SpellingCase{"CircledLetter", u"Ⓐ", u"ⓐ"}, SpellingCase{"KelvinSign", u"\u212A", u"k"},
        SpellingCase{"Fullwidth", u"Ｓ", u"ｓ"}, SpellingCase{"Deseret", u"𐐀", u"𐐨"},
        SpellingCase{"ChineseForms", u"国", u"國"}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return info.param.name; });

// The system's own path text survives the detour through UTF-16 whole.
TEST(PathTextTest, ChineseNamesConvertAsTheStandardLibraryDoes) {
    const fs::path path(u8"C:/游戏/霁川录/SAVE1.E2S");
    EXPECT_EQ(core::sys::Utf16Of(path), u"C:/游戏/霁川录/SAVE1.E2S");
    EXPECT_EQ(core::sys::PathOfUtf16(u"C:/游戏/霁川录/SAVE1.E2S"), path);
    EXPECT_EQ(core::sys::PathOfUtf16(u"SAVE\U0001F600.E2S"), fs::path(u8"SAVE\U0001F600.E2S"));
    EXPECT_EQ(core::sys::Utf16Of(fs::path(u8"SAVE\U0001F600.E2S")), u"SAVE\U0001F600.E2S");
}

#ifndef _WIN32
// A name on disk that is no UTF-8 keeps its own text: the window shows it and
// names it back to the very file, and two such names stay two.
TEST(PathTextTest, NamesThatAreNoUtf8ComeBackAsTheyWere) {
    for (const char* name : {"SAVE\xFF.E2S", "SAVE\xFE.E2S", "SAVE\xC3\x28.E2S", "SAVE\xC3.E2S",
                             "SAVE\xE4\xB8.E2S", "SAVE\xED\xB2\x80.E2S", "SAVE\xF4\x90\x80\x80.E2S",
                             "SAVE\xC0\xAF.E2S", "SAVE\xE5\x9B\xBD\xFF.E2S"}) {
        const fs::path path(name);
        EXPECT_EQ(core::sys::PathOfUtf16(core::sys::Utf16Of(path)).native(), path.native()) << name;
    }
    EXPECT_NE(core::sys::Utf16Of(fs::path("SAVE\xFF.E2S")),
              core::sys::Utf16Of(fs::path("SAVE\xFE.E2S")));
    EXPECT_EQ(core::sys::Utf16Of(fs::path("SAVE\xE5\x9B\xBD\xFF.E2S")).substr(0, 5), u"SAVE国");
}
#endif

struct PatternCase {
    const char* label;
    const char8_t* name;
    bool save;
};

class SaveNameTest : public testing::TestWithParam<PatternCase> {};

TEST_P(SaveNameTest, FitsSaveStarDotE2sWithoutRegardToCase) {
    EXPECT_EQ(core::IsSaveName(GetParam().name), GetParam().save) << Shown(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveNameTest,
                         testing::Values(PatternCase{"Upper", u8"SAVE1.E2S", true},
                                         PatternCase{"Lower", u8"save1.e2s", true},
                                         PatternCase{"Mixed", u8"Save10.E2s", true},
                                         PatternCase{"NothingBetween", u8"SAVE.E2S", true},
                                         PatternCase{"Chinese", u8"SAVE霁川.E2S", true},
                                         PatternCase{"SuffixTwice", u8"SAVE.E2S.E2S", true},
                                         PatternCase{"MoreAfter", u8"SAVE1.E2S.bak", false},
                                         PatternCase{"MoreBefore", u8"XSAVE1.E2S", false},
                                         PatternCase{"ShortSuffix", u8"SAVE1.E2", false},
                                         PatternCase{"NoDot", u8"SAVE1E2S", false},
                                         PatternCase{"Overlapping", u8"SAVE2S", false},
                                         PatternCase{"FullwidthLetters", u8"ＳＡＶＥ1.E2S", false},
                                         PatternCase{"Empty", u8"", false}),
                         [](const testing::TestParamInfo<PatternCase>& info) {
                             return info.param.label;
                         });

std::vector<std::string> Sorted(std::vector<fs::path> names) {
    std::vector<std::string> out;
    for (const fs::path& name : names) {
        out.push_back(Shown(name));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What the list has always held: files (links followed) whose names fit the
// pattern, in any letter case; no folders, no broken links, nothing hidden.
TEST(ListSaveNamesTest, ListsTheSaveFilesOfTheDirectory) {
    const fixture::TempDir temp;
    const std::vector<std::uint8_t> save = fixture::MakeSampleSave(2);
    for (const char8_t* name : {u8"SAVE1.E2S", u8"save2.e2s", u8"Save3.E2s", u8"SAVE霁川.E2S",
                                u8"SAVE1.E2S.bak", u8"XSAVE1.E2S", u8"SAVE4.E2", u8"notes.txt"}) {
        fixture::WriteBytes(temp.path() / fs::path(name), save);
    }
    ASSERT_TRUE(fs::create_directory(temp / "SAVE5.E2S"));
    std::vector<std::string> expected{"SAVE1.E2S", "SAVE霁川.E2S", "Save3.E2s", "save2.e2s"};
#ifdef _WIN32
    fixture::WriteBytes(temp / "SAVE8.E2S", save);
    ASSERT_TRUE(::SetFileAttributesW((temp / "SAVE8.E2S").c_str(), FILE_ATTRIBUTE_HIDDEN));
#else
    ASSERT_TRUE(fs::create_directory(temp / "elsewhere"));
    fixture::WriteBytes(temp / "elsewhere" / "kept", save);
    fs::create_symlink("elsewhere/kept", temp / "SAVE6.E2S");
    fs::create_symlink("elsewhere/gone", temp / "SAVE7.E2S");
    expected.push_back("SAVE6.E2S");
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(core::ListSaveNames(temp.path())), expected);
    EXPECT_TRUE(core::ListSaveNames(temp / "missing").empty());
}

// Both folders read from disk: a twin whose folders are not made yet holds
// nothing, and once made, its copies shadow the directory's.
TEST(ListSavesTest, UnitesTheDirectoryAndItsTwinOnDisk) {
    const fixture::TempDir temp;
    const core::SaveDirs dirs{temp / "game", temp / "VirtualStore" / "game"};
    ASSERT_TRUE(fs::create_directory(dirs.dir));
    const std::vector<std::uint8_t> save = fixture::MakeSampleSave(2);
    fixture::WriteBytes(dirs.dir / "SAVE1.E2S", save);
    fixture::WriteBytes(dirs.dir / "SAVE2.E2S", save);

    std::vector<Row> rows;
    for (const core::SaveEntry& entry : core::ListSaves(dirs)) {
        rows.push_back(RowOf(entry));
    }
    EXPECT_EQ(rows, (std::vector<Row>{RowFor(dirs, {u8"SAVE1.E2S", InDir}),
                                      RowFor(dirs, {u8"SAVE2.E2S", InDir})}));

    ASSERT_TRUE(fs::create_directories(*dirs.twin));
    fixture::WriteBytes(*dirs.twin / "save2.e2s", save);
    fixture::WriteBytes(*dirs.twin / "SAVE3.E2S", save);
    rows.clear();
    for (const core::SaveEntry& entry : core::ListSaves(dirs)) {
        rows.push_back(RowOf(entry));
    }
#ifdef _WIN32
    EXPECT_EQ(rows, (std::vector<Row>{RowFor(dirs, {u8"SAVE1.E2S", InDir}),
                                      RowFor(dirs, {u8"save2.e2s", InTwin}),
                                      RowFor(dirs, {u8"SAVE3.E2S", InTwin})}));
#else
    EXPECT_EQ(rows, (std::vector<Row>{RowFor(dirs, {u8"SAVE1.E2S", InDir}),
                                      RowFor(dirs, {u8"SAVE2.E2S", InDir}),
                                      RowFor(dirs, {u8"save2.e2s", InTwin}),
                                      RowFor(dirs, {u8"SAVE3.E2S", InTwin})}));
#endif
}

} // namespace
