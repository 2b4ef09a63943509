// Where a save lives: the game's directory, or the VirtualStore twin Windows
// keeps for an old program installed in a protected folder. The rules are
// plain text and run alike on every system; only the last tests ask the
// system itself.
#include "core/save_names.h"
#include "core/system.h"
#include "core/virtual_store.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <cwchar>
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

// Gives the path as UTF-8 bytes on every system; path.string() on Windows would go through the
// code page and could lose Chinese letters. The copy turns char8_t into char for streams and gtest
// messages.
std::string Shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string Shown(const std::optional<std::u16string>& text) {
    return text ? Shown(core::PathOfUtf16(*text)) : "(none)";
}

// 64-bit Windows installed on C:, as a player's system reports it.
const core::KnownFolders OnC{
    {u"C:\\Program Files", u"C:\\Program Files (x86)", u"C:\\Windows", u"C:\\ProgramData"},
    u"C:\\Users\\player\\AppData\\Local"};
// Windows installed on D:.
const core::KnownFolders OnD{
    {u"D:\\Program Files", u"D:\\Program Files (x86)", u"D:\\Windows", u"D:\\ProgramData"},
    u"D:\\Users\\player\\AppData\\Local"};
// As Wine 8 reports them: its own spelling of the Windows and users folders.
const core::KnownFolders AsWine{
    {u"C:\\Program Files", u"C:\\Program Files (x86)", u"C:\\windows", u"C:\\ProgramData"},
    u"C:\\users\\root\\AppData\\Local"};
// Folders reported with trailing separators and forward slashes.
const core::KnownFolders Untidy{{u"C:/Program Files (x86)/", u"C:\\Windows\\\\"},
                                u"C:\\Users\\player\\AppData\\Local\\"};
// Folder names beyond ASCII, to show their letters compare without case.
const core::KnownFolders Cyrillic{{u"C:\\Программы"}, u"C:\\Пользователи\\Иван\\AppData\\Local"};
// The empty second member leaves no place to put a twin, even for a game under a listed folder.
const core::KnownFolders NoLocalAppData{{u"C:\\Program Files (x86)"}, u""};

// One directory and the twin it must get. The folders are held by pointer, so they have to outlive
// the registered cases; the constants above have static storage.
struct TwinCase {
    const char* name;
    const core::KnownFolders* folders;
    const char16_t* dir;
    const char16_t* twin; // nullptr: none
};

class TwinTest : public testing::TestWithParam<TwinCase> {};

