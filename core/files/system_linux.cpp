// Core's calls to Linux, each asked of the fault seam first.
#include "core/files/name_codec.h"
#include "core/files/system.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace core::sys {

// The save's file calls.

namespace {

// Each error number as the kind of error core tells the player.
constexpr MappedError<int> ErrorKinds[] = {
    {ENOENT, ErrorKind::NotFound},
    {ENOTDIR, ErrorKind::NotFound},
    // A directory or another file where a file was to be: a file of another
    // kind in the way.
    {EISDIR, ErrorKind::NotAFile},
    {EEXIST, ErrorKind::NotAFile},
    {EACCES, ErrorKind::AccessDenied},
    {EPERM, ErrorKind::AccessDenied},
    {EROFS, ErrorKind::AccessDenied},
    {ETXTBSY, ErrorKind::AccessDenied},
    {ENOSPC, ErrorKind::NoSpace},
    {EDQUOT, ErrorKind::NoSpace},
    {EFBIG, ErrorKind::NoSpace},
};

FileError ErrorFrom(int err) {
    return {KindOf(ErrorKinds, err), std::generic_category().message(err),
            static_cast<unsigned long>(err)};
}

FileError LastError() {
    return ErrorFrom(errno);
}

// Linux's old mandatory locks failed a call on a locked range with EAGAIN.
constexpr InjectedErrors<int> Faults{EIO, ENOSPC, EACCES, EAGAIN};

// Asks the fault seam about a call on `target`: false, with errno set, where
// it fails.
bool Enter(Call call, Target target = Target::Other) {
    const std::optional<int> fault = InjectedError(Entered{call, target}, Faults);
    if (fault) {
        errno = *fault;
    }
    return !fault;
}

// The system calls that change or read what a save is made of, each through
// the fault seam.
int OpenAt(Target target, int dir, const char* name, int flags, mode_t mode = 0) {
    return Enter(Call::Open, target) ? ::openat(dir, name, flags, mode) : -1;
}
int TakeLock(Target target, int fd) {
    return Enter(Call::Lock, target) ? ::flock(fd, LOCK_EX | LOCK_NB) : -1;
}
ssize_t ReadFd(int fd, void* into, std::size_t size, off_t at) {
    return Enter(Call::Read, Target::Save) ? ::pread(fd, into, size, at) : -1;
}
ssize_t WriteFd(Target target, int fd, const void* data, std::size_t size, off_t at) {
    return Enter(Call::Write, target) ? ::pwrite(fd, data, size, at) : -1;
}
int FlushFd(Target target, int fd) {
    return Enter(Call::Flush, target) ? ::fsync(fd) : -1;
}
int FlushDirFd(int fd) {
    return Enter(Call::FlushDir, Target::Directory) ? ::fsync(fd) : -1;
}
int LookUp(Target target, int dir, const char* name, struct stat* st) {
    return Enter(Call::Check, target) ? ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) : -1;
}
int RenameAt(Target target, int dir, const char* from, const char* to, unsigned flags) {
    return Enter(Call::Rename, target) ? ::renameat2(dir, from, dir, to, flags) : -1;
}
int LinkAt(int dir, const char* from, const char* to) {
    return Enter(Call::Rename, Target::NewFile) ? ::linkat(dir, from, dir, to, 0) : -1;
}
int UnlinkAt(Target target, int dir, const char* name) {
    return Enter(Call::Remove, target) ? ::unlinkat(dir, name, 0) : -1;
}
ssize_t ListFd(int dir, void* into, std::size_t size) {
    return Enter(Call::List, Target::Directory) ? ::getdents64(dir, into, size) : -1;
}
int Chown(int fd, uid_t uid, gid_t gid) {
    return Enter(Call::Identity, Target::Temp) ? ::fchown(fd, uid, gid) : -1;
}
int Chmod(int fd, mode_t mode) {
    return Enter(Call::Identity, Target::Temp) ? ::fchmod(fd, mode) : -1;
}
int SetAcl(int fd, acl_t acl) {
    return Enter(Call::Identity, Target::Temp) ? ::acl_set_fd(fd, acl) : -1;
}
int SetAttribute(int fd, const char* name, const void* value, std::size_t size) {
    return Enter(Call::Identity, Target::Temp) ? ::fsetxattr(fd, name, value, size, 0) : -1;
}
int RemoveAttribute(int fd, const char* name) {
    return Enter(Call::Identity, Target::Temp) ? ::fremovexattr(fd, name) : -1;
}
char* Resolve(Target target, const char* path, char* resolved) {
    return Enter(Call::Inspect, target) ? ::realpath(path, resolved) : nullptr;
}
int OpenPath(Target target, const char* path, int flags) {
    return Enter(Call::Open, target) ? ::open(path, flags) : -1;
}
int StatFd(Target target, int fd, struct stat* st) {
    return Enter(Call::Inspect, target) ? ::fstat(fd, st) : -1;
}
int StatFs(Target target, int fd, struct statfs* fs) {
    return Enter(Call::Inspect, target) ? ::fstatfs(fd, fs) : -1;
}
int FileFlags(Target target, int fd, int* flags) {
    return Enter(Call::Inspect, target) ? ::ioctl(fd, FS_IOC_GETFLAGS, flags) : -1;
}
ssize_t ListAttributes(Target target, int fd, char* into, std::size_t size) {
    return Enter(Call::Inspect, target) ? ::flistxattr(fd, into, size) : -1;
}
ssize_t GetAttribute(Target target, int fd, const char* name, void* into, std::size_t size) {
    return Enter(Call::Inspect, target) ? ::fgetxattr(fd, name, into, size) : -1;
}
acl_t GetAcl(Target target, int fd) {
    return Enter(Call::Inspect, target) ? ::acl_get_fd(fd) : nullptr;
}
int StatPath(Target target, const char* path, struct stat* st) {
    return Enter(Call::Inspect, target) ? ::stat(path, st) : -1;
}
int StatLink(Target target, const char* path, struct stat* st) {
    return Enter(Call::Inspect, target) ? ::lstat(path, st) : -1;
}
// A close whose failure is told: the descriptor goes either way.
int CloseFd(Target target, int fd) {
    if (!Enter(Call::Close, target)) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return ::close(fd);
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
    int close(Target target) {
        const int rc = fd_ >= 0 ? CloseFd(target, fd_) : 0;
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Writes all of `data` from `at`.
Status WriteAllFd(Target target, int fd, std::span<const std::uint8_t> data, std::uint64_t at) {
    while (!data.empty()) {
        const ssize_t put = WriteFd(target, fd, data.data(), data.size(), static_cast<off_t>(at));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        data = data.subspan(static_cast<std::size_t>(put));
        at += static_cast<std::uint64_t>(put);
    }
    return Done{};
}

// Opens without blocking on a FIFO or device, then insists on a regular file.
Result<struct stat> OpenRegular(Target target, int dir, const char* name, int flags, Fd& fd) {
    fd.reset(OpenAt(target, dir, name, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        return LastError();
    }
    struct stat st {};
    if (StatFd(target, fd.get(), &st) != 0) {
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
Result<bool> NamesFile(Target target, int dir, const std::string& name, const struct stat& st) {
    struct stat now {};
    if (LookUp(target, dir, name.c_str(), &now) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        return LastError();
    }
    return SameFile(now, st);
}

// Takes the lock that marks a temporary file as in use by a running save.
bool TryLock(Target target, int fd) {
    while (TakeLock(target, fd) != 0) {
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

// Whether the directory's file system is shared over a network, where a
// lock taken here says nothing of another machine's saves. A directory
// whose file system cannot be told fails the save: trusting its locks could
// remove another machine's running save.
Result<bool> LocksOnlyLocal(int dir) {
    constexpr std::int64_t Nfs = 0x6969;
    constexpr std::int64_t Smb = 0x517B;
    constexpr std::int64_t Cifs = 0xFF534D42;
    constexpr std::int64_t Smb2 = 0xFE534D42;
    constexpr std::int64_t Fuse = 0x65735546;
    struct statfs fs {};
    if (StatFs(Target::Directory, dir, &fs) != 0) {
        return LastError();
    }
    const auto type = static_cast<std::int64_t>(static_cast<std::uint32_t>(fs.f_type));
    return type == Nfs || type == Smb || type == Cifs || type == Smb2 || type == Fuse;
}

// Whether the directory is append-only or immutable, so that no file in it
// may be renamed or removed. A file system that keeps no such flags has
// none set; any other failure fails the save, since the directory cannot be
// told safe to replace a file in.
Result<bool> FixedDirectory(int dir) {
    int flags = 0;
    if (FileFlags(Target::Directory, dir, &flags) != 0) {
        if (errno == ENOTTY || errno == ENOTSUP || errno == EINVAL || errno == ENOSYS) {
            return false;
        }
        return LastError();
    }
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool DirectoryRefusesWrites(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

Status SyncFd(Target target, int fd) {
    if (FlushFd(target, fd) != 0) {
        return LastError();
    }
    return Done{};
}

// The names of a file's extended attributes; none where the file system
// keeps none.
Result<std::vector<std::string>> AttributeNames(Target target, int fd) {
    std::vector<char> list;
    while (true) {
        const ssize_t size = ListAttributes(target, fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) {
                return std::vector<std::string>{};
            }
            return LastError();
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ListAttributes(target, fd, list.data(), list.size());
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
Result<Copied> CopyAttributes(int from, int to) {
    const auto names = AttributeNames(Target::Save, from);
    if (!names) {
        return names.error();
    }
    std::vector<char> value;
    for (const std::string& name : names.value()) {
        if (name == AccessAcl) {
            const acl_t acl = GetAcl(Target::Save, from);
            if (acl == nullptr) {
                return Copied::No;
            }
            const int set = SetAcl(to, acl);
            ::acl_free(acl);
            if (set != 0) {
                return Copied::No;
            }
            continue;
        }
        const ssize_t size = GetAttribute(Target::Save, from, name.c_str(), nullptr, 0);
        if (size < 0) {
            return Copied::No;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got =
            GetAttribute(Target::Save, from, name.c_str(), value.data(), value.size());
        if (got < 0 ||
            SetAttribute(to, name.c_str(), value.data(), static_cast<std::size_t>(got)) != 0) {
            return Copied::No;
        }
    }
    const auto inherited = AttributeNames(Target::Temp, to);
    if (!inherited) {
        return inherited.error();
    }
    for (const std::string& name : inherited.value()) {
        if (std::find(names.value().begin(), names.value().end(), name) == names.value().end() &&
            RemoveAttribute(to, name.c_str()) != 0) {
            return Copied::No;
        }
    }
    return Copied::Yes;
}

// Renames without replacing: EEXIST where `to` is taken. File systems
// without that flag get a hard link and the removal of the old name.
int RenameWithoutReplacing(int dir, const char* from, const char* to) {
    if (RenameAt(Target::NewFile, dir, from, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (LinkAt(dir, from, to) != 0) {
        return errno;
    }
    UnlinkAt(Target::NewFile, dir, from);
    return 0;
}

} // namespace

const temp_name::Rule TempRule = temp_name::Linux;

bool SameName(NativeView a, NativeView b) {
    return a == b;
}

NativeString LongPath(const std::filesystem::path& path) {
    return path.native();
}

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
            UnlinkAt(Target::Temp, dir, name.c_str());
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
    auto st = OpenRegular(Target::Save, AT_FDCWD, path.c_str(), O_RDONLY, save->file);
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
    if (Resolve(Target::Save, path.c_str(), resolved) == nullptr) {
        return LastError();
    }
    const std::filesystem::path real(resolved);
    Save save(new SaveFile);
    save->name = real.filename().string();
    // A directory we may not read cannot be flushed after a rename: the save
    // then writes in place, before anything is committed.
    save->dir.reset(OpenAt(Target::Directory, AT_FDCWD, real.parent_path().c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    save->dirReadable = save->dir.valid();
    if (save->dirReadable) {
        const Result<bool> fixed = FixedDirectory(save->dir.get());
        if (!fixed) {
            return fixed.error();
        }
        save->dirFixed = fixed.value();
        const Result<bool> local = LocksOnlyLocal(save->dir.get());
        if (!local) {
            return local.error();
        }
        save->locksLocal = local.value();
    } else {
        if (errno != EACCES) {
            return LastError();
        }
        save->dir.reset(OpenPath(Target::Directory, real.parent_path().c_str(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!save->dir.valid()) {
            return LastError();
        }
    }
    auto opened = OpenRegular(Target::Save, save->dir.get(), save->name.c_str(),
                              O_RDWR | O_NOFOLLOW, save->file);
    if (!opened) {
        // A link put in the file's place since the path was resolved.
        return errno == ELOOP ? ErrorOf(Reason::Replaced) : opened.error();
    }
    save->st = opened.value();
    return save;
}

file_rules::Writers WritersOf(const SaveFile& save) {
    return {false, static_cast<std::uint32_t>(save.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))};
}

FileError AccessDeniedError() {
    return ErrorFrom(EACCES);
}

Result<Locked> LockSave(SaveFile& save) {
    if (TryLock(Target::Save, save.file.get())) {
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

void BusyPause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(BusyPauseMs));
}

std::uint64_t MeasuredLength(const SaveFile& save) {
    return static_cast<std::uint64_t>(save.st.st_size);
}

Result<std::size_t> ReadAt(SaveFile& save, std::span<std::uint8_t> into, std::uint64_t at) {
    while (true) {
        const ssize_t got =
            ReadFd(save.file.get(), into.data(), into.size(), static_cast<off_t>(at));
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

FileError TakenError() {
    return {ErrorKind::Replaced, std::generic_category().message(EEXIST)};
}

std::optional<NativeString> Discard(Temp& temp) {
    std::optional<NativeString> stays;
    if (!temp->keep && UnlinkAt(Target::Temp, temp->dir, temp->name.c_str()) != 0 &&
        errno != ENOENT) {
        stays = temp->name;
    }
    temp->keep = true;
    temp.reset();
    return stays;
}

Result<bool> MustWriteInPlace(SaveFile& save) {
    return save.st.st_nlink > 1 || !save.dirReadable || save.dirFixed;
}

NativeString NameOf(const SaveFile& save) {
    return save.name;
}

std::vector<NativeString> ListDirectory(SaveFile& save) {
    // Read straight from the directory's own descriptor: nothing of the
    // listing can fail the save. A listing that fails part way names none,
    // so that nothing is removed from a directory that reads badly.
    std::vector<NativeString> names;
    if (!save.dirReadable) {
        return names;
    }
    alignas(dirent64) char buffer[16384];
    while (true) {
        const ssize_t got = ListFd(save.dir.get(), buffer, sizeof buffer);
        if (got < 0) {
            return {};
        }
        if (got == 0) {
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

void RemoveUnheld(SaveFile& save, const NativeString& leftover,
                  bool (*oldEnough)(std::time_t writtenAt, std::time_t now)) {
    const int dir = save.dir.get();
    Fd fd(OpenAt(Target::Other, dir, leftover.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || StatFd(Target::Other, fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    bool trusted = !save.locksLocal;
    if (!TryLock(Target::Other, fd.get())) {
        if (!NoLocks(errno)) {
            return; // a running save holds it
        }
        trusted = false;
    }
    if (!trusted && !oldEnough(st.st_mtime, std::time(nullptr))) {
        return; // it may be a running save's
    }
    const Result<bool> same = NamesFile(Target::Other, dir, leftover, st);
    if (same && same.value()) {
        UnlinkAt(Target::Other, dir, leftover.c_str());
    }
}

std::uint64_t UniqueSeed() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(::getpid()) << 40) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ static_cast<std::uint64_t>(now.tv_nsec);
}

Result<Created> CreateTemp(SaveFile& save, const NativeString& name, Temp& temp) {
    const int dir = save.dir.get();
    Fd fd(OpenAt(Target::Temp, dir, name.c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        if (errno == EEXIST) {
            return Created::Taken;
        }
        if (DirectoryRefusesWrites(errno) || errno == ENAMETOOLONG) {
            return Created::Refused;
        }
        return LastError();
    }
    Temp made(new TempFile);
    made->dir = dir;
    made->name = name;
    made->fd.reset(fd.release());
    // Another save's clean-up may have caught the file between its creation
    // and the lock; it removes it, and this save takes another name. Where
    // the file system has no locks, no clean-up can take one either.
    if (!TryLock(Target::Temp, made->fd.get())) {
        if (errno == EWOULDBLOCK) {
            made->name.clear();
            return Created::Taken;
        }
        if (!NoLocks(errno)) {
            return LastError();
        }
    }
    struct stat st {};
    if (StatFd(Target::Temp, made->fd.get(), &st) != 0) {
        return LastError();
    }
    const Result<bool> same = NamesFile(Target::Temp, dir, name, st);
    if (!same) {
        return same.error();
    }
    if (!same.value()) {
        made->name.clear();
        return Created::Taken;
    }
    temp = std::move(made);
    return Created::Yes;
}

Result<Copied> CopyIdentity(SaveFile& save, TempFile& temp) {
    const struct stat& st = save.st;
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        Chown(temp.fd.get(), st.st_uid, st.st_gid) != 0) {
        return Copied::No;
    }
    return CopyAttributes(save.file.get(), temp.fd.get());
}

Status ApplyMode(SaveFile& save, TempFile& temp) {
    if (Chmod(temp.fd.get(), save.st.st_mode & 07777) != 0) {
        return LastError();
    }
    return Done{};
}

Result<std::size_t> WriteAt(SaveFile& save, std::span<const std::uint8_t> data, std::uint64_t at) {
    while (true) {
        const ssize_t put = WriteFd(Target::Save, save.file.get(), data.data(), data.size(),
                                    static_cast<off_t>(at));
        if (put >= 0) {
            return static_cast<std::size_t>(put);
        }
        if (errno != EINTR) {
            return LastError();
        }
    }
}

Status WriteAll(TempFile& temp, std::span<const std::uint8_t> data, std::uint64_t at) {
    return WriteAllFd(Target::Temp, temp.fd.get(), data, at);
}

Status Flush(SaveFile& save) {
    return SyncFd(Target::Save, save.file.get());
}

Status Flush(TempFile& temp) {
    return SyncFd(Target::Temp, temp.fd.get());
}

Status ReleaseForCommit(SaveFile&) {
    return Done{};
}

Result<bool> StillNamed(SaveFile& save) {
    return NamesFile(Target::Save, save.dir.get(), save.name, save.st);
}

namespace {

// A commit's rename that failed: a directory that refuses it gets the write
// in place.
Result<Committed> RenameFailure() {
    if (errno == EPERM || errno == EACCES) {
        return Committed::Refused;
    }
    return LastError();
}

} // namespace

Result<Committed> Commit(SaveFile& save, TempFile& temp, const std::function<void()>& beforeRename,
                         const std::function<Status()>& stillAsRead) {
    const int dir = save.dir.get();
    if (beforeRename) {
        beforeRename();
    }
    if (RenameAt(Target::Temp, dir, temp.name.c_str(), save.name.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system that cannot exchange two names: the check comes
            // just before a plain rename, which leaves the game that moment.
            if (auto s = stillAsRead(); !s) {
                return s.error();
            }
            if (RenameAt(Target::Temp, dir, temp.name.c_str(), save.name.c_str(), 0) != 0) {
                return RenameFailure();
            }
            temp.keep = true;
            return Committed::Yes;
        }
        if (errno == ENOENT) {
            return ErrorOf(Reason::Changed); // the save's name went at that very moment
        }
        return RenameFailure();
    }
    // The file the save's name held is under the temporary name now: it must
    // be the file that was opened, as it was read.
    const Result<bool> same = NamesFile(Target::Temp, dir, temp.name, save.st);
    const Status displaced = !same           ? Status(same.error())
                             : !same.value() ? Status(ErrorOf(Reason::Changed))
                                             : stillAsRead();
    if (displaced) {
        return Committed::Yes;
    }
    if (RenameAt(Target::Temp, dir, temp.name.c_str(), save.name.c_str(), RENAME_EXCHANGE) != 0) {
        // The other program's file is under the temporary name, and must not
        // be removed with it: the error names it.
        temp.keep = true;
        FileError changed = displaced.error();
        changed.kind = ErrorKind::Changed;
        changed.tempFileStays = temp.name;
        return changed;
    }
    return displaced.error();
}

Status HoldToWriteInPlace(SaveFile&) {
    // The game takes no lock on Linux: the check of the bytes just before
    // the write is all there is.
    return Done{};
}

void FlushDirectory(SaveFile& save) {
    FlushDirFd(save.dir.get());
}

struct Folder {
    Fd dir;
};

struct NewFile {
    int dir = -1;
    Fd fd;
    std::string name;
};

void Closer::operator()(Folder* folder) const noexcept {
    delete folder;
}

void Closer::operator()(NewFile* file) const noexcept {
    delete file;
}

Result<OpenFolder> OpenForNewFiles(const std::filesystem::path& folder, bool noLinks) {
    OpenFolder opened(new Folder);
    opened->dir.reset(OpenAt(Target::Directory, AT_FDCWD, folder.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noLinks ? O_NOFOLLOW : 0)));
    if (!opened->dir.valid()) {
        return LastError();
    }
    return opened;
}

Result<Created> CreateNewFile(Folder& folder, const NativeString& name, OpenNewFile& file) {
    // The umask and any default ACL of the folder decide the permissions, as
    // for any file the user makes.
    OpenNewFile made(new NewFile);
    made->dir = folder.dir.get();
    made->fd.reset(OpenAt(Target::NewFile, made->dir, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!made->fd.valid()) {
        if (errno == EEXIST) {
            return Created::Taken;
        }
        return LastError();
    }
    made->name = name;
    if (!TryLock(Target::NewFile, made->fd.get()) && !NoLocks(errno)) {
        const FileError error = LastError();
        RemoveNewFile(*made);
        return error;
    }
    file = std::move(made);
    return Created::Yes;
}

Status WriteAll(NewFile& file, std::span<const std::uint8_t> data) {
    return WriteAllFd(Target::NewFile, file.fd.get(), data, 0);
}

Status Finish(NewFile& file) {
    if (FlushFd(Target::NewFile, file.fd.get()) != 0 || file.fd.close(Target::NewFile) != 0) {
        return LastError();
    }
    return Done{};
}

Result<bool> RenameNoReplace(NewFile& file, const NativeString& name) {
    const int err = RenameWithoutReplacing(file.dir, file.name.c_str(), name.c_str());
    if (err == EEXIST) {
        return false;
    }
    if (err != 0) {
        return ErrorFrom(err);
    }
    file.name = name;
    return true;
}

bool HeldForAMoment(const FileError&) {
    return false;
}

void RemoveNewFile(NewFile& file) {
    UnlinkAt(Target::NewFile, file.dir, file.name.c_str());
}

Status FlushFolder(Folder& folder) {
    // A file system that cannot flush a directory (EINVAL) keeps its names as it will.
    if (FlushDirFd(folder.dir.get()) != 0 && errno != EINVAL) {
        return LastError();
    }
    return Done{};
}

Result<bool> MakeDirectory(const std::filesystem::path& path) {
    if (Enter(Call::MakeDir, Target::Directory) && ::mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && StatPath(Target::Directory, path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        return false;
    }
    return ErrorFrom(err);
}

Result<bool> RemoveFile(const std::filesystem::path& path) {
    if (Enter(Call::Remove) && ::remove(path.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    return LastError();
}

bool IsPlainDirectory(const std::filesystem::path& path) {
    struct stat st {};
    return StatLink(Target::Directory, path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::filesystem::path> UserDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME");
        data != nullptr && std::filesystem::path(data).is_absolute()) {
        return std::filesystem::path(data);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || !std::filesystem::path(home).is_absolute()) {
        const passwd* user = ::getpwuid(::geteuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || !std::filesystem::path(home).is_absolute()) {
        return ErrorOf(Reason::NoHomeFolder);
    }
    return std::filesystem::path(home) / ".local" / "share";
}

std::string PathKey(const std::filesystem::path& dir) {
    return dir.string();
}

std::tm LocalTime(std::time_t when) {
    std::tm t{};
    ::localtime_r(&when, &t);
    return t;
}

// The save list's names and the twin.

std::u16string Utf16Of(const std::filesystem::path& path) {
    return name_codec::Utf16OfBytes(path.native());
}

std::filesystem::path PathOfUtf16(std::u16string_view text) {
    return std::filesystem::path(name_codec::BytesOfUtf16(text));
}

bool SameNameText(std::u16string_view a, std::u16string_view b) {
    return a == b;
}

std::u16string SameNameKey(std::u16string_view text) {
    return std::u16string(text);
}

std::u16string OrderKey(std::u16string_view text) {
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char16_t unit) {
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
    });
    return out;
}

std::optional<KnownFolders> KnownFoldersOfUser() {
    return std::nullopt;
}

std::u16string FullLongName(const std::filesystem::path& dir) {
    return Utf16Of(dir);
}

std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& dir,
                                             bool (*wanted)(const std::filesystem::path&)) {
    std::vector<std::filesystem::path> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::filesystem::path name = entries->path().filename();
        std::error_code statError;
        if (wanted(name) && entries->is_regular_file(statError)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

Result<std::optional<std::int64_t>> WrittenAt(const std::filesystem::path& path) {
    struct stat st {};
    if (Enter(Call::Check) && ::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return std::optional<std::int64_t>();
        }
        constexpr std::int64_t PerSecond = 1'000'000'000;
        return std::optional<std::int64_t>(
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * PerSecond + st.st_mtim.tv_nsec);
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return std::optional<std::int64_t>();
    }
    return LastError();
}

std::vector<std::filesystem::path> ListRegularFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> names;
    DIR* listing = Enter(Call::List) ? ::opendir(dir.c_str()) : nullptr;
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(st.st_mode);
        }
        if (regular) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    return names;
}

} // namespace core::sys
