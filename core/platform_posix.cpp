#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace core::platform {
namespace {

FileError ErrorFrom(int err) {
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

FileError LastError() {
    return ErrorFrom(errno);
}

// Closes on every path out of a function.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failure of the close itself can be reported.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Opens without blocking on a FIFO or device, then insists on a regular file.
Result<struct stat> OpenRegular(const std::filesystem::path& path, int flags, Fd& fd) {
    fd.reset(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        return LastError();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return LastError();
    }
    if (S_ISDIR(st.st_mode)) {
        return ErrorFrom(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        // A FIFO, device or socket: no system error names it, but it is not a save.
        return FileError{ErrorKind::NotAFile, std::generic_category().message(EINVAL)};
    }
    return st;
}

Status ReadAll(int fd, const struct stat& st, std::vector<std::uint8_t>& bytes) {
    if (st.st_size > MaxFileLength) {
        return FileError{ErrorKind::TooLarge, std::generic_category().message(EFBIG)};
    }
    // Room for the read that finds the end, so that it never moves the bytes.
    constexpr std::size_t Probe = 4096;
    bytes.reserve(static_cast<std::size_t>(st.st_size) + Probe);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) {
            // The file may have grown since fstat; read until the real end.
            if (bytes.size() >= static_cast<std::size_t>(MaxFileLength)) {
                return FileError{ErrorKind::TooLarge, std::generic_category().message(EFBIG)};
            }
            bytes.resize(bytes.size() + Probe);
        }
        const ssize_t got =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return Done{};
}

Status WriteAll(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, data, size, at);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        data += put;
        size -= static_cast<std::size_t>(put);
        at += put;
    }
    return Done{};
}

Status SyncFd(int fd) {
    if (::fsync(fd) != 0) {
        return LastError();
    }
    return Done{};
}

// The fallback that keeps the file's identity: only the changed bytes, in place.
Status WriteInPlace(int fd, const std::vector<std::uint8_t>& bytes, ByteRange range) {
    if (auto s = WriteAll(fd, bytes.data() + range.begin, range.end - range.begin,
                          static_cast<off_t>(range.begin));
        !s) {
        return s;
    }
    return SyncFd(fd);
}

struct TempFile {
    Fd fd;
    std::string path;
    bool keep = false;
    ~TempFile() {
        if (!path.empty() && !keep) {
            ::unlink(path.c_str());
        }
    }
};

bool DirectoryRefusesWrites(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

} // namespace

Result<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path) {
    Fd fd;
    auto st = OpenRegular(path, O_RDONLY, fd);
    if (!st) {
        return st.error();
    }
    std::vector<std::uint8_t> bytes;
    if (auto s = ReadAll(fd.get(), st.value(), bytes); !s) {
        return s.error();
    }
    return bytes;
}

Status RewriteFile(const std::filesystem::path& path, const Patch& patch) {
    Fd target;
    auto opened = OpenRegular(path, O_RDWR, target);
    if (!opened) {
        return opened.error();
    }
    const struct stat st = opened.value();
    std::vector<std::uint8_t> bytes;
    if (auto s = ReadAll(target.get(), st, bytes); !s) {
        return s;
    }
    const std::vector<std::uint8_t> original = bytes;
    const ByteRange range = patch(bytes);
    if (bytes == original) {
        return Done{};
    }
    if (st.st_nlink > 1) {
        return WriteInPlace(target.get(), bytes, range);
    }

    // The temporary file goes beside the real file, so that a link to it
    // survives and the rename stays on one file system. Its leading dot keeps
    // it out of the save list.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return LastError();
    }
    const std::filesystem::path real(resolved);
    TempFile temp;
    // Built by appending: GCC 12 at -O3 warns falsely on "." + std::string.
    std::string name(1, '.');
    name.append(real.filename().string()).append(".XXXXXX");
    std::string pattern = (real.parent_path() / name).string();
    temp.fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!temp.fd.valid()) {
        if (DirectoryRefusesWrites(errno)) {
            return WriteInPlace(target.get(), bytes, range);
        }
        return LastError();
    }
    temp.path = pattern;
    if (::fchmod(temp.fd.get(), st.st_mode & 07777) != 0) {
        return LastError();
    }
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(temp.fd.get(), st.st_uid, st.st_gid) != 0) {
        // A replace would hand the file to another owner: keep it instead.
        return WriteInPlace(target.get(), bytes, range);
    }
    if (auto s = WriteAll(temp.fd.get(), bytes.data(), bytes.size(), 0); !s) {
        return s;
    }
    if (auto s = SyncFd(temp.fd.get()); !s) {
        return s;
    }
    if (temp.fd.close() != 0) {
        return LastError();
    }
    if (::rename(temp.path.c_str(), resolved) != 0) {
        return LastError();
    }
    temp.keep = true;

    Fd dir(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        return LastError();
    }
    if (::fsync(dir.get()) != 0 && errno != EINVAL) {
        return LastError();
    }
    return Done{};
}

} // namespace core::platform
