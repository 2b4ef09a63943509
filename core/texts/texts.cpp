// The texts of core that a player reads, put together from the catalog.
#include "core/texts/texts.h"

#include <utility>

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

std::string TempFileStaysText(const std::string& name) {
    return Text(texts::TempFileStays) + name;
}

// The words of an error shown as it is worded: core's own reason, or else its
// detail (the system's description, or where the system has none its code);
// then the temporary file that stays.
std::string Worded(const FileError& error) {
    std::string text = error.reason != Reason::None              ? ReasonText(error.reason)
                       : error.detail.empty() && error.code != 0 ? SystemErrorText(error.code)
                                                                 : error.detail;
    if (!error.tempFileStays.empty()) {
        text += "," + TempFileStaysText(error.tempFileStays);
    }
    return text;
}

// Core's own error for `reason`, its words in its detail too.
FileError WordedError(Reason reason) {
    FileError error = ErrorOf(reason);
    error.detail = ReasonText(reason);
    return error;
}

} // namespace

std::string NoticeText(const Notice& notice) {
    return notice.empty() ? std::string() : TempFileStaysText(notice.tempFileStays());
}

std::string ReasonText(Reason reason) {
    switch (reason) {
    case Reason::Replaced:
        return Text(texts::Replaced);
    case Reason::OtherSave:
        return Text(texts::OtherSaveRunning);
    case Reason::Changed:
        return Text(texts::Changed);
    case Reason::ShorterInPlace:
        return Text(texts::ShorterInPlace);
    case Reason::NoHomeFolder:
        return Text(texts::NoHomeFolder);
    case Reason::NoLocalAppData:
        return Text(texts::NoLocalAppData);
    case Reason::None:
        break;
    }
    return {};
}

std::string SaveErrorText(const FileError& error) {
    // A write in place that stopped partway says so before its cause.
    const std::string partly = error.partlyWritten ? Text(texts::PartlyWritten) : std::string();
    switch (error.kind) {
    case ErrorKind::Changed:
    case ErrorKind::Replaced:
    case ErrorKind::Refused:
        // Refusals of core's own, shown as worded.
        return partly + Worded(error);
    case ErrorKind::Io:
        return Text(texts::SystemFailed) + partly + Worded(error);
    default:
        return partly + KindText(error);
    }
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
        return Worded(error);
    }
}

std::string SystemErrorText(unsigned long code) {
    return Text(texts::SystemError) + std::to_string(code);
}

FileError ReplacedError() {
    return WordedError(Reason::Replaced);
}

FileError BusyError() {
    return WordedError(Reason::OtherSave);
}

FileError ChangedError() {
    return WordedError(Reason::Changed);
}

FileError ShorterInPlaceError() {
    return WordedError(Reason::ShorterInPlace);
}

FileError RunAsAdministratorError() {
    return {ErrorKind::Refused, Text(texts::RunAsAdministrator)};
}

FileError BackupNotASaveError(const FileError& cause) {
    return {ErrorKind::Refused, Text(texts::BackupNotASave) + SaveErrorText(cause)};
}

} // namespace core
