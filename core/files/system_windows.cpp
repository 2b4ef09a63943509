// Core's calls to Windows, each asked of the fault seam first.
#include "core/files/system.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace core::sys {

// The save's file calls.

namespace {

// Codes some SDK headers lack.
constexpr DWORD DiskQuotaExceeded = 1295;
constexpr DWORD DirectoryNotSupported = 336;

// A single ReadFile or WriteFile moves at most this many bytes.
constexpr std::size_t MaxTransfer = std::size_t{1} << 30;

// Each error code as the kind of error core tells the player.
constexpr MappedError<DWORD> ErrorKinds[] = {
    {ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},
    {ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
    {ERROR_INVALID_DRIVE, ErrorKind::NotFound},
    {ERROR_INVALID_NAME, ErrorKind::NotFound},
    {ERROR_DIRECTORY, ErrorKind::NotFound},
    {ERROR_BAD_NETPATH, ErrorKind::NotFound},
    {ERROR_BAD_NET_NAME, ErrorKind::NotFound},
    // A directory or another file where a file was to be: a file of another
    // kind in the way.
    {DirectoryNotSupported, ErrorKind::NotAFile},
    {ERROR_FILE_EXISTS, ErrorKind::NotAFile},
    {ERROR_ALREADY_EXISTS, ErrorKind::NotAFile},
    {ERROR_SHARING_VIOLATION, ErrorKind::Busy},
    {ERROR_LOCK_VIOLATION, ErrorKind::Busy},
    {ERROR_ACCESS_DENIED, ErrorKind::AccessDenied},
    {ERROR_WRITE_PROTECT, ErrorKind::AccessDenied},
    {ERROR_NETWORK_ACCESS_DENIED, ErrorKind::AccessDenied},
    {ERROR_FILE_READ_ONLY, ErrorKind::AccessDenied},
    {ERROR_DISK_FULL, ErrorKind::NoSpace},
    {ERROR_HANDLE_DISK_FULL, ErrorKind::NoSpace},
    {DiskQuotaExceeded, ErrorKind::NoSpace},
    {ERROR_FILE_TOO_LARGE, ErrorKind::NoSpace},
};

std::string Utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return {};
    }
    const int wide = static_cast<int>(length);
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), size, nullptr, nullptr);
    return out;
}

// The system's own text for an error code, in the user's language; empty
// when the system has none.
std::string SystemText(DWORD err) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return Utf8(text.data(), text.size());
}

// A failure of `kind` as the system tells the error `err`: core's texts
// word its code where the system has no text for it.
FileError Told(ErrorKind kind, DWORD err) {
    return {kind, SystemText(err), err};
}

FileError ErrorFrom(DWORD err) {
    return Told(KindOf(ErrorKinds, err), err);
}

FileError LastError() {
    return ErrorFrom(::GetLastError());
}

// The device or the disk failed: what a save must report rather than work
// round (a refusal, or a call the file system does not support, has a way
// round).
bool DeviceFailed(DWORD err) {
    return err == ERROR_IO_DEVICE || err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL ||
           err == DiskQuotaExceeded || err == ERROR_CRC || err == ERROR_GEN_FAILURE ||
           err == ERROR_NOT_READY || err == ERROR_NETNAME_DELETED || err == ERROR_UNEXP_NET_ERR;
}

