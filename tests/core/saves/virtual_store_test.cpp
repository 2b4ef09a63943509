// The twin rule's tests: where Windows keeps its copy of a protected folder for an old program.
//
// The rule is plain text and runs alike on every system; the last tests ask
// the system itself.
#include "core/files/system.h"
#include "core/saves/save_names.h"
#include "core/saves/virtual_store.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#ifdef _WIN32
#include <cwchar>
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

using fixture::Shown;

std::string Shown(const std::optional<std::u16string>& text) {
    return text ? Shown(fs::path(*text)) : "(none)";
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
const core::KnownFolders NoLocalAppData{{u"C:\\Program Files (x86)"}, u""};

#ifdef _WIN32
// Folder names compare as the system compares them.
const core::SameFolderName Compared = core::sys::SameNameText;
#else
// This system keeps no twin: the rule is shown comparing folder names without
// regard to ASCII case, the part of Windows' own comparison the rows below
// need but for those beyond ASCII, which run on Windows.
bool WithoutAsciiCase(std::u16string_view a, std::u16string_view b) {
    const auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}
const core::SameFolderName Compared = WithoutAsciiCase;
#endif

struct TwinCase {
    const char* name;
    const core::KnownFolders* folders;
    const char16_t* dir;
    const char16_t* twin; // nullptr: none
};

class TwinTest : public testing::TestWithParam<TwinCase> {};

TEST_P(TwinTest, FollowsTheFolderWindowsVirtualizes) {
    const TwinCase& c = GetParam();
    const std::optional<std::u16string> twin = core::VirtualStoreTwin(c.dir, *c.folders, Compared);
    const std::optional<std::u16string> expected =
        c.twin ? std::optional<std::u16string>(c.twin) : std::nullopt;
    EXPECT_EQ(twin, expected) << "got " << Shown(twin) << ", expected " << Shown(expected);
}

const TwinCase TwinCases[] = {
    TwinCase{"ChineseFolderInProgramFilesX86", &OnC, u"C:\\Program Files (x86)\\霁川录",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\霁川录"},
    TwinCase{"DeepInProgramFiles", &OnC, u"C:\\Program Files\\Maker\\Game\\Data",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files\\Maker\\Game\\Data"},
    TwinCase{"ProgramFilesItself", &OnC, u"C:\\Program Files",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files"},
    TwinCase{"WindowsFolder", &OnC, u"C:\\Windows\\Games\\霁川",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Windows\\Games\\霁川"},
    TwinCase{"ProgramData", &OnC, u"C:\\ProgramData\\Game",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\ProgramData\\Game"},
    // The twin keeps the directory's own spelling.
    TwinCase{"LetterCase", &OnC, u"c:\\PROGRAM FILES (X86)\\Game",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\PROGRAM FILES (X86)\\Game"},
    TwinCase{"LetterCaseOfTheReportedFolder", &AsWine, u"C:\\Windows\\Game",
             u"C:\\users\\root\\AppData\\Local\\VirtualStore\\Windows\\Game"},
#ifdef _WIN32
    TwinCase{"LetterCaseBeyondAscii", &Cyrillic, u"c:\\ПРОГРАММЫ\\Игра",
             u"C:\\Пользователи\\Иван\\AppData\\Local\\VirtualStore\\ПРОГРАММЫ\\Игра"},
#endif
    TwinCase{"SlashesAndTrailingSeparators", &OnC, u"C:/Program Files (x86)//Game\\/",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Game"},
    TwinCase{"UntidyReportedFolders", &Untidy, u"C:\\Windows\\Game\\",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Windows\\Game"},
    TwinCase{"LongPathPrefix", &OnC, u"\\\\?\\C:\\Program Files (x86)\\Game",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Game"},
    // "\\.\C:\..." too names the drive's path itself.
    TwinCase{"DevicePathPrefix", &OnC, u"\\\\.\\C:\\Program Files (x86)\\Game",
             u"C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Game"},
    TwinCase{"SystemOnDriveD", &OnD, u"d:\\Program Files (x86)\\Game",
             u"D:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Game"},
    TwinCase{"FolderBesideProgramFiles", &OnC, u"C:\\Program Files Games\\Game", nullptr},
    TwinCase{"NameLongerThanProgramFilesX86", &OnC, u"C:\\Program Files (x86)2\\Game", nullptr},
    TwinCase{"OutsideEveryFolder", &OnC, u"C:\\Games\\霁川录", nullptr},
    TwinCase{"PlayersOwnFolder", &OnC, u"C:\\Users\\player\\Desktop\\霁川", nullptr},
    TwinCase{"DriveRoot", &OnC, u"C:\\", nullptr},
    TwinCase{"ProgramFilesOnAnotherDrive", &OnC, u"D:\\Program Files (x86)\\Game", nullptr},
    TwinCase{"SystemOnDriveDGameOnC", &OnD, u"C:\\Program Files (x86)\\Game", nullptr},
    TwinCase{"NetworkPath", &OnC, u"\\\\server\\share\\Program Files (x86)\\Game", nullptr},
    TwinCase{"NetworkPathWithSlashes", &OnC, u"//server/share/Program Files/Game", nullptr},
    TwinCase{"LongNetworkPath", &OnC, u"\\\\?\\UNC\\server\\C$\\Program Files\\Game", nullptr},
    TwinCase{"DriveRelativePath", &OnC, u"C:Program Files (x86)\\Game", nullptr},
    TwinCase{"NoLocalAppData", &NoLocalAppData, u"C:\\Program Files (x86)\\Game", nullptr}};

INSTANTIATE_TEST_SUITE_P(Dirs, TwinTest, testing::ValuesIn(TwinCases),
                         [](const testing::TestParamInfo<TwinCase>& info) {
                             return info.param.name;
                         });

#ifdef _WIN32
std::wstring Environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? value : L"";
}

// The game's folder in Program Files (x86), made for the test and gone after;
// named by the process, since the cases run side by side in one prefix and
// one case's clean-up must not take another's folder away.
class GameFolder {
public:
    GameFolder() {
        const fs::path programFiles(Environment(L"ProgramFiles(x86)"));
        path_ = programFiles / fs::path(u8"霁川录 存档修改器测试");
        path_ += L" " + std::to_wstring(::GetCurrentProcessId());
        fs::create_directories(path_);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;
    ~GameFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::wstring ShortForm(const fs::path& path) {
    std::wstring out(MAX_PATH, L'\0');
    out.resize(::GetShortPathNameW(path.c_str(), out.data(), MAX_PATH));
    return out;
}

// One folder as the program may be started from it: the twin is the one
// Windows uses for the long full form.
struct FormCase {
    const char* name;
    std::wstring (*form)(const fs::path& game);
};

class SystemTwinTest : public testing::TestWithParam<FormCase> {};

TEST_P(SystemTwinTest, ProgramFilesX86HasItsTwinInLocalAppData) {
    const std::wstring programFiles = Environment(L"ProgramFiles(x86)");
    const std::wstring local = Environment(L"LOCALAPPDATA");
    ASSERT_GE(programFiles.size(), 3u);
    ASSERT_FALSE(local.empty());
    const GameFolder game;
    const fs::path started(GetParam().form(game.path()));
    ASSERT_FALSE(started.empty());
    const std::optional<fs::path> twin = core::VirtualStoreTwinOf(started);
    ASSERT_TRUE(twin.has_value()) << Shown(started);
    EXPECT_EQ(Shown(*twin), Shown(fs::path(local + L"\\VirtualStore" + programFiles.substr(2) +
                                           L"\\" + game.path().filename().native())))
        << Shown(started);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SystemTwinTest,
    testing::Values(
        FormCase{"Long", [](const fs::path& game) { return game.native(); }},
        // C:\PROGRA~2\...: started through 8.3 names.
        FormCase{"ShortNames", [](const fs::path& game) { return ShortForm(game); }},
        FormCase{"TrailingDot", [](const fs::path& game) { return game.native() + L"."; }},
        FormCase{"TrailingDotsAndSpaces",
                 [](const fs::path& game) { return game.native() + L". . "; }},
        FormCase{"DevicePath", [](const fs::path& game) { return L"\\\\.\\" + game.native(); }},
        FormCase{"ShortNamesAsDevicePath",
                 [](const fs::path& game) { return L"\\\\.\\" + ShortForm(game); }},
        FormCase{"ForwardSlashes",
                 [](const fs::path& game) {
                     std::wstring text = game.native();
                     std::replace(text.begin(), text.end(), L'\\', L'/');
                     return text;
                 }}),
    [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

// The short form is another text: the rows above that use it show something.
TEST(ShortFormTest, ProgramFilesX86HasAShortFormOfItsOwn) {
    const GameFolder game;
    EXPECT_NE(ShortForm(game.path()), game.path().native());
}

// A folder outside every virtualized one has no twin.
TEST(NoTwinTest, TemporaryFolderHasNone) {
    const fixture::TempDir temp;
    EXPECT_EQ(core::VirtualStoreTwinOf(temp.path()), std::nullopt) << Shown(temp.path());
}
#else
// Only Windows redirects old programs: elsewhere no directory has a twin.
TEST(SystemTwinTest, NoTwinOnThisSystem) {
    EXPECT_FALSE(core::sys::KnownFoldersOfUser().has_value());
    EXPECT_EQ(core::VirtualStoreTwinOf(u8"C:\\Program Files (x86)\\霁川录"), std::nullopt);
    const core::SaveDirs dirs = core::SaveDirsOf("/usr/games/霁川录");
    EXPECT_EQ(dirs.twin, std::nullopt);
}
#endif

} // namespace
