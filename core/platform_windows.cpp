// The file calls of the save on Windows: handles opened without sharing
// where other programs must wait, paths in their long form, the original's
// security descriptor given to a replacement that lacks it.
#include "core/rewrite.h"
#include "core/rewrite_platform.h"
#include "core/system_windows.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
// After windows.h, which it needs.
#include <aclapi.h>

namespace core::platform::sys {
namespace {

using win::Describe;
using win::DirectoryNotSupported;
using win::ErrorFrom;
using win::Handle;
using win::LastError;
using win::SystemPath;
using win::SystemText;

using win::BusyPauseMs;
using win::BusyTries;
using win::MaxTransfer;

// A directory, or a device, pipe or console, where a save file was expected.
FileError NotAFileError(bool directory) {
    if (!directory) {
        return {ErrorKind::NotAFile, Describe(ERROR_INVALID_PARAMETER)};
    }
    // Older systems have no text for this code; what they report for a
    // directory opened as a file is "access denied".
    std::string text = SystemText(DirectoryNotSupported);
    return {ErrorKind::NotAFile, text.empty() ? Describe(ERROR_ACCESS_DENIED) : text};
}

bool Busy(DWORD err) {
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens an existing file, waiting out a brief hold by another program, then
// insists on a regular file on disk (no directory, device, pipe or console).
Result<BY_HANDLE_FILE_INFORMATION> OpenRegular(const std::filesystem::path& name, DWORD access,
                                               DWORD share, Handle& file) {
    const std::wstring path = SystemPath(name);
    for (int attempt = 1;; ++attempt) {
        file.reset(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            break;
        }
        const DWORD err = ::GetLastError();
        if (Busy(err) && attempt < BusyTries) {
            ::Sleep(BusyPauseMs);
            continue;
        }
        // Windows refuses to open a directory as a file with "access denied".
        if (err == ERROR_ACCESS_DENIED && IsDirectory(path)) {
            return NotAFileError(true);
        }
        return ErrorFrom(err);
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return NotAFileError(false);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.get(), &info) == 0) {
        return LastError();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return NotAFileError(true);
    }
    return info;
}

// The path the file really lives at, with any symbolic link resolved.
Result<std::wstring> FinalPath(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return LastError();
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

// The attributes a replacement must carry to look like the original.
DWORD CopiedAttributes(DWORD original) {
    const DWORD kept = original & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// Renames the file open as `file` over `target` (a full path) in one step,
// waiting out a brief hold on the target; the system's error code,
// ERROR_SUCCESS once done. The rename goes through the handle, so the file is
// never closed, nor removable by another save's clean-up, before it has the
// save's name.
DWORD RenameOver(HANDLE file, const std::wstring& target) {
    const std::size_t length = target.size() * sizeof(wchar_t);
    // Room for the name and its terminating zero, aligned for the handle it holds.
    std::vector<std::uint64_t> buffer((sizeof(FILE_RENAME_INFO) + length) / sizeof(std::uint64_t) +
                                      1);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(length);
    std::memcpy(info->FileName, target.data(), length);
    const auto size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    for (int attempt = 1;; ++attempt) {
        if (::SetFileInformationByHandle(file, FileRenameInfo, info, size) != 0) {
            return ERROR_SUCCESS;
        }
        const DWORD err = ::GetLastError();
        if ((Busy(err) || err == ERROR_ACCESS_DENIED) && attempt < BusyTries) {
            ::Sleep(BusyPauseMs);
            continue;
        }
        return err;
    }
}

// A file's owner, group and DACL, as the system gives them.
class Security {
public:
    Security() = default;
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
    ~Security() {
        if (sd != nullptr) {
            ::LocalFree(sd);
        }
    }
    // Whether the DACL is kept from inheriting its directory's entries.
    bool Protected() const {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        return ::GetSecurityDescriptorControl(sd, &control, &revision) != 0 &&
               (control & SE_DACL_PROTECTED) != 0;
    }

    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
};

constexpr SECURITY_INFORMATION Permissions =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

bool SameSid(PSID a, PSID b) {
    return a == nullptr || b == nullptr ? a == b : ::EqualSid(a, b) != 0;
}

// The same entries in the same order: what a file's permissions are made of.
bool SameAcl(PACL a, PACL b) {
    if (a == nullptr || b == nullptr) {
        return a == b; // none: everyone may do everything
    }
    if (a->AceCount != b->AceCount) {
        return false;
    }
    for (DWORD i = 0; i < a->AceCount; ++i) {
        void* x = nullptr;
        void* y = nullptr;
        if (::GetAce(a, i, &x) == 0 || ::GetAce(b, i, &y) == 0) {
            return false;
        }
        const WORD size = static_cast<const ACE_HEADER*>(x)->AceSize;
        if (size != static_cast<const ACE_HEADER*>(y)->AceSize || std::memcmp(x, y, size) != 0) {
            return false;
        }
    }
    return true;
}

bool SamePermissions(const Security& a, const Security& b) {
    return SameSid(a.owner, b.owner) && SameSid(a.group, b.group) && SameAcl(a.dacl, b.dacl) &&
           a.Protected() == b.Protected();
}

// Wine keeps a file's permissions as its Unix mode, shows them as a
// descriptor made from that mode, and turns any descriptor set on a file back
// into a mode, giving the group the owner's rights and execute to whoever may
// read: a save of mode 0644 would become 0775. No descriptor keeps a mode.
bool PermissionsAreUnixModes() {
    static const bool wine =
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// Makes the replacement's owner, group and DACL the original's. A new file
// mostly has them already, inherited from the directory as the original did,
// and is then left as it is; otherwise (an ACL set by hand, another owner)
// they are copied. False when this user may not copy them, or where a copy
// would change the file's Unix mode (Wine): the replacement would then have
// other permissions. The original is read by name, so that opening it for the
// save asks for no more rights than the save needs.
bool CopySecurity(const std::wstring& from, HANDLE to) {
    Security original;
    const DWORD got =
        ::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, Permissions, &original.owner,
                                &original.group, &original.dacl, nullptr, &original.sd);
    if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) {
        return true; // a file system with no permissions at all
    }
    if (got != ERROR_SUCCESS) {
        return false;
    }
    Security made;
    if (::GetSecurityInfo(to, SE_FILE_OBJECT, Permissions, &made.owner, &made.group, &made.dacl,
                          nullptr, &made.sd) == ERROR_SUCCESS &&
        SamePermissions(original, made)) {
        return true;
    }
    if (PermissionsAreUnixModes()) {
        return false;
    }
    const SECURITY_INFORMATION what =
        Permissions | (original.Protected() ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return ::SetSecurityInfo(to, SE_FILE_OBJECT, what, original.owner, original.group,
                             original.dacl, nullptr) == ERROR_SUCCESS;
}

} // namespace

const temp_name::Rule TempRule = temp_name::Windows;

struct SaveFile {
    Handle file;
    BY_HANDLE_FILE_INFORMATION info{};
    // The path the file really lives at; empty when the system cannot name it.
    std::wstring real;
    // The directory of `real`, with its separator, and the file's own name there.
    std::wstring dir;
    std::wstring name;
};

struct TempFile {
    Handle file;
    std::wstring path;
    bool keep = false;
    ~TempFile() {
        file.close();
        if (!path.empty() && !keep) {
            ::DeleteFileW(path.c_str());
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
    auto info = OpenRegular(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, save->file);
    if (!info) {
        return info.error();
    }
    save->info = info.value();
    return save;
}

Result<Save> OpenToRewrite(const std::filesystem::path& path) {
    // Nobody else may write while the file is read and patched.
    Save save(new SaveFile);
    auto opened = OpenRegular(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, save->file);
    if (!opened) {
        return opened.error();
    }
    save->info = opened.value();
    // Windows refuses to write a read-only file even to an administrator, but
    // Wine running as root would not: refuse it here on every system alike.
    if ((save->info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ErrorFrom(ERROR_ACCESS_DENIED);
    }
    // The temporary file goes beside the real file, so that a link to it
    // survives and the replace stays on one volume. Some network redirectors
    // cannot name the file's real path; without it a replace could turn a
    // link into a copy, so the file is then written in place.
    if (auto real = FinalPath(save->file.get())) {
        save->real = real.value();
        const std::size_t slash = save->real.find_last_of(L"\\/");
        save->dir = save->real.substr(0, slash + 1);
        save->name = save->real.substr(slash + 1);
    }
    return save;
}

Result<Locked> LockSave(SaveFile&) {
    // Opened without write sharing, the save is already this save's alone.
    return Locked::Yes;
}

std::uint64_t MeasuredLength(const SaveFile& save) {
    return (static_cast<std::uint64_t>(save.info.nFileSizeHigh) << 32) | save.info.nFileSizeLow;
}

namespace {

// A position in the file, as ReadFile and WriteFile take it.
OVERLAPPED At(std::uint64_t at) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    return position;
}

} // namespace

Result<std::size_t> ReadAt(SaveFile& save, std::span<std::uint8_t> into, std::uint64_t at) {
    OVERLAPPED position = At(at);
    DWORD got = 0;
    if (::ReadFile(save.file.get(), into.data(),
                   static_cast<DWORD>(std::min(into.size(), MaxTransfer)), &got, &position) == 0) {
        if (::GetLastError() == ERROR_HANDLE_EOF) {
            return std::size_t{0};
        }
        return LastError();
    }
    return std::size_t{got};
}

FileError TooLargeError() {
    return {ErrorKind::TooLarge, Describe(ERROR_FILE_TOO_LARGE)};
}

bool MustWriteInPlace(const SaveFile& save) {
    return save.info.nNumberOfLinks > 1 || save.real.empty();
}

NativeString NameOf(const SaveFile& save) {
    return save.name;
}

std::vector<NativeString> ListDirectory(SaveFile& save) {
    std::vector<NativeString> names;
    if (save.real.empty()) {
        return names;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((save.dir + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.emplace_back(found.cFileName);
        }
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    return names;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void RemoveUnheld(SaveFile& save, const NativeString& leftover) {
    // Fails on the file of a running save, open without delete sharing.
    ::DeleteFileW((save.dir + leftover).c_str());
}

std::uint64_t UniqueSeed() {
    return win::UniqueSeed();
}

Created CreateTemp(SaveFile& save, const NativeString& name, Temp& temp, FileError& error) {
    // Created without sharing, so that while its save runs no other save can
    // remove it, and held open until it has the save's name: the right to
    // delete it is the right to rename it.
    Temp made(new TempFile);
    std::wstring path = save.dir + name;
    made->file.reset(::CreateFileW(
        path.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE, 0, nullptr,
        CREATE_NEW, CopiedAttributes(save.info.dwFileAttributes), nullptr));
    if (made->file.valid()) {
        made->path = std::move(path);
        temp = std::move(made);
        return Created::Yes;
    }
    const DWORD err = ::GetLastError();
    error = ErrorFrom(err);
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
        return Created::Taken;
    }
    if (err == ERROR_ACCESS_DENIED) {
        return Created::Refused;
    }
    return Created::Failed;
}

Copied CopyIdentity(SaveFile& save, TempFile& temp, FileError& error) {
    if (!CopySecurity(save.real, temp.file.get())) {
        return Copied::No;
    }
    if (::SetFileTime(temp.file.get(), &save.info.ftCreationTime, nullptr, nullptr) == 0) {
        error = LastError();
        return Copied::Failed;
    }
    return Copied::Yes;
}

namespace {

Result<std::size_t> WriteAtHandle(HANDLE file, std::span<const std::uint8_t> data,
                                  std::uint64_t at) {
    OVERLAPPED position = At(at);
    DWORD put = 0;
    if (::WriteFile(file, data.data(), static_cast<DWORD>(std::min(data.size(), MaxTransfer)), &put,
                    &position) == 0) {
        return LastError();
    }
    if (put == 0) {
        return ErrorFrom(ERROR_WRITE_FAULT);
    }
    return std::size_t{put};
}

} // namespace

Status ApplyMode(SaveFile&, TempFile&) {
    // The security descriptor, copied before the write, is all there is.
    return Done{};
}

Result<std::size_t> WriteAt(SaveFile& save, std::span<const std::uint8_t> data, std::uint64_t at) {
    return WriteAtHandle(save.file.get(), data, at);
}

Result<std::size_t> WriteAt(TempFile& temp, std::span<const std::uint8_t> data, std::uint64_t at) {
    return WriteAtHandle(temp.file.get(), data, at);
}

namespace {

Status FlushHandle(HANDLE file) {
    if (::FlushFileBuffers(file) == 0) {
        return LastError();
    }
    return Done{};
}

} // namespace

Status Flush(SaveFile& save) {
    return FlushHandle(save.file.get());
}

Status Flush(TempFile& temp) {
    return FlushHandle(temp.file.get());
}

Status ReleaseForCommit(SaveFile& save) {
    // An open file cannot be replaced, and our own handle is no exception.
    // Closed, the file may be replaced by another program's rename: StillNamed
    // then sees it.
    save.file.close();
    return Done{};
}

Result<bool> StillNamed(SaveFile& save) {
    // The name is opened afresh (no link followed), and kept open for the
    // check of the bytes; other programs may still read, write or rename it,
    // as while the save was closed.
    save.file.reset(::CreateFileW(save.real.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!save.file.valid()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return false;
        }
        return ErrorFrom(err);
    }
    BY_HANDLE_FILE_INFORMATION current{};
    if (::GetFileInformationByHandle(save.file.get(), &current) == 0) {
        return LastError();
    }
    return current.dwVolumeSerialNumber == save.info.dwVolumeSerialNumber &&
           current.nFileIndexHigh == save.info.nFileIndexHigh &&
           current.nFileIndexLow == save.info.nFileIndexLow;
}

std::optional<NativeString> Discard(Temp& temp) {
    std::optional<NativeString> stays;
    temp->file.close();
    if (!::DeleteFileW(temp->path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        stays = std::filesystem::path(temp->path).filename().native();
    }
    temp->keep = true;
    temp.reset();
    return stays;
}

Committed Commit(SaveFile& save, TempFile& temp, const std::function<void()>& beforeRename,
                 FileError& error) {
    // The check's handle would keep the file from being replaced.
    save.file.close();
    if (beforeRename) {
        beforeRename();
    }
    const DWORD moved = RenameOver(temp.file.get(), save.real);
    if (moved == ERROR_SUCCESS) {
        temp.keep = true;
        return Committed::Yes;
    }
    if (!Busy(moved) && moved != ERROR_ACCESS_DENIED) {
        error = ErrorFrom(moved);
        return Committed::Failed;
    }
    // Another program holds the save open without delete sharing, yet may
    // let this save write it: it is written in place, once it is surely
    // still the file that was read.
    save.file.reset(::CreateFileW(save.real.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION now{};
    if (!save.file.valid() || ::GetFileInformationByHandle(save.file.get(), &now) == 0) {
        // The save's own rights were granted when it was opened: a replacement
        // still refused as access denied is a file held open without delete
        // sharing (the game), which a save elsewhere must not get round.
        error = ErrorFrom(moved == ERROR_ACCESS_DENIED ? ERROR_SHARING_VIOLATION : moved);
        return Committed::Failed;
    }
    if (now.dwVolumeSerialNumber != save.info.dwVolumeSerialNumber ||
        now.nFileIndexHigh != save.info.nFileIndexHigh ||
        now.nFileIndexLow != save.info.nFileIndexLow) {
        error = ReplacedError();
        return Committed::Failed;
    }
    return Committed::Refused;
}

void FlushDirectory(SaveFile&) {
    // Windows has no flush of a directory: when a rename reaches the disk is
    // the file system's own affair. (Writing a move through matters only to a
    // move across volumes, which a temporary file beside the save never makes.)
}

} // namespace core::platform::sys
