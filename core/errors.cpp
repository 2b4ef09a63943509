/*
 * Maps a failed file operation's kind to the Chinese cause shown to the user; the restore wording
 * overrides two kinds and takes the rest from the save wording, so a changed save text usually
 * changes both.
 */
#include "core/errors.h"

namespace core {

std::string SaveErrorText(const FileError& error) {
    switch (error.kind) {
    case ErrorKind::NotFound:
        return "找不到存档文件";
    case ErrorKind::NotAFile:
        return "存档不是普通文件,而是目录或其他设备";
    case ErrorKind::AccessDenied:
        return "没有写入存档的权限,或存档是只读的";
    case ErrorKind::Busy:
        return "存档正被其他程序使用,没有写入任何内容,请等一下重新存盘";
    case ErrorKind::TooShort:
        return "文件太短,不是存档文件";
    case ErrorKind::TooLarge:
        return "文件过大,不是存档文件";
    case ErrorKind::NoSpace:
        return "磁盘空间不足";
    case ErrorKind::Changed:
    case ErrorKind::Replaced:
    case ErrorKind::Refused:
        // Refusals of core's own, which it words where it makes them.
        return error.detail;
    // Leaves the switch for the shared return below, which a kind without a case would also reach.
    case ErrorKind::Io:
        break;
    }
    return "读写存档时系统出错:" + error.detail;
}

std::string RestoreErrorText(const FileError& error) {
    switch (error.kind) {
    case ErrorKind::Busy:
        return "存档正被其他程序使用,没有写入任何内容,请等一下重新恢复";
    // Drops error.detail, which the save text would return for this kind.
    case ErrorKind::Replaced:
        return "存档在恢复时被其他程序换成了另一个文件,没有写入任何内容";
    default:
        return SaveErrorText(error);
    }
}

} // namespace core
