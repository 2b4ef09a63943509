#pragma once

// Every text of core that a player reads, in Simplified Chinese (UTF-8)
// whatever the system's language: the causes of a failed save, load, backup
// or restore, core's own refusals, and the words of the sides.
#include "core/files/result.h"

#include <string>
#include <string_view>

namespace core {

namespace texts {

// The cause of a failed save, one text for each kind of error.
inline constexpr std::string_view NotFound = "找不到存档文件";
inline constexpr std::string_view NotAFile = "存档不是普通文件,而是目录或其他设备";
inline constexpr std::string_view AccessDenied = "没有写入存档的权限,或存档是只读的";
inline constexpr std::string_view Busy = "存档正被其他程序使用,没有写入任何内容,请等一下重新存盘";
inline constexpr std::string_view TooShort = "文件太短,不是存档文件";
inline constexpr std::string_view TooLarge = "文件过大,不是存档文件";
inline constexpr std::string_view NoSpace = "磁盘空间不足";
// Before the system's own words, for a failure with no kind of its own.
inline constexpr std::string_view SystemFailed = "读写存档时系统出错:";
// The system's error code, where the system has no words for it.
inline constexpr std::string_view SystemError = "系统错误 ";

// Core's own refusals of a save.
inline constexpr std::string_view Replaced =
    "存档在存盘时被其他程序换成了另一个文件,没有写入任何内容";
inline constexpr std::string_view OtherSaveRunning =
    "另一个程序在存盘,没有写入任何内容,请等一下重新存盘";
inline constexpr std::string_view Changed = "存档在读取之后已被其他程序改动,请重新读取!";
inline constexpr std::string_view ShorterInPlace =
    "存档只能在原处写入,而新内容比它短,没有写入任何内容";
// A restore's words where a save's speak of 存盘.
inline constexpr std::string_view RestoreBusy =
    "存档正被其他程序使用,没有写入任何内容,请等一下重新恢复";
inline constexpr std::string_view RestoreReplaced =
    "存档在恢复时被其他程序换成了另一个文件,没有写入任何内容";
// Before the cause of a write in place that failed after it began.
inline constexpr std::string_view PartlyWritten = "存档只写入了一部分,";
// Before the name of a temporary file the directory would not let go.
inline constexpr std::string_view TempFileStays = "存档旁留下了一个无法删除的临时文件:";

// The backups.
inline constexpr std::string_view BackupFailed = "无法备份原存档:";
inline constexpr std::string_view BackupPathNotFound = "找不到文件或文件夹";
inline constexpr std::string_view BackupAccessDenied = "拒绝访问";
inline constexpr std::string_view NoHomeFolder = "系统没有给出用户的主文件夹";
inline constexpr std::string_view NoLocalAppData = "系统没有给出用户的本地应用数据文件夹";
// The name of a backup folder for saves at the root of a drive.
inline constexpr std::string_view RootFolder = "根目录";
inline constexpr std::string_view BackupGone = "备份已不存在";
inline constexpr std::string_view BackupUnreadable = "无法读取备份:";
// Before the cause (the text of a failed load) of a backup that cannot be
// loaded as a save, which is never restored.
inline constexpr std::string_view BackupNotASave = "备份不是能读取的存档,没有写入任何内容:";

// The game's directory holds a newer copy than the twin's: the game runs as
// administrator, and the editor may not write that copy.
inline constexpr std::string_view RunAsAdministrator =
    "存档是以管理员身份运行的游戏写入的,没有写入任何内容,请以管理员身份运行修改器";

// The sides, as the side and hero lists show them.
inline constexpr std::string_view OwnSuffix = "-我方";
inline constexpr std::string_view EnemySuffix = "-敌方";
inline constexpr std::string_view OwnHero = "我方将领";
inline constexpr std::string_view EnemyHero = "敌方将领";

} // namespace texts

// The words of core's own `reason`; empty for Reason::None.
std::string ReasonText(Reason reason);

// What the player is still told of a success (UTF-8); empty when nothing.
std::string NoticeText(const Notice& notice);

// The cause of a failed save as the window shows it after "在存盘时出现了以下错误:":
// each kind of error has its own text, core's refusals are shown as worded
// (with the temporary file that stays), and only a failure of the system with
// no kind of its own (ErrorKind::Io) adds the system's description. A write in
// place that stopped partway says so first.
std::string SaveErrorText(const FileError& error);

// The cause of a failed restore as the window shows it after
// "在恢复存档时出现了以下错误:": a save's text, but where it speaks of 存盘 it
// speaks of the restore.
std::string RestoreErrorText(const FileError& error);

// The cause of a failed backup: the common kinds in Chinese, the system's
// own text otherwise, after "无法备份原存档:".
std::string BackupErrorText(const FileError& error);

// The system's error `code` where the system has no text for it.
std::string SystemErrorText(unsigned long code);

// The refusal of a save whose file another program replaced meanwhile (renamed
// a file over it, or put a link in its place).
FileError ReplacedError();

// The refusal of a save while another save of the same file runs (another
// editor), once it has been waited for a moment.
FileError BusyError();

// The refusal of a save whose bytes another program (the game itself) has
// written since they were read: saving would undo its changes.
FileError ChangedError();

// The refusal of new bytes shorter than the file where they can only be
// written in place, which cannot shorten it.
FileError ShorterInPlaceError();

// The refusal of a write into the game's directory's copy of a save, newer
// than the twin's, that the system refuses for want of rights: a game run as
// administrator writes only that copy, and the twin's would never be seen.
FileError RunAsAdministratorError();

// The refusal of a restore from a backup that is no loadable save, with the
// load's own cause (`cause`, its kind TooShort or TooLarge).
FileError BackupNotASaveError(const FileError& cause);

} // namespace core