TEST_P(TwinTest, FollowsTheFolderWindowsVirtualizes) {
    const TwinCase& c = GetParam();
    const std::optional<std::u16string> twin = core::VirtualStoreTwin(c.dir, *c.folders);
    // A null pointer has to become an empty optional here, since a std::u16string cannot be built
    // from one.
    const std::optional<std::u16string> expected =
        c.twin ? std::optional<std::u16string>(c.twin) : std::nullopt;
    EXPECT_EQ(twin, expected) << "got " << Shown(twin) << ", expected " << Shown(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dirs, TwinTest,
    testing::Values(
        TwinCase{"ChineseFolderInProgramFilesX86", &OnC, u"C:\\Program Files (x86)\\三国群英",
                 u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\三国群英"},
        TwinCase{
            "DeepInProgramFiles", &OnC, u"C:\\Program Files\\Maker\\Game\\Data",
            u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files\\Maker\\Game\\Data"},
        TwinCase{"ProgramFilesItself", &OnC, u"C:\\Program Files",
                 u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files"},
        TwinCase{"WindowsFolder", &OnC, u"C:\\Windows\\Games\\三国",
                 u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Windows\\Games\\三国"},
        TwinCase{"ProgramData", &OnC, u"C:\\ProgramData\\Game",
                 u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\ProgramData\\Game"},
        // The twin keeps the directory's own spelling.
        TwinCase{"LetterCase", &OnC, u"c:\\PROGRAM FILES (X86)\\Game",
                 u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\PROGRAM FILES (X86)\\Game"},
        TwinCase{"LetterCaseOfTheReportedFolder", &AsWine, u"C:\\Windows\\Game",
                 u"C:\\users\\root\\AppData\\Local\\VirtualStore\\Windows\\Game"},
        TwinCase{"LetterCaseBeyondAscii", &Cyrillic, u"c:\\ПРОГРАММЫ\\Игра",
                 u"C:\\Пользователи\\Иван\\AppData\\Local\\VirtualStore\\ПРОГРАММЫ\\Игра"},
        TwinCase{"SlashesAndTrailingSeparators", &OnC, u"C:/Program Files (x86)//Game\\/",
                 u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Game"},
        TwinCase{"UntidyReportedFolders", &Untidy, u"C:\\Windows\\Game\\",
                 u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Windows\\Game"},
        TwinCase{"LongPathPrefix", &OnC, u"\\\\?\\C:\\Program Files (x86)\\Game",
                 u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Game"},
        TwinCase{"SystemOnDriveD", &OnD, u"d:\\Program Files (x86)\\Game",
                 u"D:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Game"},
        TwinCase{"FolderBesideProgramFiles", &OnC, u"C:\\Program Files Games\\Game", nullptr},
        TwinCase{"NameLongerThanProgramFilesX86", &OnC, u"C:\\Program Files (x86)2\\Game", nullptr},
        TwinCase{"OutsideEveryFolder", &OnC, u"C:\\Games\\三国群英", nullptr},
        TwinCase{"PlayersOwnFolder", &OnC, u"C:\\Users\\player\\Desktop\\三国", nullptr},
        TwinCase{"DriveRoot", &OnC, u"C:\\", nullptr},
        TwinCase{"ProgramFilesOnAnotherDrive", &OnC, u"D:\\Program Files (x86)\\Game", nullptr},
        TwinCase{"SystemOnDriveDGameOnC", &OnD, u"C:\\Program Files (x86)\\Game", nullptr},
        TwinCase{"NetworkPath", &OnC, u"\\\\server\\share\\Program Files (x86)\\Game", nullptr},
        TwinCase{"NetworkPathWithSlashes", &OnC, u"//server/share/Program Files/Game", nullptr},
        TwinCase{"LongNetworkPath", &OnC, u"\\\\?\\UNC\\server\\C$\\Program Files\\Game", nullptr},
        TwinCase{"DriveRelativePath", &OnC, u"C:Program Files (x86)\\Game", nullptr},
        TwinCase{"NoLocalAppData", &NoLocalAppData, u"C:\\Program Files (x86)\\Game", nullptr}),
    [](const testing::TestParamInfo<TwinCase>& info) { return info.param.name; });

// Letters that are one letter in a file name, and characters that have no case.
struct FoldCase {
    const char* name;
    char16_t unit;
    char16_t folded;
};

class FoldCaseTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldCaseTest, FoldsToTheLowerCaseLetter) {
    EXPECT_EQ(static_cast<int>(core::FoldCase(GetParam().unit)),
              static_cast<int>(GetParam().folded));
}

// Several cases sit where a fixed offset goes wrong. × (U+00D7) lies among the Latin-1 capitals,
// and adding 0x20 would give ÷ (U+00F7). Ÿ (U+0178) folds back to U+00FF. Ā has an even code and Ł
// an odd one, so which of a pair is the capital depends on the range. ς is lower case already, yet
// folds to σ so that both sigmas count as one letter. Ё moves by 0x50, Я by 0x20. Fullwidth Ｓ
// folds to fullwidth ｓ, not to ASCII s.
INSTANTIATE_TEST_SUITE_P(
    Units, FoldCaseTest,
    testing::Values(FoldCase{"AsciiUpper", u'S', u's'}, FoldCase{"AsciiLower", u'e', u'e'},
                    FoldCase{"Underscore", u'_', u'_'}, FoldCase{"Digit", u'2', u'2'},
                    FoldCase{"Latin1", u'Ä', u'ä'}, FoldCase{"MultiplicationSign", u'×', u'×'},
                    FoldCase{"SharpS", u'ß', u'ß'}, FoldCase{"YWithDiaeresis", u'Ÿ', u'ÿ'},
                    FoldCase{"LatinExtendedEven", u'Ā', u'ā'},
                    FoldCase{"LatinExtendedOdd", u'Ł', u'ł'},
                    FoldCase{"LatinExtendedLower", u'ł', u'ł'}, FoldCase{"DotlessI", u'ı', u'ı'},
                    FoldCase{"Greek", u'Ω', u'ω'}, FoldCase{"GreekTonos", u'Ά', u'ά'},
                    FoldCase{"FinalSigma", u'ς', u'σ'}, FoldCase{"CyrillicIo", u'Ё', u'ё'},
                    FoldCase{"Cyrillic", u'Я', u'я'}, FoldCase{"CyrillicExtended", u'Ѣ', u'ѣ'},
                    FoldCase{"Fullwidth", u'Ｓ', u'ｓ'}, FoldCase{"Chinese", u'国', u'国'}),
    [](const testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

// What a listing entry must be, spelled out from the case's own terms.
struct Expected {
    const char8_t* name;
    core::SaveCopy copy;
};

// A SaveEntry flattened to text that EXPECT_EQ can compare and PrintTo can print. An empty
// fallback means that the entry has none.
struct Row {
    std::string name;
    core::SaveCopy copy;
    std::string path;
    std::string fallback;
    bool operator==(const Row&) const = default;
};

// Found by gtest through the namespace of its argument; without it a failed comparison would show
// a row as raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name << (row.copy == core::SaveCopy::Twin ? " twin " : " directory ") << row.path
         << " fallback " << (row.fallback.empty() ? "(none)" : row.fallback);
}

Row RowOf(const core::SaveEntry& entry) {
    return {Shown(entry.name), entry.copy, Shown(entry.path),
            entry.fallback ? Shown(*entry.fallback) : std::string()};
}

// The copy a name stands for: the twin's, read and written there; or the
// directory's, whose refused write goes to a new file of the twin if there is one.
Row RowFor(const core::SaveDirs& dirs, const Expected& e) {
    const fs::path name(e.name);
    if (e.copy == core::SaveCopy::Twin) {
        // A case that expects the twin's copy must come with SaveDirs that have a twin, since the
        // optional is dereferenced here. Such a row has no fallback, as its write already goes to
        // the twin.
        return {Shown(name), e.copy, Shown(*dirs.twin / name), {}};
    }
    // For SAVE1.E2S in WithTwin the path lies in the game's folder and the fallback is the same
    // name under VirtualStore; in WithoutTwin the fallback stays empty.
    return {Shown(name), e.copy, Shown(dirs.dir / name),
            dirs.twin ? Shown(*dirs.twin / name) : std::string()};
}

// The literals are char8_t, so the paths are built from UTF-8 on every system; plain char would be
// read in the code page on Windows.
std::vector<fs::path> Names(const std::vector<const char8_t*>& names) {
    return {names.begin(), names.end()};
}

// The names come from the cases, so these folders need not exist on disk.
const core::SaveDirs WithTwin{fs::path(u8"C:/Program Files (x86)/三国群英"),
                              fs::path(u8"C:/Users/player/AppData/Local/VirtualStore/"
                                       u8"Program Files (x86)/三国群英")};
const core::SaveDirs WithoutTwin{fs::path(u8"C:/Games/三国群英"), std::nullopt};

struct UnionCase {
    const char* name;
    const core::SaveDirs* dirs;
    std::vector<const char8_t*> dirNames;
    std::vector<const char8_t*> twinNames;
    std::vector<Expected> expected;
};

class UnionTest : public testing::TestWithParam<UnionCase> {};

// Whole vectors are compared, so a missing, doubled or misplaced entry fails as well as a wrong
// copy or path.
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

// Rows are ordered by the folded name, character by character and not by number: SAVE10 comes
// before SAVE9, because 1 is less than 9. Names equal after folding are ordered by their own
// spelling: save1.e2s is given first, but SAVE1.E2S leads since S (0x53) is below s (0x73). A name
// found in both places yields one row from the twin, while names within one directory that fold
// alike stay separate.
INSTANTIATE_TEST_SUITE_P(
    Listings, UnionTest,
    testing::Values(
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
        // Windows's names differ only in case: one file, the twin's spelling shown.
        UnionCase{"CaseAcrossPlaces",
                  &WithTwin,
                  {u8"save1.e2s"},
                  {u8"SAVE1.E2S"},
                  {{u8"SAVE1.E2S", InTwin}}},
        UnionCase{"CaseBeyondAsciiAcrossPlaces",
                  &WithTwin,
                  {u8"SAVEÄ.E2S", u8"SAVE三国.E2S"},
                  {u8"saveä.e2s"},
                  {{u8"saveä.e2s", InTwin}, {u8"SAVE三国.E2S", InDir}}},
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
        UnionCase{"Nothing", &WithTwin, {}, {}, {}}),
    [](const testing::TestParamInfo<UnionCase>& info) { return info.param.name; });

// The save selected before a relisting, in the fresh listing: the row it
// stands at, and the listing after it was kept.
struct KeepCase {
    const char* name;
    std::vector<Expected> listed;
    Expected was;
    // Index into the list as it stands after the call, not into the one given.
    std::size_t row;
    std::vector<Expected> after;
};

class KeepListedTest : public testing::TestWithParam<KeepCase> {};

TEST_P(KeepListedTest, TheSelectedSaveKeepsItsRow) {
    const KeepCase& c = GetParam();
    const auto entriesOf = [](const std::vector<Expected>& rows) {
        std::vector<core::SaveEntry> entries;
        for (const Expected& e : rows) {
            // LocateSave yields the twin's copy when the name is among the twin's names, so
            // passing just that one name, or none, produces the wanted copy. RowFor(WithTwin, e)
            // then describes the same entry.
            entries.push_back(core::LocateSave(
                WithTwin, e.copy == InTwin ? Names({e.name}) : std::vector<fs::path>{}, e.name));
        }
        return entries;
    };
    std::vector<core::SaveEntry> entries = entriesOf(c.listed);
    // front() refers into a temporary vector, so the entry is copied before that vector goes away
    // at the end of the statement.
    const core::SaveEntry was = entriesOf({c.was}).front();

    // Has to run before the rows are gathered: it changes the list in place when the selected save
    // has to be inserted.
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

// The exact name is preferred, then a name that folds alike, and a save with neither is inserted
// in order. With SAVE1 and SAVE3 listed and SAVE2 gone, it goes in at row 1 and the list grows to
// three. In TakenOverByTheTwin, SAVE2.E2S has no exact match, so the twin's save2.e2s at row 1 is
// taken and the list stays as it was. In OwnSpellingBeforeAnother, row 0 matches after folding,
// but row 1 has the very name.
INSTANTIATE_TEST_SUITE_P(
    Selections, KeepListedTest,
    testing::Values(
        KeepCase{"StillListed",
                 {{u8"SAVE1.E2S", InDir}, {u8"SAVE2.E2S", InDir}},
                 {u8"SAVE2.E2S", InDir},
                 1,
                 {{u8"SAVE1.E2S", InDir}, {u8"SAVE2.E2S", InDir}}},
        // The twin now holds it under another spelling: that row is the save.
        KeepCase{"TakenOverByTheTwin",
                 {{u8"SAVE1.E2S", InDir}, {u8"save2.e2s", InTwin}},
                 {u8"SAVE2.E2S", InDir},
                 1,
                 {{u8"SAVE1.E2S", InDir}, {u8"save2.e2s", InTwin}}},
        // Two files of a case-sensitive folder: the very name wins.
        KeepCase{"OwnSpellingBeforeAnother",
                 {{u8"SAVE1.E2S", InDir}, {u8"save1.e2s", InDir}},
                 {u8"save1.e2s", InDir},
                 1,
                 {{u8"SAVE1.E2S", InDir}, {u8"save1.e2s", InDir}}},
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
        KeepCase{"GoneFromAnEmptyList", {}, {u8"SAVE1.E2S", InDir}, 0, {{u8"SAVE1.E2S", InDir}}}),
    [](const testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

// A selected name whose file went away stays listed; it is looked up alone.
TEST(LocateSaveTest, NameNoLongerListedGoesWhereItsCopyWouldBe) {
    const std::vector<fs::path> twinNames{u8"save5.e2s"};
    // SAVE5.E2S matches save5.e2s without regard to case and takes over the twin's spelling.
    EXPECT_EQ(RowOf(core::LocateSave(WithTwin, twinNames, u8"SAVE5.E2S")),
              RowFor(WithTwin, {u8"save5.e2s", InTwin}));
    // No twin name matches, so the save belongs to the directory under the spelling asked for,
    // with the twin as its fallback.
    EXPECT_EQ(RowOf(core::LocateSave(WithTwin, twinNames, u8"SAVE6.E2S")),
              RowFor(WithTwin, {u8"SAVE6.E2S", InDir}));
    // Without a twin the list of twin names counts for nothing, even though it holds a match.
    EXPECT_EQ(RowOf(core::LocateSave(WithoutTwin, twinNames, u8"SAVE5.E2S")),
              RowFor(WithoutTwin, {u8"SAVE5.E2S", InDir}));
}

// The system's own path text survives the detour through UTF-16 whole.
TEST(PathTextTest, ChineseNamesConvertAsTheStandardLibraryDoes) {
    const fs::path path(u8"C:/游戏/三国群英/SAVE1.E2S");
    EXPECT_EQ(core::Utf16Of(path), u"C:/游戏/三国群英/SAVE1.E2S");
    EXPECT_EQ(core::PathOfUtf16(u"C:/游戏/三国群英/SAVE1.E2S"), path);
    // U+1F600 lies beyond the basic plane: two units in UTF-16 (D83D DE00), four bytes in UTF-8.
    // Converting each unit alone instead of joining the pair would break the name.
    EXPECT_EQ(core::PathOfUtf16(u"SAVE\U0001F600.E2S"), fs::path(u8"SAVE\U0001F600.E2S"));
    EXPECT_EQ(core::Utf16Of(fs::path(u8"SAVE\U0001F600.E2S")), u"SAVE\U0001F600.E2S");
#ifndef _WIN32
    // Bytes that are no UTF-8 in a name on disk: each compares as U+FFFD.
    EXPECT_EQ(core::Utf16Of(fs::path("SAVE\xC3\x28\xFF.E2S")), u"SAVE\uFFFD(\uFFFD.E2S");
#endif
}

struct PatternCase {
    // Names the test, because gtest allows only ASCII letters, digits and underscores there, while
    // the file names hold dots and Chinese, and one is empty.
    const char* label;
    const char8_t* name;
    bool save;
};

class SaveNameTest : public testing::TestWithParam<PatternCase> {};

TEST_P(SaveNameTest, FitsSaveStarDotE2sWithoutRegardToCase) {
    EXPECT_EQ(core::IsSaveName(GetParam().name), GetParam().save) << Shown(GetParam().name);
}

// The shortest fitting name is SAVE.E2S, eight characters with nothing for the star. The suffix
// has to stand at the very end, so SAVE.E2S.E2S fits and SAVE1.E2S.bak does not. Folding keeps
// fullwidth letters fullwidth, so ＳＡＶＥ does not equal SAVE.
INSTANTIATE_TEST_SUITE_P(Names, SaveNameTest,
                         testing::Values(PatternCase{"Upper", u8"SAVE1.E2S", true},
                                         PatternCase{"Lower", u8"save1.e2s", true},
                                         PatternCase{"Mixed", u8"Save10.E2s", true},
                                         PatternCase{"NothingBetween", u8"SAVE.E2S", true},
                                         PatternCase{"Chinese", u8"SAVE三国.E2S", true},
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

// Sorts by UTF-8 bytes, capitals before small letters, which is not the order of UnionOfSaves. It
// merely brings both sides of the comparison into one order, so the test does not depend on that
// of ListSaveNames.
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
    // Four names fit the pattern and four miss it. No two differ only in case, as they would be
    // one file on Windows.
    for (const char8_t* name : {u8"SAVE1.E2S", u8"save2.e2s", u8"Save3.E2s", u8"SAVE三国.E2S",
                                u8"SAVE1.E2S.bak", u8"XSAVE1.E2S", u8"SAVE4.E2", u8"notes.txt"}) {
        fixture::WriteBytes(temp.path() / fs::path(name), save);
    }
    ASSERT_TRUE(fs::create_directory(temp / "SAVE5.E2S"));
    std::vector<std::string> expected{"SAVE1.E2S", "SAVE三国.E2S", "Save3.E2s", "save2.e2s"};
#ifdef _WIN32
    fixture::WriteBytes(temp / "SAVE8.E2S", save);
    ASSERT_TRUE(::SetFileAttributesW((temp / "SAVE8.E2S").c_str(), FILE_ATTRIBUTE_HIDDEN));
#else
    ASSERT_TRUE(fs::create_directory(temp / "elsewhere"));
    fixture::WriteBytes(temp / "elsewhere" / "kept", save);
    // The link's own name is matched and its target's kind decides: SAVE6.E2S leads to a file
    // called kept and is listed. The target is relative to the link's folder, so elsewhere is
    // found beside it.
    fs::create_symlink("elsewhere/kept", temp / "SAVE6.E2S");
    // The target is never created; a link may be made without one, and this one must not be
    // listed.
    fs::create_symlink("elsewhere/gone", temp / "SAVE7.E2S");
    expected.push_back("SAVE6.E2S");
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(core::ListSaveNames(temp.path())), expected);
    // A directory that does not exist reads as an empty list, not as an error. The first listing
    // in ListSavesTest expects the same of a twin.
    EXPECT_TRUE(core::ListSaveNames(temp / "missing").empty());
}

// Both folders read from disk: a twin whose folders are not made yet holds
// nothing, and once made, its copies shadow the directory's.
TEST(ListSavesTest, UnitesTheDirectoryAndItsTwinOnDisk) {
    const fixture::TempDir temp;
    // Neither folder exists yet. Just the game's is made below, so the first listing runs with a
    // twin path that leads nowhere.
    const core::SaveDirs dirs{temp / "game", temp / "VirtualStore" / "game"};
    ASSERT_TRUE(fs::create_directory(dirs.dir));
    const std::vector<std::uint8_t> save = fixture::MakeSampleSave(2);
    fixture::WriteBytes(dirs.dir / "SAVE1.E2S", save);
    fixture::WriteBytes(dirs.dir / "SAVE2.E2S", save);

    std::vector<Row> rows;
    for (const core::SaveEntry& entry : core::ListSaves(dirs)) {
        rows.push_back(RowOf(entry));
    }
    // Both entries carry a fallback into the twin although that folder is not there: a fallback
    // follows from SaveDirs having a twin, not from what is on disk.
    EXPECT_EQ(rows, (std::vector<Row>{RowFor(dirs, {u8"SAVE1.E2S", InDir}),
                                      RowFor(dirs, {u8"SAVE2.E2S", InDir})}));

    // Makes VirtualStore and the folder in it with one call; create_directory would fail because
    // the parent is missing.
    ASSERT_TRUE(fs::create_directories(*dirs.twin));
    fixture::WriteBytes(*dirs.twin / "save2.e2s", save);
    fixture::WriteBytes(*dirs.twin / "SAVE3.E2S", save);
    rows.clear();
    for (const core::SaveEntry& entry : core::ListSaves(dirs)) {
        rows.push_back(RowOf(entry));
    }
    // Four files give three rows: SAVE1 from the directory, save2 shadowing SAVE2, and SAVE3 found
    // just in the twin.
    EXPECT_EQ(rows, (std::vector<Row>{RowFor(dirs, {u8"SAVE1.E2S", InDir}),
                                      RowFor(dirs, {u8"save2.e2s", InTwin}),
                                      RowFor(dirs, {u8"SAVE3.E2S", InTwin})}));
}

#ifdef _WIN32
// _wgetenv gives null for a variable that is not set, and a std::wstring must not be built from
// null. The empty text is then caught by the caller's assertions.
std::wstring Environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? value : L"";
}

// The system's own folders: a game in Program Files (x86) has its twin under
// the user's LocalAppData, as the environment names them; a temporary folder
// has none.
TEST(SystemTwinTest, ProgramFilesX86HasItsTwinInLocalAppData) {
    const std::wstring programFiles = Environment(L"ProgramFiles(x86)");
    const std::wstring local = Environment(L"LOCALAPPDATA");
    // substr(2) below throws on a text of fewer than two characters; three leave at least one
    // after the drive.
    ASSERT_GE(programFiles.size(), 3u);
    ASSERT_FALSE(local.empty());
    const fs::path game = fs::path(programFiles) / fs::path(u8"三国群英");
    const std::optional<fs::path> twin = core::VirtualStoreTwinOf(game);
    ASSERT_TRUE(twin.has_value()) << Shown(game);
    // Built by hand from the rule: if programFiles is C:\Program Files (x86), substr(2) leaves
    // \Program Files (x86), so the drive is gone and the rest follows \VirtualStore under the
    // local folder.
    EXPECT_EQ(Shown(*twin),
              Shown(fs::path(local + L"\\VirtualStore" + programFiles.substr(2) + L"\\三国群英")));
    const fixture::TempDir temp;
    EXPECT_EQ(core::VirtualStoreTwinOf(temp.path()), std::nullopt) << Shown(temp.path());
}
#else
// Only Windows redirects old programs: elsewhere no directory has a twin.
TEST(SystemTwinTest, NoTwinOnThisSystem) {
    // With no known folders there is nothing to compare a directory with, so even a path in
    // Windows's own form gets no twin, and SaveDirsOf leaves the optional empty.
    EXPECT_FALSE(core::sys::KnownFoldersOfUser().has_value());
    EXPECT_EQ(core::VirtualStoreTwinOf(u8"C:\\Program Files (x86)\\三国群英"), std::nullopt);
    const core::SaveDirs dirs = core::SaveDirsOf("/usr/games/三国群英");
    EXPECT_EQ(dirs.twin, std::nullopt);
}
#endif

} // namespace