// Another program holds the file for a moment.
bool Busy(DWORD err) {
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

// A rename is also refused as access denied while another program holds the
// target open without delete sharing, or while a removal of it is pending.
bool RenameBusy(DWORD err) {
    return Busy(err) || err == ERROR_ACCESS_DENIED;
}

constexpr InjectedErrors<DWORD> Faults{ERROR_IO_DEVICE, ERROR_DISK_FULL, ERROR_ACCESS_DENIED,
                                       ERROR_LOCK_VIOLATION};

// Asks the fault seam about a call on `target`: false, with the last error
// set, where it fails.
bool Enter(Call call, Target target = Target::Other) {
    const std::optional<DWORD> fault = InjectedError(Entered{call, target}, Faults);
    if (fault) {
        ::SetLastError(*fault);
    }
    return !fault;
}

// The system calls that change or read what a save is made of, each through
// the fault seam.
HANDLE OpenFile(Call call, Target target, const std::wstring& path, DWORD access, DWORD share,
                DWORD disposition, DWORD flags) {
    return Enter(call, target)
               ? ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr)
               : INVALID_HANDLE_VALUE;
}
BOOL ReadHandle(HANDLE file, void* into, DWORD size, DWORD* got, OVERLAPPED* at) {
    return Enter(Call::Read, Target::Save) ? ::ReadFile(file, into, size, got, at) : FALSE;
}
BOOL WriteHandle(Target target, HANDLE file, const void* data, DWORD size, DWORD* put,
                 OVERLAPPED* at) {
    return Enter(Call::Write, target) ? ::WriteFile(file, data, size, put, at) : FALSE;
}
BOOL FlushHandle(Target target, HANDLE file) {
    return Enter(Call::Flush, target) ? ::FlushFileBuffers(file) : FALSE;
}
BOOL SetInformation(Call call, Target target, HANDLE file, FILE_INFO_BY_HANDLE_CLASS what,
                    void* info, DWORD size) {
    return Enter(call, target) ? ::SetFileInformationByHandle(file, what, info, size) : FALSE;
}
BOOL SetTimes(HANDLE file, const FILETIME* created) {
    return Enter(Call::Identity, Target::Temp) ? ::SetFileTime(file, created, nullptr, nullptr)
                                               : FALSE;
}
DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl) {
    return Enter(Call::Identity, Target::Temp)
               ? ::SetSecurityInfo(file, SE_FILE_OBJECT, what, owner, group, dacl, nullptr)
               : ::GetLastError();
}
BOOL MoveNew(const std::wstring& from, const std::wstring& to) {
    return Enter(Call::Rename, Target::NewFile)
               ? ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)
               : FALSE;
}
BOOL MoveOver(Target target, const std::wstring& from, const std::wstring& to) {
    return Enter(Call::Rename, target)
               ? ::MoveFileExW(from.c_str(), to.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               : FALSE;
}
BOOL LinkTo(Target target, const std::wstring& link, const std::wstring& existing) {
    return Enter(Call::Rename, target) ? ::CreateHardLinkW(link.c_str(), existing.c_str(), nullptr)
                                       : FALSE;
}
BOOL DeletePath(Target target, const std::wstring& path) {
    return Enter(Call::Remove, target) ? ::DeleteFileW(path.c_str()) : FALSE;
}
HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW* found) {
    return Enter(Call::List, Target::Directory) ? ::FindFirstFileW(pattern.c_str(), found)
                                                : INVALID_HANDLE_VALUE;
}
BOOL MakeDir(const std::wstring& path) {
    return Enter(Call::MakeDir, Target::Directory) ? ::CreateDirectoryW(path.c_str(), nullptr)
                                                   : FALSE;
}
// FILE_TYPE_UNKNOWN with the last error set where the call failed, with
// NO_ERROR where the type is unknown.
DWORD TypeOf(Target target, HANDLE file) {
    if (!Enter(Call::Inspect, target)) {
        return FILE_TYPE_UNKNOWN;
    }
    ::SetLastError(NO_ERROR);
    return ::GetFileType(file);
}
BOOL FileInformation(Target target, HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    return Enter(Call::Inspect, target) ? ::GetFileInformationByHandle(file, info) : FALSE;
}
DWORD FinalPathOf(Target target, HANDLE file, wchar_t* into, DWORD size) {
    return Enter(Call::Inspect, target)
               ? ::GetFinalPathNameByHandleW(file, into, size,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
               : 0;
}
DWORD AttributesOf(Target target, const std::wstring& path) {
    return Enter(Call::Inspect, target) ? ::GetFileAttributesW(path.c_str())
                                        : INVALID_FILE_ATTRIBUTES;
}
DWORD NamedSecurity(const std::wstring& path, SECURITY_INFORMATION what, PSID* owner, PSID* group,
                    PACL* dacl, PSECURITY_DESCRIPTOR* sd) {
    return Enter(Call::Inspect, Target::Save)
               ? ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, owner, group, dacl,
                                         nullptr, sd)
               : ::GetLastError();
}
DWORD HandleSecurity(HANDLE file, SECURITY_INFORMATION what, PSID* owner, PSID* group, PACL* dacl,
                     PSECURITY_DESCRIPTOR* sd) {
    return Enter(Call::Inspect, Target::Temp)
               ? ::GetSecurityInfo(file, SE_FILE_OBJECT, what, owner, group, dacl, nullptr, sd)
               : ::GetLastError();
}
BOOL FindNext(Target target, HANDLE search, WIN32_FIND_DATAW* found) {
    return Enter(Call::List, target) ? ::FindNextFileW(search, found) : FALSE;
}
HANDLE FindFirstEx(const std::wstring& pattern, WIN32_FIND_DATAW* found) {
    return Enter(Call::List, Target::Other)
               ? ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, found, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH)
               : INVALID_HANDLE_VALUE;
}
DWORD WaitNow(HANDLE semaphore) {
    return Enter(Call::Lock, Target::Save) ? ::WaitForSingleObject(semaphore, 0) : WAIT_FAILED;
}
BOOL ReleaseHold(HANDLE semaphore) {
    return Enter(Call::Lock, Target::Save) ? ::ReleaseSemaphore(semaphore, 1, nullptr) : FALSE;
}

// Closes on every path out of a function.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void reset(HANDLE h) {
        close();
        h_ = h;
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (valid()) {
            ::CloseHandle(h_);
            h_ = INVALID_HANDLE_VALUE;
        }
    }
    // Closes now; false, with the last error set, when the close itself
    // failed. The handle goes either way.
    bool closeChecked(Target target) {
        if (!valid()) {
            return true;
        }
        const bool entered = Enter(Call::Close, target);
        const DWORD err = ::GetLastError();
        const BOOL ok = ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        if (!entered) {
            ::SetLastError(err);
            return false;
        }
        return ok != 0;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// An absolute path in the form that lifts the 260-character limit: "\\?\"
// and backslashes only, since the system takes such a path literally.
std::wstring SystemPath(const std::filesystem::path& path) {
    std::wstring text = path.lexically_normal().make_preferred().wstring();
    if (text.rfind(L"\\\\?\\", 0) == 0 || text.rfind(L"\\\\.\\", 0) == 0 || !path.is_absolute()) {
        return text;
    }
    if (text.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + text.substr(2);
    }
    return L"\\\\?\\" + text;
}

// A position in the file, as ReadFile and WriteFile take it.
OVERLAPPED At(std::uint64_t at) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    return position;
}

Result<std::size_t> WriteAtHandle(Target target, HANDLE file, std::span<const std::uint8_t> data,
                                  std::uint64_t at) {
    OVERLAPPED position = At(at);
    DWORD put = 0;
    if (WriteHandle(target, file, data.data(),
                    static_cast<DWORD>(std::min(data.size(), MaxTransfer)), &put, &position) == 0) {
        return LastError();
    }
    if (put == 0) {
        return ErrorFrom(ERROR_WRITE_FAULT);
    }
    return std::size_t{put};
}

