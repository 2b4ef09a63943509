#include "core/rewrite.h"
#include "core/texts.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using core::ErrorKind;

struct TextCase {
    const char* name;
    ErrorKind kind;
    const char* detail; // as a system in English words it
    const char* shown;
    bool partlyWritten = false;
};

class SaveErrorTextTest : public testing::TestWithParam<TextCase> {};

// Every kind core knows has its own Chinese text; the system's words are added
// only to a failure without a kind of its own.
TEST_P(SaveErrorTextTest, SpeaksChinese) {
    const TextCase& c = GetParam();
    core::FileError error{c.kind, c.detail};
    error.partlyWritten = c.partlyWritten;
    EXPECT_EQ(core::SaveErrorText(error), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SaveErrorTextTest,
    testing::Values(
        TextCase{"NotFound", ErrorKind::NotFound, "No such file or directory", "找不到存档文件"},
        TextCase{"NotAFile", ErrorKind::NotAFile, "Is a directory",
                 "存档不是普通文件,而是目录或其他设备"},
        TextCase{"AccessDenied", ErrorKind::AccessDenied, "Permission denied",
                 "没有写入存档的权限,或存档是只读的"},
        TextCase{"ReadOnlyFileSystem", ErrorKind::AccessDenied, "Read-only file system",
                 "没有写入存档的权限,或存档是只读的"},
        TextCase{"Busy", ErrorKind::Busy, "The process cannot access the file",
                 "存档正被其他程序使用,没有写入任何内容,请等一下重新存盘"},
        TextCase{"TooShort", ErrorKind::TooShort, "", "文件太短,不是存档文件"},
        TextCase{"TooLarge", ErrorKind::TooLarge, "File too large", "文件过大,不是存档文件"},
        TextCase{"NoSpace", ErrorKind::NoSpace, "No space left on device", "磁盘空间不足"},
        TextCase{"QuotaFull", ErrorKind::NoSpace, "Disk quota exceeded", "磁盘空间不足"},
        TextCase{"Io", ErrorKind::Io, "Input/output error",
                 "读写存档时系统出错:Input/output error"},
        // A write in place that stopped partway says so before its cause.
        TextCase{"PartlyWrittenFullDisk", ErrorKind::NoSpace, "No space left on device",
                 "存档只写入了一部分,磁盘空间不足", true},
        TextCase{"PartlyWrittenRefused", ErrorKind::AccessDenied, "Permission denied",
                 "存档只写入了一部分,没有写入存档的权限,或存档是只读的", true},
        TextCase{"PartlyWrittenIo", ErrorKind::Io, "Input/output error",
                 "读写存档时系统出错:存档只写入了一部分,Input/output error", true}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Core words its own refusals where it makes them; they are shown as they are.
TEST(SaveErrorTextTest, CoresOwnRefusalsAsWorded) {
    const core::FileError replaced = core::ReplacedError();
    EXPECT_EQ(core::SaveErrorText(replaced), replaced.detail);
    EXPECT_EQ(core::SaveErrorText(core::ChangedError()),
              "存档在读取之后已被其他程序改动,请重新读取!");
}

// A restore's failures speak of the restore, which the player tries again,
// not of 存盘; the texts that name no command stay as a save words them.
TEST(RestoreErrorTextTest, SpeaksOfTheRestore) {
    EXPECT_EQ(core::RestoreErrorText({ErrorKind::Busy, "The process cannot access the file"}),
              "存档正被其他程序使用,没有写入任何内容,请等一下重新恢复");
    EXPECT_EQ(core::RestoreErrorText(core::BusyError()),
              "存档正被其他程序使用,没有写入任何内容,请等一下重新恢复");
    EXPECT_EQ(core::RestoreErrorText(core::ReplacedError()),
              "存档在恢复时被其他程序换成了另一个文件,没有写入任何内容");
    for (const core::FileError& same : {core::FileError{ErrorKind::NotFound, ""},
                                        core::FileError{ErrorKind::Io, "Input/output error"},
                                        core::ChangedError(), core::ShorterInPlaceError()}) {
        EXPECT_EQ(core::RestoreErrorText(same), core::SaveErrorText(same));
    }
}

} // namespace
