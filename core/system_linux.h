#pragma once

// What every Linux file of core shares: the system's error numbers as core's
// errors with the system's own text, and a descriptor that closes.
#include "core/result.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <unistd.h>

namespace core::posix {

inline FileError ErrorFrom(int err) {
    ErrorKind kind = ErrorKind::Io;
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        kind = ErrorKind::NotFound;
        break;
    case EISDIR:
        kind = ErrorKind::NotAFile;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        kind = ErrorKind::AccessDenied;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        kind = ErrorKind::NoSpace;
        break;
    default:
        break;
    }
    return {kind, std::generic_category().message(err)};
}

inline FileError LastError() {
    return ErrorFrom(errno);
}

// What tells this process and this moment apart, for temporary names.
inline std::uint64_t UniqueSeed() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(::getpid()) << 40) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ static_cast<std::uint64_t>(now.tv_nsec);
}

// Closes on every path out of a function.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(-1); }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now, so that a failure of the close itself can be told.
    int close() {
        const int rc = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

} // namespace core::posix
