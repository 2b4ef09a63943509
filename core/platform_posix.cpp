#include "core/platform.h"

#include <acl/libacl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace core::platform {
namespace {

std::function<void()> beforeCommit;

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
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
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
Result<struct stat> OpenRegular(int dir, const char* name, int flags, Fd& fd) {
    fd.reset(::openat(dir, name, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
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

// The most one read moves: a part the hasher takes while it is in the cache.
constexpr std::size_t Part = std::size_t{1} << 20;

Status ReadAll(int fd, const struct stat& st, std::vector<std::uint8_t>& bytes,
               FingerprintHasher* hasher) {
    if (st.st_size > MaxFileLength) {
        return FileError{ErrorKind::TooLarge, std::generic_category().message(EFBIG)};
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    // Read in parts that stay in the cache for the hasher. Once the measured
    // length is read, a small probe finds the real end: the file may have
    // grown since fstat.
    std::uint8_t probe[4096];
    std::size_t done = 0;
    while (true) {
        const bool probing = done >= bytes.size();
        std::uint8_t* into = probing ? probe : bytes.data() + done;
        const std::size_t room = probing ? sizeof probe : std::min(bytes.size() - done, Part);
        const ssize_t got = ::pread(fd, into, room, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (got == 0) {
            break;
        }
        const auto count = static_cast<std::size_t>(got);
        if (probing) {
            if (done + count > static_cast<std::size_t>(MaxFileLength)) {
                return FileError{ErrorKind::TooLarge, std::generic_category().message(EFBIG)};
            }
            bytes.insert(bytes.end(), probe, probe + count);
        }
        if (hasher != nullptr) {
            hasher->Add({bytes.data() + done, count});
        }
        done += count;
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

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `dir` is still the file `st` describes (no link followed).
Result<bool> StillNamed(int dir, const std::string& name, const struct stat& st) {
    struct stat now {};
    if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        return LastError();
    }
    return SameFile(now, st);
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    return h * 0xBF58476D1CE4E5B9ull;
}

std::uint64_t NameHash(const std::string& name) {
    return FingerprintOf({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}).Hash;
}

void AppendHex(std::string& out, std::uint64_t value, int digits) {
    static constexpr char Digits[] = "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out.push_back(Digits[(value >> shift) & 0xF]);
    }
}

// A temporary file of the save `name` is named "." + stem + "." + 8 hex digits
// + ".tmp". The leading dot keeps it out of the save list; the stem is the
// save's name, or for a long name its start and a hash of the whole, so that
// the temporary name stays well within the system's limit.
constexpr std::size_t LongestStem = 64;
constexpr std::size_t UniqueDigits = 8;
constexpr std::string_view TempSuffix = ".tmp";

std::string TempPrefix(const std::string& name) {
    std::string prefix(1, '.');
    if (name.size() <= LongestStem) {
        prefix.append(name);
    } else {
        // Cut before a UTF-8 continuation byte never splits a character.
        std::size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        prefix.append(name, 0, cut).push_back('~');
        AppendHex(prefix, NameHash(name), 16);
    }
    prefix.push_back('.');
    return prefix;
}

bool IsTempOf(std::string_view candidate, const std::string& prefix) {
    if (candidate.size() != prefix.size() + UniqueDigits + TempSuffix.size() ||
        candidate.substr(0, prefix.size()) != prefix ||
        candidate.substr(prefix.size() + UniqueDigits) != TempSuffix) {
        return false;
    }
    const std::string_view unique = candidate.substr(prefix.size(), UniqueDigits);
    return std::all_of(unique.begin(), unique.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Takes the lock that marks a temporary file as in use by a running save.
bool TryLock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Removes the temporary files of `name` that no running save holds: those a
// killed save left behind. Best effort: a leftover that cannot be removed
// harms nothing but the space it takes.
void RemoveLeftovers(int dir, const std::string& name) {
    // Read straight from the directory's own descriptor: nothing of the
    // listing can fail the save.
    const std::string prefix = TempPrefix(name);
    std::vector<std::string> found;
    alignas(dirent64) char buffer[16384];
    while (true) {
        const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            if (IsTempOf(entry->d_name, prefix)) {
                found.emplace_back(entry->d_name);
            }
            at += entry->d_reclen;
        }
    }
    for (const std::string& leftover : found) {
        Fd fd(::openat(dir, leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !TryLock(fd.get())) {
            continue;
        }
        const Result<bool> same = StillNamed(dir, leftover, st);
        if (same && same.value()) {
            ::unlinkat(dir, leftover.c_str(), 0);
        }
    }
}

struct TempFile {
    int dir = -1;
    Fd fd;
    std::string name;
    bool keep = false;
    ~TempFile() {
        if (!name.empty() && !keep) {
            ::unlinkat(dir, name.c_str(), 0);
        }
    }
};

bool DirectoryRefusesWrites(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

enum class Created { Yes, Refused, Failed };

// Creates the temporary file of `name`, locked for as long as it is open.
Created CreateTemp(int dir, const std::string& name, TempFile& temp, FileError& error) {
    static std::atomic<std::uint64_t> serial{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t seed =
        Mix(Mix(static_cast<std::uint64_t>(::getpid()), static_cast<std::uint64_t>(now.tv_sec)),
            static_cast<std::uint64_t>(now.tv_nsec));
    const std::string prefix = TempPrefix(name);
    temp.dir = dir;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix;
        AppendHex(candidate, Mix(seed, ++serial), static_cast<int>(UniqueDigits));
        candidate.append(TempSuffix);
        Fd fd(::openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600));
        if (!fd.valid()) {
            if (errno == EEXIST) {
                continue;
            }
            if (DirectoryRefusesWrites(errno) || errno == ENAMETOOLONG) {
                return Created::Refused;
            }
            error = LastError();
            return Created::Failed;
        }
        // Another save's clean-up may have caught the file between its creation
        // and the lock; it removes it, and this save takes another name. Where
        // the file system has no locks, no clean-up can take one either.
        temp.name = candidate;
        if (!TryLock(fd.get())) {
            if (errno == EWOULDBLOCK) {
                temp.name.clear();
                continue;
            }
            if (errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) {
                error = LastError();
                return Created::Failed;
            }
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            error = LastError();
            return Created::Failed;
        }
        const Result<bool> same = StillNamed(dir, candidate, st);
        if (!same) {
            error = same.error();
            return Created::Failed;
        }
        if (!same.value()) {
            temp.name.clear();
            continue;
        }
        temp.fd.reset(fd.release());
        return Created::Yes;
    }
    error = ErrorFrom(EEXIST);
    return Created::Failed;
}

enum class Copied { Yes, No, Failed };

// Gives the replacement the original's ACL and extended attributes. No when
// one cannot be read or set by this user: the replacement would lose it.
Copied CopyAttributes(int from, int to, FileError& error) {
    std::vector<char> names;
    while (true) {
        const ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) {
                return Copied::Yes;
            }
            error = LastError();
            return Copied::Failed;
        }
        if (size == 0) {
            return Copied::Yes;
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            error = LastError();
            return Copied::Failed;
        }
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name == "system.posix_acl_access") {
            const acl_t acl = ::acl_get_fd(from);
            if (acl == nullptr) {
                return Copied::No;
            }
            const int set = ::acl_set_fd(to, acl);
            ::acl_free(acl);
            if (set != 0) {
                return Copied::No;
            }
            continue;
        }
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) {
            return Copied::No;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got < 0 ||
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
            return Copied::No;
        }
    }
    return Copied::Yes;
}

} // namespace

void SetBeforeCommitHook(std::function<void()> hook) {
    beforeCommit = std::move(hook);
}

Result<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path,
                                           FingerprintHasher* hasher) {
    Fd fd;
    auto st = OpenRegular(AT_FDCWD, path.c_str(), O_RDONLY, fd);
    if (!st) {
        return st.error();
    }
    std::vector<std::uint8_t> bytes;
    if (auto s = ReadAll(fd.get(), st.value(), bytes, hasher); !s) {
        return s.error();
    }
    return bytes;
}

Status RewriteFile(const std::filesystem::path& path, const Patch& patch) {
    // The links are resolved once; from here on the directory and the file go
    // by descriptor, so that a link changed meanwhile cannot send the bytes of
    // one file into another. The temporary file goes beside the real file, so
    // that a link to it survives and the rename stays on one file system.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return LastError();
    }
    const std::filesystem::path real(resolved);
    const std::string name = real.filename().string();
    // A directory we may not read cannot be flushed after a rename: the save
    // then writes in place, before anything is committed.
    Fd dir(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool dirReadable = dir.valid();
    if (!dirReadable) {
        if (errno != EACCES) {
            return LastError();
        }
        dir.reset(::open(real.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) {
            return LastError();
        }
    }
    Fd target;
    auto opened = OpenRegular(dir.get(), name.c_str(), O_RDWR | O_NOFOLLOW, target);
    if (!opened) {
        // A link put in the file's place since the path was resolved.
        return errno == ELOOP ? ReplacedError() : opened.error();
    }
    const struct stat st = opened.value();
    // Root could write a file that nobody may write; the game and every other
    // user would find it read-only, and so does the editor.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return ErrorFrom(EACCES);
    }
    std::vector<std::uint8_t> bytes;
    if (auto s = ReadAll(target.get(), st, bytes, nullptr); !s) {
        return s;
    }
    const std::vector<std::uint8_t> original = bytes;
    const Result<ByteRange> patched = patch(bytes);
    if (!patched) {
        return patched.error();
    }
    const ByteRange range = patched.value();
    if (dirReadable) {
        RemoveLeftovers(dir.get(), name);
    }
    if (bytes == original) {
        return Done{};
    }
    if (st.st_nlink > 1 || !dirReadable) {
        return WriteInPlace(target.get(), bytes, range);
    }

    TempFile temp;
    FileError error{ErrorKind::Io, {}};
    switch (CreateTemp(dir.get(), name, temp, error)) {
    case Created::Yes:
        break;
    case Created::Refused:
        return WriteInPlace(target.get(), bytes, range);
    case Created::Failed:
        return error;
    }
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(temp.fd.get(), st.st_uid, st.st_gid) != 0) {
        // A replace would hand the file to another owner: keep it instead.
        return WriteInPlace(target.get(), bytes, range);
    }
    if (::fchmod(temp.fd.get(), st.st_mode & 07777) != 0) {
        return LastError();
    }
    switch (CopyAttributes(target.get(), temp.fd.get(), error)) {
    case Copied::Yes:
        break;
    case Copied::No:
        return WriteInPlace(target.get(), bytes, range);
    case Copied::Failed:
        return error;
    }
    if (auto s = WriteAll(temp.fd.get(), bytes.data(), bytes.size(), 0); !s) {
        return s;
    }
    if (auto s = SyncFd(temp.fd.get()); !s) {
        return s;
    }
    if (beforeCommit) {
        beforeCommit();
    }
    // The name must still be the file that was read: one the game or a sync
    // program has renamed into its place since is never overwritten.
    const Result<bool> same = StillNamed(dir.get(), name, st);
    if (!same) {
        return same.error();
    }
    if (!same.value()) {
        return ReplacedError();
    }
    if (::renameat(dir.get(), temp.name.c_str(), dir.get(), name.c_str()) != 0) {
        return LastError();
    }
    temp.keep = true;
    // The lock goes with the descriptor, only now that the file has its place.
    temp.fd.close();
    if (::fsync(dir.get()) != 0 && errno != EINVAL) {
        return LastError();
    }
    return Done{};
}

} // namespace core::platform
