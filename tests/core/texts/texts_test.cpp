#include "core/files/rewrite.h"
#include "core/texts/texts.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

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

struct ValueCase {
    const char* name;
    core::FileError error;
    const char* shown;
};

class ErrorValueTextTest : public testing::TestWithParam<ValueCase> {};

// The file layer tells its errors as values; the texts word them, core's own
// reasons and the temporary file that stays included.
TEST_P(ErrorValueTextTest, WordsTheValues) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(core::SaveErrorText(c.error), c.shown);
}

core::FileError Staying(core::FileError error) {
    error.tempFileStays = ".SAVE01.E2S.0123abcd.tmp";
    return error;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ErrorValueTextTest,
    testing::Values(
        ValueCase{"Replaced", core::ErrorOf(core::Reason::Replaced),
                  "存档在存盘时被其他程序换成了另一个文件,没有写入任何内容"},
        ValueCase{"Changed", core::ErrorOf(core::Reason::Changed),
                  "存档在读取之后已被其他程序改动,请重新读取!"},
        ValueCase{"ShorterInPlace", core::ErrorOf(core::Reason::ShorterInPlace),
                  "存档只能在原处写入,而新内容比它短,没有写入任何内容"},
        ValueCase{"ChangedWithATemporaryFileThatStays",
                  Staying(core::ErrorOf(core::Reason::Changed)),
                  "存档在读取之后已被其他程序改动,请重新读取!,"
                  "存档旁留下了一个无法删除的临时文件:.SAVE01.E2S.0123abcd.tmp"},
        ValueCase{"ChangedAsTheSystemTellsIt", Staying({ErrorKind::Changed, "Input/output error"}),
                  "Input/output error,存档旁留下了一个无法删除的临时文件:.SAVE01.E2S.0123abcd.tmp"},
        ValueCase{"IoWithATemporaryFileThatStays", Staying({ErrorKind::Io, "Input/output error"}),
                  "读写存档时系统出错:Input/output error,"
                  "存档旁留下了一个无法删除的临时文件:.SAVE01.E2S.0123abcd.tmp"},
        // A system with no words for its code.
        ValueCase{"IoOfACodeAlone", {ErrorKind::Io, "", 1117}, "读写存档时系统出错:系统错误 1117"}),
    [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// A backup's failure of the system with no words is told by its code too.
TEST(BackupErrorTextTest, TellsACodeWithoutWords) {
    EXPECT_EQ(core::BackupErrorText({ErrorKind::Io, "", 1117}), "系统错误 1117");
    EXPECT_EQ(core::BackupErrorText({ErrorKind::Io, "Input/output error", 5}),
              "Input/output error");
}

// A success's notice names the temporary file that stays.
TEST(NoticeTest, NamesTheTemporaryFileThatStays) {
    const core::Notice none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(core::NoticeText(none), "");
    const core::Notice stays(".SAVE01.E2S.0123abcd.tmp");
    EXPECT_FALSE(stays.empty());
    EXPECT_EQ(stays.tempFileStays(), ".SAVE01.E2S.0123abcd.tmp");
    EXPECT_EQ(core::NoticeText(stays),
              "存档旁留下了一个无法删除的临时文件:.SAVE01.E2S.0123abcd.tmp");
}

} // namespace
