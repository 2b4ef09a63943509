#include "core/backup.h"
#include "core/backup_system.h"
#include "core/system_linux.h"
#include "core/temp_name.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace core::backup {

namespace fs = std::filesystem;

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm t{};
    ::localtime_r(&seconds, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

namespace system {
namespace {

using posix::Fd;

// A link or another file where the backup folder or file was to be is a
// file of another kind in the way, not a failure of the system.
FileError ErrorFrom(int err) {
    if (err == ELOOP || err == EEXIST) {
        return {ErrorKind::NotAFile, std::generic_category().message(err)};
    }
    return posix::ErrorFrom(err);
}

FileError LastError() {
    return ErrorFrom(errno);
}

Status WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return Done{};
}

// Renames without replacing: EEXIST where `to` is taken. File systems
// without that flag get a hard link and the removal of the old name.
int RenameNoReplace(int dir, const char* from, const char* to) {
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (::linkat(dir, from, dir, to, 0) != 0) {
        return errno;
    }
    ::unlinkat(dir, from, 0);
    return 0;
}

} // namespace

bool SameName(NameView a, NameView b) {
    return a == b;
}

Result<fs::path> UserDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME");
        data != nullptr && fs::path(data).is_absolute()) {
        return fs::path(data);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || !fs::path(home).is_absolute()) {
        const passwd* user = ::getpwuid(::geteuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || !fs::path(home).is_absolute()) {
        return FileError{ErrorKind::NotFound, "系统没有给出用户的主文件夹"};
    }
    return fs::path(home) / ".local" / "share";
}

std::string PathKey(const fs::path& dir) {
    return dir.string();
}

bool IsPlainDirectory(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<fs::path> WriteNewFile(const fs::path& folder, bool noLinks,
                              std::span<const std::uint8_t> bytes, const fs::path& tempPrefix,
                              const std::function<fs::path(int)>& nameFor, int first, int last) {
    // The folder goes by descriptor from here on, so that a link put in its
    // place meanwhile cannot send the backup elsewhere.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noLinks ? O_NOFOLLOW : 0)));
    if (!dir.valid()) {
        return LastError();
    }
    static std::atomic<std::uint64_t> serial{0};
    const std::uint64_t seed = posix::UniqueSeed();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temp_name::Name(tempPrefix.native(), temp_name::Unique(seed, ++serial),
                               temp_name::Backup);
        // The umask and any default ACL of the folder decide the permissions,
        // as for any file the user makes.
        fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (fd < 0 && errno != EEXIST) {
            return LastError();
        }
    }
    if (fd < 0) {
        return ErrorFrom(EEXIST);
    }
    Fd file(fd);
    const auto fail = [&](FileError error) -> Result<fs::path> {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return error;
    };
    if (auto s = WriteAll(file.get(), bytes); !s) {
        return fail(s.error());
    }
    if (::fsync(file.get()) != 0 || file.close() != 0) {
        return fail(LastError());
    }
    for (int sequence = first;; ++sequence) {
        const fs::path name = nameFor(sequence);
        const int err = RenameNoReplace(dir.get(), temp.c_str(), name.c_str());
        if (err == EEXIST && sequence < last) {
            continue;
        }
        if (err != 0) {
            return fail(ErrorFrom(err));
        }
        if (::fsync(dir.get()) != 0 && errno != EINVAL) {
            // Not known to be on disk: no backup is reported that might vanish.
            const int syncErr = errno;
            ::unlinkat(dir.get(), name.c_str(), 0);
            return ErrorFrom(syncErr);
        }
        return folder / name;
    }
}

} // namespace system
} // namespace core::backup