Status WriteAllHandle(Target target, HANDLE file, std::span<const std::uint8_t> data,
                      std::uint64_t at) {
    while (!data.empty()) {
        const Result<std::size_t> put = WriteAtHandle(target, file, data, at);
        if (!put) {
            return put.error();
        }
        data = data.subspan(put.value());
        at += put.value();
    }
    return Done{};
}

Status SyncHandle(Target target, HANDLE file) {
    if (FlushHandle(target, file) == 0) {
        return LastError();
    }
    return Done{};
}

// A directory, or a device, pipe or console, where a save file was expected.
FileError NotAFileError(bool directory) {
    if (!directory) {
        return Told(ErrorKind::NotAFile, ERROR_INVALID_PARAMETER);
    }
    // Older systems have no text for this code; what they report for a
    // directory opened as a file is "access denied".
    return Told(ErrorKind::NotAFile, SystemText(DirectoryNotSupported).empty()
                                         ? ERROR_ACCESS_DENIED
                                         : DirectoryNotSupported);
}

bool IsDirectory(Target target, const std::wstring& path) {
    const DWORD attributes = AttributesOf(target, path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens an existing file, waiting out a brief hold by another program, then
// insists on a regular file on disk (no directory, device, pipe or console).
Result<BY_HANDLE_FILE_INFORMATION> OpenRegular(const std::filesystem::path& name, DWORD access,
                                               DWORD share, Handle& file) {
    const std::wstring path = SystemPath(name);
    for (int attempt = 1;; ++attempt) {
        file.reset(OpenFile(Call::Open, Target::Save, path, access, share, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL));
        if (file.valid()) {
            break;
        }
        const DWORD err = ::GetLastError();
        if (Busy(err) && attempt < BusyTries) {
            BusyPause();
            continue;
        }
        // Windows refuses to open a directory as a file with "access denied".
        if (err == ERROR_ACCESS_DENIED && IsDirectory(Target::Save, path)) {
            return NotAFileError(true);
        }
        return ErrorFrom(err);
    }
    const DWORD type = TypeOf(Target::Save, file.get());
    if (const DWORD err = ::GetLastError(); type == FILE_TYPE_UNKNOWN && err != NO_ERROR) {
        return ErrorFrom(err);
    }
    if (type != FILE_TYPE_DISK) {
        return NotAFileError(false);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileInformation(Target::Save, file.get(), &info) == 0) {
        return LastError();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return NotAFileError(true);
    }
    return info;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The path the file really lives at, with any symbolic link resolved; none,
// with `err` set, when the system cannot tell it.
std::optional<std::wstring> FinalPath(HANDLE file, DWORD& err) {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            FinalPathOf(Target::Save, file, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            err = ::GetLastError();
            return std::nullopt;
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

// How a replace goes: as Windows always has, refused while the target is open;
// or with the file system's POSIX semantics, over a target open with delete
// sharing.
enum class RenameWay { Classic, Posix };

// FileRenameInfoEx and its flags, which older SDK headers lack.
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RenameReplaceIfExists = 0x1;
constexpr DWORD RenamePosixSemantics = 0x2;

// Renames the file open as `file` over `target` (a full path) in one step;
// the system's error code, ERROR_SUCCESS once done. The rename goes through
// the handle, so the file is never closed, nor removable by another save's
// clean-up, before it has the save's name.
DWORD RenameOver(HANDLE file, const std::wstring& target, RenameWay way) {
    const std::size_t length = target.size() * sizeof(wchar_t);
    // Room for the name and its terminating zero, aligned for the handle it holds.
    std::vector<std::uint64_t> buffer((sizeof(FILE_RENAME_INFO) + length) / sizeof(std::uint64_t) +
                                      1);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // The flags share their place with ReplaceIfExists.
    const DWORD flags =
        way == RenameWay::Posix ? RenameReplaceIfExists | RenamePosixSemantics : TRUE;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(length);
    std::memcpy(info->FileName, target.data(), length);
    const auto size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    if (SetInformation(Call::Rename, Target::Temp, file,
                       way == RenameWay::Posix ? RenameInfoEx : FileRenameInfo, info, size) != 0) {
        return ERROR_SUCCESS;
    }
    return ::GetLastError();
}

// What a system or file system without POSIX renames answers one.
bool NoPosixRename(DWORD err) {
    return err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED ||
           err == ERROR_INVALID_FUNCTION;
}

// The hold of one save on its file, shared by every editor of this session:
// a semaphore named by the file's volume and index, taken until the save is
// closed. Unlike a mutex it belongs to no thread; the system removes it with
// its last handle, also when an editor is killed.
class SaveLock {
public:
    SaveLock() = default;
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    ~SaveLock() { Release(); }
    void Release() {
        if (taken_) {
            ReleaseHold(h_);
            taken_ = false;
        }
        if (h_ != nullptr) {
            ::CloseHandle(h_);
            h_ = nullptr;
        }
    }
    // Each try opens the lock afresh: a handle kept from a busy try would keep
    // the lock alive, taken, after its holder ended without letting go.
    Result<Locked> Take(const BY_HANDLE_FILE_INFORMATION& info) {
        Release();
        std::wstring name = L"Local\\e2sedit-save-";
        temp_name::AppendHex(name, info.dwVolumeSerialNumber, 8);
        name.push_back(L'-');
        temp_name::AppendHex(
            name, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 16);
        h_ = Enter(Call::Lock, Target::Save) ? ::CreateSemaphoreW(nullptr, 1, 1, name.c_str())
                                             : nullptr;
        if (h_ == nullptr) {
            return LastError();
        }
        switch (WaitNow(h_)) {
        case WAIT_OBJECT_0:
            taken_ = true;
            return Locked::Yes;
        case WAIT_TIMEOUT:
            return Locked::Busy;
        default:
            return LastError();
        }
    }

private:
    HANDLE h_ = nullptr;
    bool taken_ = false;
};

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
// they are copied. No when this user may not copy them, or where a copy
// would change the file's Unix mode (Wine): the replacement would then have
// other permissions. The original is read by name, so that opening it for the
// save asks for no more rights than the save needs.
Result<Copied> CopySecurity(const std::wstring& from, HANDLE to) {
    Security original;
    const DWORD got = NamedSecurity(from, Permissions, &original.owner, &original.group,
                                    &original.dacl, &original.sd);
    if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) {
        return Copied::Yes; // a file system with no permissions at all
    }
    if (DeviceFailed(got)) {
        return ErrorFrom(got);
    }
    if (got != ERROR_SUCCESS) {
        return Copied::No;
    }
    Security made;
    const DWORD inherited =
        HandleSecurity(to, Permissions, &made.owner, &made.group, &made.dacl, &made.sd);
    if (DeviceFailed(inherited)) {
        return ErrorFrom(inherited);
    }
    if (inherited == ERROR_SUCCESS && SamePermissions(original, made)) {
        return Copied::Yes;
    }
    if (PermissionsAreUnixModes()) {
        return Copied::No;
    }
    const SECURITY_INFORMATION what =
        Permissions | (original.Protected() ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetSecurity(to, what, original.owner, original.group, original.dacl) == ERROR_SUCCESS
               ? Copied::Yes
               : Copied::No;
}

} // namespace

const temp_name::Rule TempRule = temp_name::Windows;

bool SameName(NativeView a, NativeView b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

NativeString LongPath(const std::filesystem::path& path) {
    return SystemPath(path);
}

struct SaveFile {
    // Released last, once the file is closed.
    SaveLock lock;
    // The path it was opened by.
    std::filesystem::path path;
    Handle file;
    BY_HANDLE_FILE_INFORMATION info{};
    // The path the file really lives at; empty when the system cannot name it.
    std::wstring real;
    // The directory of `real`, with its separator, and the file's own name there.
    std::wstring dir;
    std::wstring name;
    // Held for a write in place, sharing no writing.
    bool heldToWrite = false;
    // Second names a commit made for the save and could not remove at once
    // (a program held it without delete sharing); removed at the next try,
    // or when the save is closed.
    std::vector<std::wstring> links;
    ~SaveFile() {
        file.close();
        for (const std::wstring& link : links) {
            for (int attempt = 1; DeletePath(Target::Save, link) == 0 && Busy(::GetLastError()) &&
                                  attempt < BusyTries;
                 ++attempt) {
                ::Sleep(static_cast<DWORD>(BusyPauseMs));
            }
        }
    }
};

struct TempFile {
    Handle file;
    std::wstring path;
    bool keep = false;
    ~TempFile() {
        file.close();
        if (!path.empty() && !keep) {
            DeletePath(Target::Temp, path);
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

namespace {

// Opens the save at `save.path` for its rewrite and learns what it is.
Status OpenForRewrite(SaveFile& save) {
    // Shared for writing while it is read, patched and backed up: the game
    // may save meanwhile, and the commit finds its write and keeps it. Shared
    // for deletion too, so that this save's clean-up can remove a second name
    // an ended commit left for it; a save renamed or removed meanwhile is
    // found by the checks before the commit.
    auto opened = OpenRegular(save.path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, save.file);
    if (!opened) {
        return opened.error();
    }
    save.info = opened.value();
    // The temporary file goes beside the real file, so that a link to it
    // survives and the replace stays on one volume. Some network redirectors
    // cannot name the file's real path; without it a replace could turn a
    // link into a copy, so the file is then written in place.
    DWORD err = ERROR_SUCCESS;
    save.real.clear();
    if (auto real = FinalPath(save.file.get(), err)) {
        save.real = *real;
        const std::size_t slash = save.real.find_last_of(L"\\/");
        save.dir = save.real.substr(0, slash + 1);
        save.name = save.real.substr(slash + 1);
    } else if (DeviceFailed(err)) {
        return ErrorFrom(err);
    }
    return Done{};
}

} // namespace

Result<Save> OpenToRewrite(const std::filesystem::path& path) {
    Save save(new SaveFile);
    save->path = path;
    if (auto s = OpenForRewrite(*save); !s) {
        return s.error();
    }
    return save;
}

Result<Locked> LockSave(SaveFile& save) {
    // The file is shared for writing: the lock alone keeps other editors out,
    // from before the bytes are read through the commit. A save that waits
    // for another keeps the file closed meanwhile, since an open file cannot
    // be replaced (Wine): opened again, it may be another file by then.
    if (!save.file.valid()) {
        if (auto s = OpenForRewrite(save); !s) {
            return s.error();
        }
    }
    const Result<Locked> locked = save.lock.Take(save.info);
    if (locked && locked.value() == Locked::Busy) {
        save.file.close();
    }
    return locked;
}

void BusyPause() {
    ::Sleep(static_cast<DWORD>(BusyPauseMs));
}

std::uint64_t MeasuredLength(const SaveFile& save) {
    return (static_cast<std::uint64_t>(save.info.nFileSizeHigh) << 32) | save.info.nFileSizeLow;
}

// A range of the save that another program has locked (LockFileEx) refuses
// reads and writes as busy: waited out as a brief hold of the whole file is.
template <typename Transfer> Result<std::size_t> WaitingOutLocks(const Transfer& transfer) {
    for (int attempt = 1;; ++attempt) {
        Result<std::size_t> done = transfer();
        if (done || done.error().kind != ErrorKind::Busy || attempt == BusyTries) {
            return done;
        }
        BusyPause();
    }
}

Result<std::size_t> ReadAt(SaveFile& save, std::span<std::uint8_t> into, std::uint64_t at) {
    return WaitingOutLocks([&]() -> Result<std::size_t> {
        OVERLAPPED position = At(at);
        DWORD got = 0;
        if (ReadHandle(save.file.get(), into.data(),
                       static_cast<DWORD>(std::min(into.size(), MaxTransfer)), &got,
                       &position) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                return std::size_t{0};
            }
            return LastError();
        }
        return std::size_t{got};
    });
}

FileError TooLargeError() {
    return Told(ErrorKind::TooLarge, ERROR_FILE_TOO_LARGE);
}

FileError TakenError() {
    return Told(ErrorKind::Replaced, ERROR_FILE_EXISTS);
}

file_rules::Writers WritersOf(const SaveFile& save) {
    return {(save.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0, std::nullopt};
}

FileError AccessDeniedError() {
    return ErrorFrom(ERROR_ACCESS_DENIED);
}

Result<bool> MustWriteInPlace(SaveFile& save) {
    if (save.real.empty()) {
        return true;
    }
    // Counted afresh: the clean-up before it may have removed a second name
    // that an ended save's commit left. Wine removes such a name only once
    // no handle is open on the file, this save's own included: the save is
    // opened again for the count, and must still be the file that was read.
    BY_HANDLE_FILE_INFORMATION counted{};
    if (FileInformation(Target::Save, save.file.get(), &counted) == 0) {
        return LastError();
    }
    if (counted.nNumberOfLinks <= 1) {
        return false;
    }
    save.file.close();
    save.file.reset(OpenFile(Call::Open, Target::Save, save.real, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT));
    BY_HANDLE_FILE_INFORMATION now{};
    if (!save.file.valid() || FileInformation(Target::Save, save.file.get(), &now) == 0) {
        return LastError();
    }
    // Another file by now: the hold for the write in place finds it replaced.
    return !SameFile(now, save.info) || now.nNumberOfLinks > 1;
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
    const HANDLE search = FindFirst(save.dir + L"*", &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNext(Target::Directory, search, &found) != 0);
    // A listing that fails part way names none, so that nothing is removed
    // from a directory that reads badly.
    const DWORD ended = ::GetLastError();
    ::FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) {
        names.clear();
    }
    return names;
}

void RemoveUnheld(SaveFile& save, const NativeString& leftover,
                  bool (*)(std::time_t writtenAt, std::time_t now)) {
    // Fails on the file of a running save, open without delete sharing,
    // whatever its age.
    DeletePath(Target::Other, save.dir + leftover);
}

std::uint64_t UniqueSeed() {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
           static_cast<std::uint64_t>(now.QuadPart);
}

Result<Created> CreateTemp(SaveFile& save, const NativeString& name, Temp& temp) {
    // Created without sharing, so that while its save runs no other save can
    // remove it, and held open until it has the save's name: the right to
    // delete it is the right to rename it.
    Temp made(new TempFile);
    std::wstring path = save.dir + name;
    made->file.reset(OpenFile(Call::Open, Target::Temp, path,
                              GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE, 0,
                              CREATE_NEW, CopiedAttributes(save.info.dwFileAttributes)));
    if (made->file.valid()) {
        made->path = std::move(path);
        temp = std::move(made);
        return Created::Yes;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
        return Created::Taken;
    }
    if (err == ERROR_ACCESS_DENIED) {
        return Created::Refused;
    }
    return ErrorFrom(err);
}

Result<Copied> CopyIdentity(SaveFile& save, TempFile& temp) {
    const Result<Copied> copied = CopySecurity(save.real, temp.file.get());
    if (!copied || copied.value() == Copied::No) {
        return copied;
    }
    if (SetTimes(temp.file.get(), &save.info.ftCreationTime) == 0) {
        return LastError();
    }
    return Copied::Yes;
}

Status ApplyMode(SaveFile&, TempFile&) {
    // The security descriptor, copied before the write, is all there is.
    return Done{};
}

Result<std::size_t> WriteAt(SaveFile& save, std::span<const std::uint8_t> data, std::uint64_t at) {
    return WaitingOutLocks([&] { return WriteAtHandle(Target::Save, save.file.get(), data, at); });
}

Status WriteAll(TempFile& temp, std::span<const std::uint8_t> data, std::uint64_t at) {
    return WriteAllHandle(Target::Temp, temp.file.get(), data, at);
}

Status Flush(SaveFile& save) {
    return SyncHandle(Target::Save, save.file.get());
}

Status Flush(TempFile& temp) {
    return SyncHandle(Target::Temp, temp.file.get());
}

Status ReleaseForCommit(SaveFile& save) {
    // An open file cannot be replaced, and our own handle is no exception.
    // Closed, the file may be replaced by another program's rename: StillNamed
    // then sees it.
    save.file.close();
    return Done{};
}

Result<bool> StillNamed(SaveFile& save) {
    // The name is opened afresh (no link followed), only to tell its file:
    // other programs may still read, write or rename it meanwhile.
    const Handle named(OpenFile(Call::Check, Target::Save, save.real, GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!named.valid()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return false;
        }
        return ErrorFrom(err);
    }
    BY_HANDLE_FILE_INFORMATION current{};
    if (FileInformation(Target::Save, named.get(), &current) == 0) {
        return LastError();
    }
    return SameFile(current, save.info);
}

std::optional<NativeString> Discard(Temp& temp) {
    std::optional<NativeString> stays;
    temp->file.close();
    if (!temp->keep && !DeletePath(Target::Temp, temp->path) &&
        ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        stays = std::filesystem::path(temp->path).filename().native();
    }
    temp->keep = true;
    temp.reset();
    return stays;
}

namespace {

// What a file system without hard links (FAT), or one that lets this user
// make none, answers one.
bool NoHardLinks(DWORD err) {
    return err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED ||
           err == ERROR_INVALID_PARAMETER || err == ERROR_ACCESS_DENIED;
}

// The commit where the system cannot rename over a file held open (Wine,
// FAT, Windows before 10, or a hold it will not rename over): the hold on the
// checked save ends just before the rename. A second name made for the save while it is held keeps
// the file the rename displaces, checked afterwards: a write of the game in that moment is found
// there, and that file takes the save's name again. Without hard links (FAT) that moment stays
// unguarded.
Result<Committed> CommitUnheld(SaveFile& save, TempFile& temp,
                               const std::function<Status()>& stillAsRead) {
    static std::atomic<std::uint64_t> serial{0};
    const std::wstring keptName =
        temp_name::Name(temp_name::Prefix(NativeView(save.name)),
                        temp_name::Unique(UniqueSeed(), ++serial), TempRule);
    const std::wstring kept = save.dir + keptName;
    // Held, the save can lose the names an earlier try left.
    std::erase_if(save.links, [](const std::wstring& link) {
        return DeletePath(Target::Save, link) != 0 || ::GetLastError() == ERROR_FILE_NOT_FOUND;
    });
    const bool linked = LinkTo(Target::Save, kept, save.real) != 0;
    if (!linked && !NoHardLinks(::GetLastError())) {
        const FileError error = LastError();
        save.file.close();
        return error;
    }
    save.file.close();
    const DWORD moved = RenameOver(temp.file.get(), save.real, RenameWay::Classic);
    if (moved != ERROR_SUCCESS) {
        if (linked && DeletePath(Target::Save, kept) == 0) {
            save.links.push_back(kept);
        }
        if (RenameBusy(moved)) {
            return Committed::Busy;
        }
        return ErrorFrom(moved);
    }
    temp.keep = true;
    if (!linked) {
        save.lock.Release();
        return Committed::Yes;
    }
    save.file.reset(OpenFile(Call::Check, Target::Temp, kept, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT));
    BY_HANDLE_FILE_INFORMATION now{};
    Status displaced = Done{};
    if (!save.file.valid() || FileInformation(Target::Temp, save.file.get(), &now) == 0) {
        displaced = LastError();
    } else if (!SameFile(now, save.info)) {
        displaced = ErrorOf(Reason::Changed);
    } else {
        displaced = stillAsRead();
    }
    save.file.close();
    if (displaced) {
        // Its second name goes as the temporary file would; the lock, named
        // for the file that is gone, goes now.
        temp.path = kept;
        temp.keep = false;
        save.lock.Release();
        return Committed::Yes;
    }
    // The new file's own handle would keep it from being replaced.
    temp.file.close();
    if (MoveOver(Target::Temp, kept, save.real) == 0) {
        // The file displaced stays under the second name, which the error
        // gives.
        FileError changed = displaced.error();
        changed.kind = ErrorKind::Changed;
        changed.tempFileStays = Utf8(keptName.data(), keptName.size());
        return changed;
    }
    return displaced.error();
}

} // namespace

Result<Committed> Commit(SaveFile& save, TempFile& temp, const std::function<void()>& beforeRename,
                         const std::function<Status()>& stillAsRead) {
    save.file.close();
    if (beforeRename) {
        beforeRename();
    }
    // The save is held from its check through the rename: opened again
    // (no link followed) for reading, sharing no writing, so that nobody
    // writes it meanwhile, and no other file is renamed over it while it is
    // open. The game's open of it is refused for that moment alone. Asking
    // for deletion too, the hold is refused at once while another program
    // holds the file so that it could not be replaced.
    save.file.reset(OpenFile(Call::Check, Target::Save, save.real, GENERIC_READ | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT));
    if (!save.file.valid()) {
        const DWORD err = ::GetLastError();
        if (Busy(err)) {
            return Committed::Busy; // held by another program
        }
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return ErrorOf(Reason::Changed); // the save's name went at that very moment
        }
        return ErrorFrom(err);
    }
    BY_HANDLE_FILE_INFORMATION now{};
    if (FileInformation(Target::Save, save.file.get(), &now) == 0) {
        const FileError error = LastError();
        save.file.close();
        return error;
    }
    if (!SameFile(now, save.info)) {
        save.file.close();
        return ErrorOf(Reason::Changed);
    }
    if (auto s = stillAsRead(); !s) {
        save.file.close();
        return s.error();
    }
    const DWORD moved = RenameOver(temp.file.get(), save.real, RenameWay::Posix);
    // Refused as busy, the rename may have met this save's own hold: the
    // rename without it tells whether another program holds the file.
    if (NoPosixRename(moved) || RenameBusy(moved)) {
        return CommitUnheld(save, temp, stillAsRead);
    }
    save.file.close();
    if (moved != ERROR_SUCCESS) {
        return ErrorFrom(moved);
    }
    temp.keep = true;
    // The file it was named for is gone, and the system may give its index to
    // a new file: the lock goes with it.
    save.lock.Release();
    return Committed::Yes;
}

Status HoldToWriteInPlace(SaveFile& save) {
    if (save.heldToWrite || save.real.empty()) {
        // Held already; or a file the system cannot name, which stays as it
        // was opened.
        return Done{};
    }
    // Another program may hold the save open, yet let this save write it: it
    // is written in place, held so that nobody else writes it meanwhile,
    // once it is surely still the file that was read.
    save.file.close();
    save.file.reset(OpenFile(Call::Check, Target::Save, save.real, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!save.file.valid()) {
        // The save's own rights were granted when it was opened: a write
        // still refused is a file held open for writing (the game), which a
        // save must not get round. A name that is gone names no file that
        // was read; any other failure (the device, a full disk) is told as
        // it is.
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return ErrorOf(Reason::Replaced);
        }
        return ErrorFrom(RenameBusy(err) ? ERROR_SHARING_VIOLATION : err);
    }
    BY_HANDLE_FILE_INFORMATION now{};
    if (FileInformation(Target::Save, save.file.get(), &now) == 0) {
        return LastError();
    }
    if (!SameFile(now, save.info)) {
        return ErrorOf(Reason::Replaced);
    }
    save.heldToWrite = true;
    return Done{};
}

void FlushDirectory(SaveFile&) {
    // Windows has no flush of a directory: when a rename reaches the disk is
    // the file system's own affair. (Writing a move through matters only to a
    // move across volumes, which a temporary file beside the save never makes.)
}

struct Folder {
    // Held open without delete sharing until the new file is in place, the
    // folder cannot be renamed or replaced by a link meanwhile.
    Handle dir;
    // Its path, with its separator.
    std::wstring base;
};

struct NewFile {
    Handle file;
    // The folder's path, with its separator, and the file's name there now.
    std::wstring base;
    std::wstring name;
};

void Closer::operator()(Folder* folder) const noexcept {
    delete folder;
}

void Closer::operator()(NewFile* file) const noexcept {
    delete file;
}

Result<OpenFolder> OpenForNewFiles(const std::filesystem::path& folder, bool noLinks) {
    OpenFolder opened(new Folder);
    const std::wstring path = SystemPath(folder);
    opened->dir.reset(
        OpenFile(Call::Open, Target::Directory, path, FILE_READ_ATTRIBUTES,
                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                 FILE_FLAG_BACKUP_SEMANTICS | (noLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0)));
    if (!opened->dir.valid()) {
        return LastError();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileInformation(Target::Directory, opened->dir.get(), &info) == 0) {
        return LastError();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (noLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        return ErrorFrom(ERROR_DIRECTORY);
    }
    opened->base = path + L"\\";
    return opened;
}

Result<Created> CreateNewFile(Folder& folder, const NativeString& name, OpenNewFile& file) {
    // No security descriptor of our own: the folder's inherited ACL applies,
    // as to any file the user makes there. Opened without sharing, it is held
    // from every other save's clean-up.
    OpenNewFile made(new NewFile);
    made->base = folder.base;
    made->file.reset(OpenFile(Call::Open, Target::NewFile, folder.base + name, GENERIC_WRITE, 0,
                              CREATE_NEW, FILE_ATTRIBUTE_HIDDEN));
    if (!made->file.valid()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
            return Created::Taken;
        }
        return ErrorFrom(err);
    }
    made->name = name;
    file = std::move(made);
    return Created::Yes;
}

Status WriteAll(NewFile& file, std::span<const std::uint8_t> data) {
    return WriteAllHandle(Target::NewFile, file.file.get(), data, 0);
}

Status Finish(NewFile& file) {
    // The new file itself is a plain file: hidden only while it is written.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetInformation(Call::Identity, Target::NewFile, file.file.get(), FileBasicInfo, &basic,
                       sizeof basic) == 0 ||
        FlushHandle(Target::NewFile, file.file.get()) == 0 ||
        !file.file.closeChecked(Target::NewFile)) {
        return LastError();
    }
    return Done{};
}

Result<bool> RenameNoReplace(NewFile& file, const NativeString& name) {
    if (MoveNew(file.base + file.name, file.base + name) != 0) {
        file.name = name;
        return true;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
        return false;
    }
    return ErrorFrom(err);
}

bool HeldForAMoment(const FileError& error) {
    return RenameBusy(static_cast<DWORD>(error.code));
}

void RemoveNewFile(NewFile& file) {
    // An open file without delete sharing cannot be removed, even by its own handle's holder.
    file.file.close();
    DeletePath(Target::NewFile, file.base + file.name);
}

Status FlushFolder(Folder&) {
    // Windows has no flush of a directory: the move is written through.
    return Done{};
}

Result<bool> MakeDirectory(const std::filesystem::path& path) {
    const std::wstring native = SystemPath(path);
    if (MakeDir(native) != 0) {
        return true;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS && IsDirectory(Target::Directory, native)) {
        return false;
    }
    return ErrorFrom(err);
}

Result<bool> RemoveFile(const std::filesystem::path& path) {
    const std::wstring native = SystemPath(path);
    const bool removed =
        IsDirectory(Target::Other, native)
            ? Enter(Call::Remove, Target::Other) && ::RemoveDirectoryW(native.c_str()) != 0
            : DeletePath(Target::Other, native) != 0;
    if (removed) {
        return true;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
        return false;
    }
    return ErrorFrom(err);
}

bool IsPlainDirectory(const std::filesystem::path& path) {
    const DWORD attributes = AttributesOf(Target::Directory, SystemPath(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

Result<std::filesystem::path> UserDataFolder() {
    std::wstring value(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            return ErrorOf(Reason::NoLocalAppData);
        }
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.resize(length);
    }
    const std::filesystem::path folder(value);
    if (!folder.is_absolute()) {
        return ErrorOf(Reason::NoLocalAppData);
    }
    return folder;
}

std::string PathKey(const std::filesystem::path& dir) {
    std::wstring text = dir.lexically_normal().make_preferred().wstring();
    if (!text.empty()) {
        ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(),
                       static_cast<int>(text.size()), text.data(), static_cast<int>(text.size()));
    }
    return Utf8(text.data(), text.size());
}

std::tm LocalTime(std::time_t when) {
    std::tm t{};
    ::localtime_s(&t, &when);
    return t;
}

// The save list's names and the twin.

namespace {

const wchar_t* Units(std::u16string_view text) {
    return reinterpret_cast<const wchar_t*>(text.data());
}

// The text a call that fills a buffer gives: asked for its length first, then
// for the text, once more where it grew between the two; none when it fails.
template <typename Call> std::optional<std::wstring> Filled(Call call) {
    DWORD size = call(nullptr, 0);
    for (int tries = 0; size > 0 && tries < 3; ++tries) {
        std::wstring out(size, L'\0');
        const DWORD length = call(out.data(), size);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < size) {
            out.resize(length);
            return out;
        }
        size = length;
    }
    return std::nullopt;
}

// `text` mapped by LCMapStringEx in the invariant locale, which maps letter
// case as the file system does (no linguistic casing). Surrogates stay as
// they are: CompareStringOrdinal maps single units only, so a letter beyond
// U+FFFF keeps its case in a name.
std::u16string Mapped(std::u16string_view text, DWORD how) {
    std::u16string out(text);
    const auto surrogate = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; };
    for (std::size_t start = 0; start < out.size();) {
        if (surrogate(out[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < out.size() && !surrogate(out[end])) {
            ++end;
        }
        const int length = static_cast<int>(end - start);
        std::wstring run(static_cast<std::size_t>(length), L'\0');
        if (::LCMapStringEx(LOCALE_NAME_INVARIANT, how, Units(text.substr(start)), length,
                            run.data(), length, nullptr, nullptr, 0) == length) {
            std::copy(run.begin(), run.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
        }
        start = end;
    }
    return out;
}

// The folder's path as the system reports it for this user, or none.
std::optional<std::u16string> KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::u16string> out;
    if (SUCCEEDED(result) && path != nullptr) {
        out.emplace();
        for (const wchar_t* unit = path; *unit != L'\0'; ++unit) {
            out->push_back(static_cast<char16_t>(*unit));
        }
    }
    // Freed even on failure, as the system asks.
    ::CoTaskMemFree(path);
    return out;
}

} // namespace

std::u16string Utf16Of(const std::filesystem::path& path) {
    const std::wstring& units = path.native();
    return {units.begin(), units.end()};
}

std::filesystem::path PathOfUtf16(std::u16string_view text) {
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

bool SameNameText(std::u16string_view a, std::u16string_view b) {
    return SameName(NativeView(Units(a), a.size()), NativeView(Units(b), b.size()));
}

std::u16string SameNameKey(std::u16string_view text) {
    return Mapped(text, LCMAP_UPPERCASE);
}

std::u16string OrderKey(std::u16string_view text) {
    return Mapped(text, LCMAP_LOWERCASE);
}

std::optional<KnownFolders> KnownFoldersOfUser() {
    KnownFolders folders;
    // 32-bit Windows reports its one Program Files folder for both.
    const KNOWNFOLDERID* const virtualized[] = {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                                &FOLDERID_Windows, &FOLDERID_ProgramData};
    for (const KNOWNFOLDERID* id : virtualized) {
        std::optional<std::u16string> folder = KnownFolder(*id);
        if (!folder) {
            return std::nullopt;
        }
        folders.virtualized.push_back(std::move(*folder));
    }
    std::optional<std::u16string> local = KnownFolder(FOLDERID_LocalAppData);
    if (!local) {
        return std::nullopt;
    }
    folders.localAppData = std::move(*local);
    return folders;
}

std::u16string FullLongName(const std::filesystem::path& dir) {
    std::wstring name = dir.native();
    if (auto full = Filled([&name](wchar_t* buffer, DWORD size) {
            return ::GetFullPathNameW(name.c_str(), size, buffer, nullptr);
        })) {
        name = std::move(*full);
    }
    // "\\.\C:\..." is the drive's own path, which the long form is found for.
    if (name.size() >= 6 && name.compare(0, 4, L"\\\\.\\") == 0 && name[5] == L':') {
        name.erase(0, 4);
    }
    if (auto longName = Filled([&name](wchar_t* buffer, DWORD size) {
            return ::GetLongPathNameW(name.c_str(), buffer, size);
        })) {
        name = std::move(*longName);
    }
    return {name.begin(), name.end()};
}

std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& dir,
                                             bool (*wanted)(const std::filesystem::path&)) {
    std::vector<std::filesystem::path> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstEx(LongPath(dir / L"*"), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::filesystem::path name(found.cFileName);
        const DWORD attributes = found.dwFileAttributes;
        if (!wanted(name) ||
            (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
            continue;
        }
        // Only a link has to be followed to tell what it names.
        std::error_code error;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            !std::filesystem::is_regular_file(dir / name, error)) {
            continue;
        }
        names.push_back(name);
    } while (FindNext(Target::Other, search, &found) != 0);
    ::FindClose(search);
    return names;
}

Result<std::optional<std::int64_t>> WrittenAt(const std::filesystem::path& path) {
    const auto timeOf = [](const FILETIME& t) {
        return std::optional<std::int64_t>(static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
    };
    const auto failed = []() -> Result<std::optional<std::int64_t>> {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return std::optional<std::int64_t>();
        }
        return ErrorFrom(err);
    };
    const std::wstring native = SystemPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!Enter(Call::Check) ||
        ::GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data) == 0) {
        return failed();
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return std::optional<std::int64_t>();
        }
        return timeOf(data.ftLastWriteTime);
    }
    // A link: what it names tells the time.
    const HANDLE file =
        ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return failed();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL told = ::GetFileInformationByHandle(file, &info);
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    if (told == 0) {
        return ErrorFrom(err);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::optional<std::int64_t>();
    }
    return timeOf(info.ftLastWriteTime);
}

std::vector<std::filesystem::path> ListRegularFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        Enter(Call::List)
            ? ::FindFirstFileExW(LongPath(dir / L"*").c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH)
            : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            0) {
            names.emplace_back(found.cFileName);
        }
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    return names;
}

} // namespace core::sys
