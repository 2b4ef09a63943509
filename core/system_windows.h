#pragma once

// What every Windows file of core shares: the system's header, its error
// codes as core's errors with the system's own text, and a handle that closes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "core/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <windows.h>

namespace core::win {

// Codes some SDK headers lack.
inline constexpr DWORD DiskQuotaExceeded = 1295;
inline constexpr DWORD DirectoryNotSupported = 336;

// A virus scanner, an indexer or the game itself may hold a file for a
// moment; such a hold is waited out for well under a second.
inline constexpr int BusyTries = 10;
inline constexpr DWORD BusyPauseMs = 75;

// A single ReadFile or WriteFile moves at most this many bytes.
inline constexpr std::size_t MaxTransfer = std::size_t{1} << 30;

inline std::string Utf8(const wchar_t* text, std::size_t length) {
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
inline std::string SystemText(DWORD err) {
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

inline std::string Describe(DWORD err) {
    std::string text = SystemText(err);
    return text.empty() ? "系统错误 " + std::to_string(err) : text;
}

inline FileError ErrorFrom(DWORD err) {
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
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        kind = ErrorKind::Busy;
        break;
    case ERROR_ACCESS_DENIED:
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

inline FileError LastError() {
    return ErrorFrom(::GetLastError());
}

// What tells this process and this moment apart, for temporary names.
inline std::uint64_t UniqueSeed() {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
           static_cast<std::uint64_t>(now.QuadPart);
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
inline std::wstring SystemPath(const std::filesystem::path& path) {
    std::wstring text = path.lexically_normal().make_preferred().wstring();
    if (text.rfind(L"\\\\?\\", 0) == 0 || text.rfind(L"\\\\.\\", 0) == 0 || !path.is_absolute()) {
        return text;
    }
    if (text.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + text.substr(2);
    }
    return L"\\\\?\\" + text;
}

} // namespace core::win
