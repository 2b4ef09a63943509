/*
 * Carries out on Windows the calls a backup needs: local time, the user's data folder, name and
 * path comparison, and writing a new file without replacing one. WriteNewFile pins the folder with
 * a handle, creates a hidden temporary file in it, fills that through WriteAll, unhides, flushes
 * and closes it, then moves it to the first free name that nameFor gives. Once the temporary file
 * exists, failures pass through one lambda that closes and deletes it. Calls share only an atomic
 * serial number.
 */
#include "core/backup.h"
#include "core/backup_system.h"
#include "core/system_windows.h"
#include "core/temp_name.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>

namespace core::backup {

namespace fs = std::filesystem;

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm t{};
    ::localtime_s(&t, &seconds);
    // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

namespace system {
namespace {

using win::ErrorFrom;
using win::Handle;
using win::LastError;
using win::SystemPath;

using win::BusyPauseMs;
using win::BusyTries;
using win::MaxTransfer;

// Access denied counts as busy too, since Windows can report it for a file another program holds
// briefly. A lasting denial therefore fails only after the retries.
bool Busy(DWORD err) {
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
           err == ERROR_ACCESS_DENIED;
}

Status WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        // WriteFile takes a 32-bit count, so a long span goes out in pieces of at most MaxTransfer
        // bytes.
        if (::WriteFile(file, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), MaxTransfer)),
                        &put, nullptr) == 0) {
            return LastError();
        }
        // A success that wrote nothing would repeat this loop forever, so it becomes an error.
        if (put == 0) {
            return ErrorFrom(ERROR_WRITE_FAULT);
        }
        bytes = bytes.subspan(put);
    }
    return Done{};
}

} // namespace

bool SameName(NameView a, NameView b) {
    // A failed comparison returns 0, which counts as different names.
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

Result<fs::path> UserDataFolder() {
    std::wstring value(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            return FileError{ErrorKind::NotFound, "系统没有给出用户的本地应用数据文件夹"};
        }
        // On success the length leaves out the terminator, otherwise it is the size needed
        // including it. A value of 300 characters first returns 301; the second call then returns
        // 300 and the loop ends.
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.resize(length);
    }
    const fs::path folder(value);
    if (!folder.is_absolute()) {
        return FileError{ErrorKind::NotFound, "系统没有给出用户的本地应用数据文件夹"};
    }
    return folder;
}

std::string PathKey(const fs::path& dir) {
    // Normalised as text, without touching the disk: C:/Data/./x becomes C:\DATA\X once
    // upper-cased.
    std::wstring text = dir.lexically_normal().make_preferred().wstring();
    if (!text.empty()) {
        ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(),
                       static_cast<int>(text.size()), text.data(), static_cast<int>(text.size()));
    }
    return win::Utf8(text.data(), text.size());
}

bool IsPlainDirectory(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

Result<fs::path> WriteNewFile(const fs::path& folder, bool noLinks,
                              std::span<const std::uint8_t> bytes, const fs::path& tempPrefix,
                              const std::function<fs::path(int)>& nameFor, int first, int last) {
    // Held open without delete sharing until the backup is in place, the
    // folder cannot be renamed or replaced by a link meanwhile.
    const std::wstring dirPath = SystemPath(folder);
    // Backup semantics are what lets CreateFileW open a directory. With noLinks a link is opened
    // itself, not its target, so the attribute test below can see it.
    Handle dir(::CreateFileW(
        dirPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (noLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
        nullptr));
    if (!dir.valid()) {
        return LastError();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(dir.get(), &info) == 0) {
        return LastError();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (noLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        return ErrorFrom(ERROR_DIRECTORY);
    }
    const std::wstring base = dirPath + L"\\";

    static std::atomic<std::uint64_t> serial{0};
    const std::uint64_t seed = win::UniqueSeed();
    std::wstring temp;
    Handle file(INVALID_HANDLE_VALUE);
    // Only a name already taken leads to another try, with the next serial number; any other error
    // ends the call.
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temp = base + temp_name::Name(tempPrefix.native(), temp_name::Unique(seed, ++serial),
                                      temp_name::Backup);
        // No security descriptor of our own: the folder's inherited ACL
        // applies, as to any file the user makes there.
        file.reset(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (const DWORD err = ::GetLastError();
            !file.valid() && err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
            return ErrorFrom(err);
        }
    }
    if (!file.valid()) {
        return ErrorFrom(ERROR_FILE_EXISTS);
    }
    const auto fail = [&](FileError error) -> Result<fs::path> {
        // The handle was opened without sharing, so the file cannot be deleted until it is closed.
        // Callers build the error first, before these calls can change the last error.
        file.close();
        ::DeleteFileW(temp.c_str());
        return error;
    };
    if (auto s = WriteAll(file.get(), bytes); !s) {
        return fail(s.error());
    }
    // The backup itself is a plain file: hidden only while it is written.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic) == 0 ||
        ::FlushFileBuffers(file.get()) == 0) {
        return fail(LastError());
    }
    // Closed before the move, which the unshared handle would block.
    if (!file.close()) {
        return fail(LastError());
    }
    // Counts busy tries over all the names together, so trying the next name does not start the
    // pauses afresh.
    int busy = 0;
    for (int sequence = first;;) {
        const fs::path name = nameFor(sequence);
        const std::wstring target = base + name.native();
        // Without the replace flag a taken target makes the move fail. With first 1 and last 3,
        // names 1 and 2 being taken leads to 3; if that is taken too, the call fails.
        if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
            return folder / name;
        }
        const DWORD err = ::GetLastError();
        if ((err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) && sequence < last) {
            ++sequence;
            continue;
        }
        if (Busy(err) && ++busy < BusyTries) {
            ::Sleep(BusyPauseMs);
            continue;
        }
        return fail(ErrorFrom(err));
    }
}

} // namespace system
} // namespace core::backup
