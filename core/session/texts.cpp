// The texts of core that a player reads, put together from the catalog.
#include "core/session/texts.h"

namespace core {
namespace {

std::string Text(std::string_view text) {
    return std::string(text);
}

// The text of the error's own kind; empty for a kind worded where it is made.
std::string KindText(const FileError& error) {
    switch (error.kind) {
    case ErrorKind::NotFound:
        return Text(texts::NotFound);
    case ErrorKind::NotAFile:
        return Text(texts::NotAFile);
    case ErrorKind::AccessDenied:
        return Text(texts::AccessDenied);
    case ErrorKind::Busy:
        return Text(texts::Busy);
    case ErrorKind::TooShort:
        return Text(texts::TooShort);
    case ErrorKind::TooLarge:
        return Text(texts::TooLarge);
    case ErrorKind::NoSpace:
        return Text(texts::NoSpace);
    case ErrorKind::Changed:
    case ErrorKind::Replaced:
    case ErrorKind::Refused:
    case ErrorKind::Io:
        break;
    }
    return {};
}

} // namespace

std::string SaveErrorText(const FileError& error) {
    switch (error.kind) {
    case ErrorKind::Changed:
    case ErrorKind::Replaced:
    case ErrorKind::Refused:
        // Refusals of core's own, worded where they are made.
        return error.detail;
    case ErrorKind::Io:
        return Text(texts::SystemFailed) + error.detail;
    default:
        break;
    }
    // A write in place that stopped partway says so before its cause, which
    // its kind's own text then words.
    const bool partly = error.detail.rfind(texts::PartlyWritten, 0) == 0;
    return (partly ? Text(texts::PartlyWritten) : std::string()) + KindText(error);
}

std::string RestoreErrorText(const FileError& error) {
    switch (error.kind) {
    case ErrorKind::Busy:
        return Text(texts::RestoreBusy);
    case ErrorKind::Replaced:
        return Text(texts::RestoreReplaced);
    default:
        return SaveErrorText(error);
    }
}

std::string BackupErrorText(const FileError& error) {
    switch (error.kind) {
    case ErrorKind::NotFound:
        return Text(texts::BackupPathNotFound);
    case ErrorKind::AccessDenied:
        return Text(texts::BackupAccessDenied);
    case ErrorKind::NoSpace:
        return Text(texts::NoSpace);
    default:
        return error.detail;
    }
}

std::string SystemErrorText(unsigned long code) {
    return Text(texts::SystemError) + std::to_string(code);
}

FileError ReplacedError() {
    return {ErrorKind::Replaced, Text(texts::Replaced)};
}

FileError BusyError() {
    return {ErrorKind::Busy, Text(texts::OtherSaveRunning)};
}

FileError ChangedError() {
    return {ErrorKind::Changed, Text(texts::Changed)};
}

FileError ShorterInPlaceError() {
    return {ErrorKind::Refused, Text(texts::ShorterInPlace)};
}

FileError RunAsAdministratorError() {
    return {ErrorKind::Refused, Text(texts::RunAsAdministrator)};
}

FileError BackupNotASaveError(const FileError& cause) {
    return {ErrorKind::Refused, Text(texts::BackupNotASave) + SaveErrorText(cause)};
}

} // namespace core
