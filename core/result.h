#pragma once

#include <string>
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

// What went wrong, with the system's own description of the cause (UTF-8).
struct FileError {
    ErrorKind kind;
    std::string detail;
    // The system's own number for it (errno, a Windows error code); 0 for
    // core's own.
    unsigned long code = 0;
};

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

// An operation that succeeded, with what the player should still be told of
// it (UTF-8; empty when there is nothing).
struct Done {
    std::string notice;
};
using Status = Result<Done>;

} // namespace core
