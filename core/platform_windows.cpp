#include "core/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <atomic>
#include <string>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

namespace core::platform {
namespace {

std::function<void()> beforeCommit;

// Codes some SDK headers lack.
constexpr DWORD DiskQuotaExceeded = 1295;
constexpr DWORD DirectoryNotSupported = 336;

// A virus scanner, an indexer or the game itself may hold a save for a
// moment; such a hold is waited out for well under a second.
constexpr int BusyTries = 10;
constexpr DWORD BusyPauseMs = 75;

// A single ReadFile or WriteFile moves at most this many bytes.
constexpr std::size_t MaxTransfer = std::size_t{1} << 30;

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

std::string Describe(DWORD err) {
    std::string text = SystemText(err);
    return text.empty() ? "系统错误 " + std::to_string(err) : text;
}

FileError ErrorFrom(DWORD err) {
    ErrorKind kind = ErrorKind::Io;
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        kind = ErrorKind::NotFound;
        break;
    case DirectoryNotSupported:
        kind = ErrorKind::NotAFile;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_FILE_READ_ONLY:
        kind = ErrorKind::AccessDenied;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case DiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
        kind = ErrorKind::NoSpace;
        break;
    default:
        break;
    }
    return {kind, Describe(err)};
}

FileError LastError() {
    return ErrorFrom(::GetLastError());
}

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

// Closes on every path out of a function.
class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void reset(HANDLE h) {
        close();
        h_ = h;
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes now; false when the close itself failed.
    bool close() {
        if (!valid()) {
            return true;
        }
        const BOOL ok = ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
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

// The most one read moves: a part the hasher takes while it is in the cache.
constexpr std::size_t Part = std::size_t{1} << 20;

Status ReadAll(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info,
               std::vector<std::uint8_t>& bytes, FingerprintHasher* hasher) {
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > static_cast<std::uint64_t>(MaxFileLength)) {
        return FileError{ErrorKind::TooLarge, Describe(ERROR_FILE_TOO_LARGE)};
    }
    bytes.resize(static_cast<std::size_t>(size));
    // Read in parts that stay in the cache for the hasher. Once the measured
    // length is read, a small probe finds the real end: the
    // file may have grown since it was measured.
    std::uint8_t probe[4096];
    std::size_t done = 0;
    while (true) {
        const bool probing = done >= bytes.size();
        std::uint8_t* into = probing ? probe : bytes.data() + done;
        const std::size_t room = probing ? sizeof probe : std::min(bytes.size() - done, Part);
        DWORD got = 0;
        if (::ReadFile(file, into, static_cast<DWORD>(std::min(room, MaxTransfer)), &got,
                       nullptr) == 0) {
            return LastError();
        }
        if (got == 0) {
            break;
        }
        if (probing) {
            if (done + got > static_cast<std::size_t>(MaxFileLength)) {
                return FileError{ErrorKind::TooLarge, Describe(ERROR_FILE_TOO_LARGE)};
            }
            bytes.insert(bytes.end(), probe, probe + got);
        }
        if (hasher != nullptr) {
            hasher->Add({bytes.data() + done, got});
        }
        done += got;
    }
    bytes.resize(done);
    return Done{};
}

// Writes at an absolute offset, or at the file pointer when `at` is null.
Status WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size, const std::uint64_t* at) {
    std::uint64_t offset = at != nullptr ? *at : 0;
    while (size > 0) {
        const auto chunk = static_cast<DWORD>(std::min(size, MaxTransfer));
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD put = 0;
        if (::WriteFile(file, data, chunk, &put, at != nullptr ? &position : nullptr) == 0) {
            return LastError();
        }
        if (put == 0) {
            return ErrorFrom(ERROR_WRITE_FAULT);
        }
        data += put;
        size -= put;
        offset += put;
    }
    return Done{};
}

Status Flush(HANDLE file) {
    if (::FlushFileBuffers(file) == 0) {
        return LastError();
    }
    return Done{};
}

// The fallback that keeps the file's identity: only the changed bytes, in place.
Status WriteInPlace(HANDLE file, const std::vector<std::uint8_t>& bytes, ByteRange range) {
    const std::uint64_t at = range.begin;
    if (auto s = WriteAll(file, bytes.data() + range.begin, range.end - range.begin, &at); !s) {
        return s;
    }
    return Flush(file);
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

std::wstring Hex(std::uint64_t value) {
    static constexpr wchar_t Digits[] = L"0123456789abcdef";
    std::wstring out;
    for (int shift = 60; shift >= 0; shift -= 4) {
        out.push_back(Digits[(value >> shift) & 0xF]);
    }
    return out;
}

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

// The attributes a replacement must carry to look like the original.
DWORD CopiedAttributes(DWORD original) {
    const DWORD kept = original & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// A temporary file of the save `name` is named "." + stem + "." + 16 hex
// digits. The leading dot keeps it out of the save list; the stem is the save's
// name, or for a long name its start and a hash of the whole, so that the
// temporary name stays well within the system's limit. It is created without
// sharing, so that while its save runs no other save can remove it.
constexpr std::size_t LongestStem = 64;
constexpr std::size_t UniqueDigits = 16;

std::wstring TempPrefix(const std::wstring& name) {
    std::wstring prefix(1, L'.');
    if (name.size() <= LongestStem) {
        prefix.append(name);
    } else {
        // A cut before a low surrogate would split a character.
        std::size_t cut = 40;
        if (name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) {
            --cut;
        }
        const Fingerprint hash = FingerprintOf(
            {reinterpret_cast<const std::uint8_t*>(name.data()), name.size() * sizeof(wchar_t)});
        prefix.append(name, 0, cut).append(L"~").append(Hex(hash.Hash));
    }
    prefix.push_back(L'.');
    return prefix;
}

bool IsTempOf(const std::wstring& candidate, const std::wstring& prefix) {
    if (candidate.size() != prefix.size() + UniqueDigits ||
        ::CompareStringOrdinal(candidate.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                               static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    return std::all_of(
        candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()), candidate.end(),
        [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

// Removes the temporary files of the save at `real` that no running save
// holds open: those a killed save left behind. Best effort.
void RemoveLeftovers(const std::wstring& real) {
    const std::size_t slash = real.find_last_of(L"\\/");
    const std::wstring dir = real.substr(0, slash + 1);
    const std::wstring prefix = TempPrefix(real.substr(slash + 1));
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((dir + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring candidate = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            IsTempOf(candidate, prefix)) {
            // Fails on the file of a running save, open without delete sharing.
            ::DeleteFileW((dir + candidate).c_str());
        }
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
}

enum class Created { Yes, Refused, Failed };

// A new file beside `real`, named by TempPrefix and a unique tail, so that it
// is never taken for a save.
Created CreateTemp(const std::wstring& real, DWORD attributes, TempFile& temp, FileError& error) {
    static std::atomic<std::uint64_t> serial{0};
    const std::size_t slash = real.find_last_of(L"\\/");
    const std::wstring dir = real.substr(0, slash + 1);
    const std::wstring name = real.substr(slash + 1);
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const std::uint64_t seed = (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
                               static_cast<std::uint64_t>(now.QuadPart);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::uint64_t unique = seed + 0x9E3779B97F4A7C15ull * ++serial;
        std::wstring path = dir + TempPrefix(name) + Hex(unique);
        temp.file.reset(::CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, 0,
                                      nullptr, CREATE_NEW, attributes, nullptr));
        if (temp.file.valid()) {
            temp.path = std::move(path);
            return Created::Yes;
        }
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
            continue;
        }
        if (err == ERROR_ACCESS_DENIED) {
            return Created::Refused;
        }
        error = ErrorFrom(err);
        return Created::Failed;
    }
    error = ErrorFrom(ERROR_FILE_EXISTS);
    return Created::Failed;
}

// Replaces `real` with `temp` in one step, waiting out a brief hold on either.
Status Replace(const std::wstring& temp, const std::wstring& real) {
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(temp.c_str(), real.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return Done{};
        }
        const DWORD err = ::GetLastError();
        if ((Busy(err) || err == ERROR_ACCESS_DENIED) && attempt < BusyTries) {
            ::Sleep(BusyPauseMs);
            continue;
        }
        return ErrorFrom(err);
    }
}

// Whether `path` still names the file described by `info` (no link followed).
Result<bool> StillNamed(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& info) {
    Handle now;
    now.reset(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!now.valid()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return false;
        }
        return ErrorFrom(err);
    }
    BY_HANDLE_FILE_INFORMATION current{};
    if (::GetFileInformationByHandle(now.get(), &current) == 0) {
        return LastError();
    }
    return current.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
           current.nFileIndexHigh == info.nFileIndexHigh &&
           current.nFileIndexLow == info.nFileIndexLow;
}

// Gives the replacement the original's owner, group and DACL. False when this
// user may not: the replacement would then have other permissions. The
// original is read by name, so that opening it for the save asks for no more
// rights than the save needs.
bool CopySecurity(const std::wstring& from, HANDLE to) {
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD got = ::GetNamedSecurityInfoW(
        from.c_str(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
        &group, &dacl, nullptr, &sd);
    if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) {
        return true; // a file system with no permissions at all
    }
    if (got != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
    const DWORD set = ::SetSecurityInfo(to, SE_FILE_OBJECT, what, owner, group, dacl, nullptr);
    ::LocalFree(sd);
    return set == ERROR_SUCCESS;
}

} // namespace

void SetBeforeCommitHook(std::function<void()> hook) {
    beforeCommit = std::move(hook);
}

Result<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path,
                                           FingerprintHasher* hasher) {
    Handle file;
    auto info = OpenRegular(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file);
    if (!info) {
        return info.error();
    }
    std::vector<std::uint8_t> bytes;
    if (auto s = ReadAll(file.get(), info.value(), bytes, hasher); !s) {
        return s.error();
    }
    return bytes;
}

Status RewriteFile(const std::filesystem::path& path, const Patch& patch) {
    // Nobody else may write while the file is read and patched.
    Handle target;
    auto opened = OpenRegular(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, target);
    if (!opened) {
        return opened.error();
    }
    const BY_HANDLE_FILE_INFORMATION info = opened.value();
    // Windows refuses to write a read-only file even to an administrator, but
    // Wine running as root would not: refuse it here on every system alike.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ErrorFrom(ERROR_ACCESS_DENIED);
    }
    std::vector<std::uint8_t> bytes;
    if (auto s = ReadAll(target.get(), info, bytes, nullptr); !s) {
        return s;
    }
    const std::vector<std::uint8_t> original = bytes;
    const Result<ByteRange> patched = patch(bytes);
    if (!patched) {
        return patched.error();
    }
    const ByteRange range = patched.value();
    // The temporary file goes beside the real file, so that a link to it
    // survives and the replace stays on one volume.
    auto real = FinalPath(target.get());
    if (real) {
        RemoveLeftovers(real.value());
    }
    if (bytes == original) {
        return Done{};
    }
    if (info.nNumberOfLinks > 1) {
        return WriteInPlace(target.get(), bytes, range);
    }
    if (!real) {
        // Some network redirectors cannot name the file's real path; without
        // it a replace could turn a link into a copy, so keep the file.
        return WriteInPlace(target.get(), bytes, range);
    }
    TempFile temp;
    FileError error{ErrorKind::Io, {}};
    switch (CreateTemp(real.value(), CopiedAttributes(info.dwFileAttributes), temp, error)) {
    case Created::Yes:
        break;
    case Created::Refused:
        return WriteInPlace(target.get(), bytes, range);
    case Created::Failed:
        return error;
    }
    if (!CopySecurity(real.value(), temp.file.get())) {
        return WriteInPlace(target.get(), bytes, range);
    }
    if (::SetFileTime(temp.file.get(), &info.ftCreationTime, nullptr, nullptr) == 0) {
        return LastError();
    }
    if (auto s = WriteAll(temp.file.get(), bytes.data(), bytes.size(), nullptr); !s) {
        return s;
    }
    if (auto s = Flush(temp.file.get()); !s) {
        return s;
    }
    // An open file cannot be replaced, and our own handle is no exception.
    target.close();
    if (beforeCommit) {
        beforeCommit();
    }
    // Closed, the file may be replaced by another program's rename; such a
    // file is never overwritten.
    const Result<bool> same = StillNamed(real.value(), info);
    if (!same) {
        return same.error();
    }
    if (!same.value()) {
        return ReplacedError();
    }
    // Held open without sharing until now, the temporary file was safe from
    // other saves' clean-up; it cannot be moved while open.
    if (!temp.file.close()) {
        return LastError();
    }
    if (auto s = Replace(temp.path, real.value()); !s) {
        return s;
    }
    temp.keep = true;
    return Done{};
}

} // namespace core::platform
