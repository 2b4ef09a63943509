#pragma once

#include "core/result.h"

#include <string>

namespace core {

// The cause of a failed save as the window shows it after "在存盘时出现了以下错误:",
// in Simplified Chinese (UTF-8) whatever the system's language: each kind of
// error has its own text, and only a failure of the system with no kind of its
// own (ErrorKind::Io) adds the system's description.
std::string SaveErrorText(const FileError& error);

// The cause of a failed restore as the window shows it after
// "在恢复存档时出现了以下错误:": a save's text, but where it speaks of 存盘 it
// speaks of the restore.
std::string RestoreErrorText(const FileError& error);

} // namespace core
