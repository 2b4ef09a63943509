#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace core {

enum class ErrorKind {
    NotFound,     // no such file
    NotAFile,     // a directory or other non-regular file stands at the path
    AccessDenied, // permissions or a read-only file system refuse the access
    Busy,         // another program holds the file (the game has it open, another save runs)
    TooShort,     // the file is too short to hold the leader's record area
    TooLarge,     // longer than a save's positions can address
    NoSpace,      // the disk or a quota is full
    Changed,      // the save's bytes are no longer those the roster was read from
    Replaced,     // another file took the save's name while it was being written
    Refused,      // core refuses the write for a reason of its own, worded in detail
    Io,           // any other failure of the system
};

// What core itself found wrong, where no call of the system failed; core's
// texts (core/texts/texts.h) word each.
enum class Reason {
    None,           // a failure of the system, or a refusal worded in the detail
    Replaced,       // another file took the save's name while it was being written
    OtherSave,      // another save of the same file runs
    Changed,        // the save's bytes are no longer those that were read
    ShorterInPlace, // new bytes shorter than a file that can only be written in place
    NoHomeFolder,   // the system names no home folder of the user (Linux)
    NoLocalAppData, // the system names no local application data folder (Windows)
};

// What went wrong: its kind, the system's own description of the cause
// (UTF-8) and what else the player must be told of it.
struct FileError {
    ErrorKind kind;
    std::string detail;
    // The system's own number for it (errno, a Windows error code); 0 for
    // core's own.
    unsigned long code = 0;
    Reason reason = Reason::None;
    // A write in place failed once it had begun: the file holds some new
    // bytes and some old.
    bool partlyWritten = false;
    // The name (UTF-8) of a temporary file the directory would not let go,
    // which stays beside the save; empty when none does.
    std::string tempFileStays = {};
};

// The error of core's own `reason`, of the kind it is told as.
constexpr ErrorKind ReasonKind(Reason reason) {
    switch (reason) {
    case Reason::Replaced:
        return ErrorKind::Replaced;
    case Reason::OtherSave:
        return ErrorKind::Busy;
    case Reason::Changed:
        return ErrorKind::Changed;
    case Reason::ShorterInPlace:
        return ErrorKind::Refused;
    case Reason::NoHomeFolder:
    case Reason::NoLocalAppData:
        return ErrorKind::NotFound;
    case Reason::None:
        break;
    }
    return ErrorKind::Io;
}
inline FileError ErrorOf(Reason reason) {
    return {ReasonKind(reason), {}, 0, reason};
}

// A value or the error that kept it from being made.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(FileError error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const FileError& error() const { return std::get<FileError>(state_); }

private:
    std::variant<T, FileError> state_;
};

// What the player should still be told of an operation that succeeded: the
// temporary file a directory would not let go. Core's texts word it
// (NoticeText); empty when there is nothing.
class Notice {
public:
    Notice() = default;
    // Of the temporary file `name` (UTF-8) that stays beside the save.
    explicit Notice(std::string name) : stays_(std::move(name)) {}

    const std::string& tempFileStays() const { return stays_; }
    bool empty() const { return stays_.empty(); }

private:
    std::string stays_;
};

// An operation that succeeded, with what the player should still be told of
// it.
struct Done {
    Notice notice;
};
using Status = Result<Done>;

} // namespace core
