// The file calls of the save on Linux: descriptors relative to the save's
// directory, flock for temporary files in use, libacl and extended attributes.
#include "core/rewrite.h"
#include "core/rewrite_platform.h"
#include "core/system_linux.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <string_view>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace core::platform::sys {
namespace {

using posix::ErrorFrom;
using posix::Fd;
using posix::LastError;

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

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `dir` is still the file `st` describes (no link followed).
Result<bool> NamesFile(int dir, const std::string& name, const struct stat& st) {
    struct stat now {};
    if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        return LastError();
    }
    return SameFile(now, st);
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

// What flock fails with where the file system keeps no locks.
bool NoLocks(int err) {
    return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP;
}

// Where locks cannot be trusted to show a running save (none kept, or only
// this machine's on a network file system), a temporary file younger than
// this may be a running save's, and the clean-up leaves it.
constexpr std::time_t UntrustedLockAge = 10 * 60;

// Whether the directory's file system is shared over a network, where a
// lock taken here says nothing of another machine's saves.
bool LocksOnlyLocal(int dir) {
    constexpr std::int64_t Nfs = 0x6969;
    constexpr std::int64_t Smb = 0x517B;
    constexpr std::int64_t Cifs = 0xFF534D42;
    constexpr std::int64_t Smb2 = 0xFE534D42;
    constexpr std::int64_t Fuse = 0x65735546;
    struct statfs fs {};
    if (::fstatfs(dir, &fs) != 0) {
        return false;
    }
    const auto type = static_cast<std::int64_t>(static_cast<std::uint32_t>(fs.f_type));
    return type == Nfs || type == Smb || type == Cifs || type == Smb2 || type == Fuse;
}

bool DirectoryRefusesWrites(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

Result<std::size_t> WriteAtFd(int fd, std::span<const std::uint8_t> data, std::uint64_t at) {
    while (true) {
        const ssize_t put = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
        if (put >= 0) {
            return static_cast<std::size_t>(put);
        }
        if (errno != EINTR) {
            return LastError();
        }
    }
}

Status SyncFd(int fd) {
    if (::fsync(fd) != 0) {
        return LastError();
    }
    return Done{};
}

// The names of a file's extended attributes; none where the file system
// keeps none.
Result<std::vector<std::string>> AttributeNames(int fd) {
    std::vector<char> list;
    while (true) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) {
                return std::vector<std::string>{};
            }
            return LastError();
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return LastError();
        }
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

constexpr std::string_view AccessAcl = "system.posix_acl_access";

// Gives the replacement exactly the original's ACL and extended attributes:
// what it inherited from the directory (a default ACL) and the original
// lacks is removed. No when one cannot be read, set or removed by this user:
// the replacement would differ.
Copied CopyAttributes(int from, int to, FileError& error) {
    const auto names = AttributeNames(from);
    if (!names) {
        error = names.error();
        return Copied::Failed;
    }
    std::vector<char> value;
    for (const std::string& name : names.value()) {
        if (name == AccessAcl) {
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
    const auto inherited = AttributeNames(to);
    if (!inherited) {
        error = inherited.error();
        return Copied::Failed;
    }
    for (const std::string& name : inherited.value()) {
        if (std::find(names.value().begin(), names.value().end(), name) == names.value().end() &&
            ::fremovexattr(to, name.c_str()) != 0) {
            return Copied::No;
        }
    }
    return Copied::Yes;
}

} // namespace

const temp_name::Rule TempRule = temp_name::Linux;

struct SaveFile {
    Fd dir;
    Fd file;
    struct stat st {};
    std::string name;
    // A directory we may not read cannot be listed or flushed.
    bool dirReadable = false;
    // An append-only or immutable directory lets no file be renamed or removed.
    bool dirFixed = false;
    // Locks there show only this machine's saves.
    bool locksLocal = false;
};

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

void Closer::operator()(SaveFile* save) const noexcept {
    delete save;
}

void Closer::operator()(TempFile* temp) const noexcept {
    delete temp;
}

Result<Save> OpenToRead(const std::filesystem::path& path) {
    Save save(new SaveFile);
    auto st = OpenRegular(AT_FDCWD, path.c_str(), O_RDONLY, save->file);
    if (!st) {
        return st.error();
    }
    save->st = st.value();
    return save;
}

Result<Save> OpenToRewrite(const std::filesystem::path& path) {
    // The links are resolved once; from here on the directory and the file go
    // by descriptor, so that a link changed meanwhile cannot send the bytes of
    // one file into another. The temporary file goes beside the real file, so
    // that a link to it survives and the rename stays on one file system.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return LastError();
    }
    const std::filesystem::path real(resolved);
    Save save(new SaveFile);
    save->name = real.filename().string();
    // A directory we may not read cannot be flushed after a rename: the save
    // then writes in place, before anything is committed.
    save->dir.reset(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    save->dirReadable = save->dir.valid();
    int flags = 0;
    save->dirFixed = save->dirReadable && ::ioctl(save->dir.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    save->locksLocal = save->dirReadable && LocksOnlyLocal(save->dir.get());
    if (!save->dirReadable) {
        if (errno != EACCES) {
            return LastError();
        }
        save->dir.reset(::open(real.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!save->dir.valid()) {
            return LastError();
        }
    }
    auto opened = OpenRegular(save->dir.get(), save->name.c_str(), O_RDWR | O_NOFOLLOW, save->file);
    if (!opened) {
        // A link put in the file's place since the path was resolved.
        return errno == ELOOP ? ReplacedError() : opened.error();
    }
    save->st = opened.value();
    // Root could write a file that nobody may write; the game and every other
    // user would find it read-only, and so does the editor.
    if ((save->st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return ErrorFrom(EACCES);
    }
    return save;
}

Result<Locked> LockSave(SaveFile& save) {
    if (TryLock(save.file.get())) {
        return Locked::Yes;
    }
    if (errno == EWOULDBLOCK) {
        return Locked::Busy;
    }
    if (NoLocks(errno)) {
        return Locked::NoLocks;
    }
    return LastError();
}

std::uint64_t MeasuredLength(const SaveFile& save) {
    return static_cast<std::uint64_t>(save.st.st_size);
}

Result<std::size_t> ReadAt(SaveFile& save, std::span<std::uint8_t> into, std::uint64_t at) {
    while (true) {
        const ssize_t got =
            ::pread(save.file.get(), into.data(), into.size(), static_cast<off_t>(at));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return LastError();
        }
    }
}

FileError TooLargeError() {
    return {ErrorKind::TooLarge, std::generic_category().message(EFBIG)};
}

std::optional<NativeString> Discard(Temp& temp) {
    std::optional<NativeString> stays;
    if (::unlinkat(temp->dir, temp->name.c_str(), 0) != 0 && errno != ENOENT) {
        stays = temp->name;
    }
    temp->keep = true;
    temp.reset();
    return stays;
}

bool MustWriteInPlace(const SaveFile& save) {
    return save.st.st_nlink > 1 || !save.dirReadable || save.dirFixed;
}

NativeString NameOf(const SaveFile& save) {
    return save.name;
}

std::vector<NativeString> ListDirectory(SaveFile& save) {
    // Read straight from the directory's own descriptor: nothing of the
    // listing can fail the save.
    std::vector<NativeString> names;
    if (!save.dirReadable) {
        return names;
    }
    alignas(dirent64) char buffer[16384];
    while (true) {
        const ssize_t got = ::getdents64(save.dir.get(), buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            names.emplace_back(entry->d_name);
            at += entry->d_reclen;
        }
    }
    return names;
}

bool SameName(std::string_view a, std::string_view b) {
    return a == b;
}

void RemoveUnheld(SaveFile& save, const NativeString& leftover) {
    const int dir = save.dir.get();
    Fd fd(::openat(dir, leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    bool trusted = !save.locksLocal;
    if (!TryLock(fd.get())) {
        if (!NoLocks(errno)) {
            return; // a running save holds it
        }
        trusted = false;
    }
    if (!trusted && std::time(nullptr) - st.st_mtime < UntrustedLockAge) {
        return; // it may be a running save's
    }
    const Result<bool> same = NamesFile(dir, leftover, st);
    if (same && same.value()) {
        ::unlinkat(dir, leftover.c_str(), 0);
    }
}

std::uint64_t UniqueSeed() {
    return posix::UniqueSeed();
}

Created CreateTemp(SaveFile& save, const NativeString& name, Temp& temp, FileError& error) {
    const int dir = save.dir.get();
    Fd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        if (errno == EEXIST) {
            error = LastError();
            return Created::Taken;
        }
        if (DirectoryRefusesWrites(errno) || errno == ENAMETOOLONG) {
            return Created::Refused;
        }
        error = LastError();
        return Created::Failed;
    }
    Temp made(new TempFile);
    made->dir = dir;
    made->name = name;
    made->fd.reset(fd.release());
    // Another save's clean-up may have caught the file between its creation
    // and the lock; it removes it, and this save takes another name. Where
    // the file system has no locks, no clean-up can take one either.
    if (!TryLock(made->fd.get())) {
        if (errno == EWOULDBLOCK) {
            error = LastError();
            made->name.clear();
            return Created::Taken;
        }
        if (!NoLocks(errno)) {
            error = LastError();
            return Created::Failed;
        }
    }
    struct stat st {};
    if (::fstat(made->fd.get(), &st) != 0) {
        error = LastError();
        return Created::Failed;
    }
    const Result<bool> same = NamesFile(dir, name, st);
    if (!same) {
        error = same.error();
        return Created::Failed;
    }
    if (!same.value()) {
        error = ErrorFrom(EEXIST);
        made->name.clear();
        return Created::Taken;
    }
    temp = std::move(made);
    return Created::Yes;
}

Copied CopyIdentity(SaveFile& save, TempFile& temp, FileError& error) {
    const struct stat& st = save.st;
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(temp.fd.get(), st.st_uid, st.st_gid) != 0) {
        return Copied::No;
    }
    return CopyAttributes(save.file.get(), temp.fd.get(), error);
}

Status ApplyMode(SaveFile& save, TempFile& temp) {
    if (::fchmod(temp.fd.get(), save.st.st_mode & 07777) != 0) {
        return LastError();
    }
    return Done{};
}

Result<std::size_t> WriteAt(SaveFile& save, std::span<const std::uint8_t> data, std::uint64_t at) {
    return WriteAtFd(save.file.get(), data, at);
}

Result<std::size_t> WriteAt(TempFile& temp, std::span<const std::uint8_t> data, std::uint64_t at) {
    return WriteAtFd(temp.fd.get(), data, at);
}

Status Flush(SaveFile& save) {
    return SyncFd(save.file.get());
}

Status Flush(TempFile& temp) {
    return SyncFd(temp.fd.get());
}

Status ReleaseForCommit(SaveFile&) {
    return Done{};
}

Result<bool> StillNamed(SaveFile& save) {
    return NamesFile(save.dir.get(), save.name, save.st);
}

Committed Commit(SaveFile& save, TempFile& temp, const std::function<void()>& beforeRename,
                 FileError& error) {
    if (beforeRename) {
        beforeRename();
    }
    if (::renameat(save.dir.get(), temp.name.c_str(), save.dir.get(), save.name.c_str()) != 0) {
        if (errno == EPERM || errno == EACCES) {
            return Committed::Refused;
        }
        error = LastError();
        return Committed::Failed;
    }
    temp.keep = true;
    return Committed::Yes;
}

void FlushDirectory(SaveFile& save) {
    ::fsync(save.dir.get());
}

} // namespace core::platform::sys
