#pragma once

// Every call core makes to the system, one declaration for both systems:
// core/files/system_linux.cpp and core/files/system_windows.cpp define them, and no other
// file of core includes a system header. Private to core, but for the fault
// seam that the tests set.
#include "core/files/file_rules.h"
#include "core/files/known_folders.h"
#include "core/files/result.h"
#include "core/files/temp_name.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::sys {

// The save's file calls.

// A file name as the system spells it: UTF-8 bytes on Linux, UTF-16 units on
// Windows.
using NativeString = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<NativeString::value_type>;

// The form of this system's temporary names.
extern const temp_name::Rule TempRule;

// Whether two names are one name to the file system: byte for byte on Linux,
// regardless of case on Windows (the system's own ordinal comparison).
bool SameName(NativeView a, NativeView b);

// `path` in the form the system takes at any length: on Windows absolute,
// "\\?\" and backslashes only, since the system takes such a path
// literally; as it is on Linux.
NativeString LongPath(const std::filesystem::path& path);

// One entry of a system's table of its error codes, each as the kind of
// error core tells the player; a code the table lacks is ErrorKind::Io.
template <typename Code> struct MappedError {
    Code code;
    ErrorKind kind;
};
template <typename Code, std::size_t N>
ErrorKind KindOf(const MappedError<Code> (&table)[N], Code code) {
    for (const MappedError<Code>& mapped : table) {
        if (mapped.code == code) {
            return mapped.kind;
        }
    }
    return ErrorKind::Io;
}

// The kinds of file call, as the fault seam counts them.
enum class Call {
    Open,     // a file opened or made
    Lock,     // the save taken for one save alone
    Read,     // bytes read
    Write,    // bytes written
    Flush,    // a file's bytes put on disk
    Identity, // a replacement given the original's owner, permissions or times
    Check,    // the save's name looked up again
    Rename,   // a file renamed
    FlushDir, // a directory's names put on disk
    Remove,   // a file removed
    List,     // a directory listed
    MakeDir,  // a directory made
    Inspect,  // what a file or directory is told: its kind, identity, path,
              // attributes or permissions
    Close,    // a file closed where the failure of the close is told
};

// What the fault seam makes of one call.
enum class Injected {
    None,         // the call goes ahead
    Io,           // it fails as the device's input/output error (EIO, ERROR_IO_DEVICE)
    NoSpace,      // it fails as a full disk (ENOSPC, ERROR_DISK_FULL)
    AccessDenied, // it fails as refused to this user (EACCES, ERROR_ACCESS_DENIED)
    Locked,       // it fails on a range another program has locked (ERROR_LOCK_VIOLATION;
                  // EAGAIN, as Linux's old mandatory locks failed)
};

// The file a call is on, as the fault seam tells them apart.
enum class Target {
    Other,     // a path looked up, removed or made
    Save,      // the save, or another file opened to be read as one
    Temp,      // the save's temporary file, its replacement
    NewFile,   // a new file being written: a backup, the twin's copy
    Directory, // a directory: the save's, or a new file's folder
};

// One call as the fault seam sees it: its kind, and the file it is on. It
// stands for its kind where a kind is wanted, so that a hook that tells
// calls by kind alone takes it as it is.
struct Entered {
    Call call = Call::Open;
    Target target = Target::Other;
    constexpr operator Call() const { return call; }
};

// The fault seam: asked on entering every call, before the system is. A
// test makes a call fail there, pause, or ends the process there. None set
// in the program.
using FaultHook = std::function<Injected(const Entered&)>;
void SetFaultHook(FaultHook hook);

// What the fault seam makes of `entered` (core/files/fault_seam.cpp); None when no
// hook is set.
Injected AskFaultSeam(const Entered& entered);

// The system's own error for each fault the seam injects.
template <typename Code> struct InjectedErrors {
    Code io;
    Code noSpace;
    Code accessDenied;
    Code locked;
};
// Asks the fault seam about `entered`: none where the call goes ahead, else
// the system's own error it fails with.
template <typename Code>
std::optional<Code> InjectedError(const Entered& entered, const InjectedErrors<Code>& errors) {
    switch (AskFaultSeam(entered)) {
    case Injected::None:
        break;
    case Injected::Io:
        return errors.io;
    case Injected::NoSpace:
        return errors.noSpace;
    case Injected::AccessDenied:
        return errors.accessDenied;
    case Injected::Locked:
        return errors.locked;
    }
    return std::nullopt;
}

// The save, open, with what was learnt of it and its directory when it was
// opened (identity, length, links).
struct SaveFile;
// A temporary file beside the save; closing it removes it unless committed.
struct TempFile;
// A folder a new file is written into, open by handle from first to last so
// that a link put in its place meanwhile cannot send the file elsewhere.
struct Folder;
// A new file being written in a folder, under a name no file had before.
struct NewFile;

struct Closer {
    void operator()(SaveFile* save) const noexcept;
    void operator()(TempFile* temp) const noexcept;
    void operator()(Folder* folder) const noexcept;
    void operator()(NewFile* file) const noexcept;
};
using Save = std::unique_ptr<SaveFile, Closer>;
using Temp = std::unique_ptr<TempFile, Closer>;

// Opens a regular file for reading, sharing it with every other program.
Result<Save> OpenToRead(const std::filesystem::path& path);

// Opens the save for reading and writing, without truncating it: links are
// resolved once, then the directory and the file go by handle. Refuses
// anything but a regular file.
Result<Save> OpenToRewrite(const std::filesystem::path& path);

// Who may write the save, as it was when it was opened: its read-only
// attribute (Windows) or its mode's write bits (Linux).
file_rules::Writers WritersOf(const SaveFile& save);

// The system's refusal of an access, as it words it.
FileError AccessDeniedError();

enum class Locked {
    Yes,     // no other save can take the save until it is closed
    Busy,    // another save holds it
    NoLocks, // the file system keeps no locks
};
// Tries once to take the save for this save alone, from before its bytes
// are read until after its commit: a lock on the file (Linux), or one named
// by its volume and file index, held until the save is closed (Windows).
Result<Locked> LockSave(SaveFile& save);

// Another save of the same file, or a brief hold by another program (a virus
// scanner, an indexer, the game), is waited out for well under a second:
// this many tries, this long apart.
inline constexpr int BusyTries = 10;
inline constexpr int BusyPauseMs = 75;
void BusyPause();

// The length measured when the file was opened.
std::uint64_t MeasuredLength(const SaveFile& save);

// Reads into `into` from `at`; 0 at the file's end.
Result<std::size_t> ReadAt(SaveFile& save, std::span<std::uint8_t> into, std::uint64_t at);

// A file longer than a save's positions can address.
FileError TooLargeError();

// Whether the save must be written in place: a replacement would lose the
// file's identity (other hard links) or could not be committed safely (a
// directory that cannot be listed or flushed, a path that cannot be named).
// Fails where the file's names cannot be counted.
Result<bool> MustWriteInPlace(SaveFile& save);

// The save's own name in its directory; empty when the system cannot tell it.
NativeString NameOf(const SaveFile& save);

// The names in the save's directory, or none when it cannot be listed.
std::vector<NativeString> ListDirectory(SaveFile& save);

// Removes a temporary file that no running save holds. Best effort. Where
// locks cannot show a running save (Linux: a file system that keeps none, or
// a network share), only one that `oldEnough` finds old enough by its last
// write goes.
void RemoveUnheld(SaveFile& save, const NativeString& leftover,
                  bool (*oldEnough)(std::time_t writtenAt, std::time_t now));

// A value that differs between processes and moments, for unique names.
std::uint64_t UniqueSeed();

enum class Created {
    Yes,     // made, and held so that no other save's clean-up removes it
    Taken,   // the name was in use: try another
    Refused, // the directory takes no new file: write in place instead
};
Result<Created> CreateTemp(SaveFile& save, const NativeString& name, Temp& temp);

// A name that stayed taken through every try.
FileError TakenError();

enum class Copied {
    Yes, // the replacement looks like the original to every user
    No,  // this user may not make it so: write in place instead
};
// Gives the replacement the original's owner, permissions and attributes.
Result<Copied> CopyIdentity(SaveFile& save, TempFile& temp);

// Gives the replacement the original's permission bits, once its bytes are
// written: a write by anyone but root clears the set-user-ID and set-group-ID
// bits.
Status ApplyMode(SaveFile& save, TempFile& temp);

// Writes at `at`; returns how many bytes were taken (at least one).
Result<std::size_t> WriteAt(SaveFile& save, std::span<const std::uint8_t> data, std::uint64_t at);
// Writes all of `data` into the temporary file at `at`.
Status WriteAll(TempFile& temp, std::span<const std::uint8_t> data, std::uint64_t at);

Status Flush(SaveFile& save);
Status Flush(TempFile& temp);

// Removes the temporary file at once, or after a commit what its name still
// holds. Returns its name when it stays: a directory may let a file be made
// and then refuse its removal.
std::optional<NativeString> Discard(Temp& temp);

// Lets go of what would keep the save from being replaced (Windows cannot
// replace an open file).
Status ReleaseForCommit(SaveFile& save);

// Whether the save's name still names the file that was opened (no link
// followed).
Result<bool> StillNamed(SaveFile& save);

enum class Committed {
    Yes,     // the temporary file has the save's name
    Busy,    // another program holds the save open without delete sharing
             // (Windows): it may let go in a moment, or have written it meanwhile
    Refused, // the directory refuses the rename: write in place
};
// Tries once to put the temporary file in the save's place in one step, so
// that what it displaces is known: the file that was opened, still holding
// the bytes as read (`stillAsRead` tells that, reading the save). Anything
// else (the game wrote the save, or renamed its own file over it, at that
// very moment) keeps the save's name, and the commit is refused with
// ErrorKind::Changed. `beforeRename`, when set, runs at the last moment
// before the rename. Once Yes, Discard removes what the temporary name still
// holds: the displaced file, on Linux.
//
// Linux exchanges the two names and checks the displaced file, exchanging
// them back where it is not the save as read; a file system that cannot
// exchange names gets the check just before a plain rename. Windows holds the
// save from the check through the rename, so that nobody may write it
// meanwhile; where the system cannot rename over a file held open (Wine), the
// hold ends just before the rename, and a second name made for the save
// during the hold keeps the displaced file for the same check afterwards, and
// to take the save's name again. Without hard links too (FAT), that moment
// goes unchecked.
Result<Committed> Commit(SaveFile& save, TempFile& temp, const std::function<void()>& beforeRename,
                         const std::function<Status()>& stillAsRead);

// Takes the save for a write in place, so that nobody else writes it
// meanwhile: on Windows it is opened again sharing no writing, where the
// program that holds it lets this save write it, and must still be the file
// that was read (Busy or Replaced otherwise); once held, it stays so. Linux
// has no such hold.
Status HoldToWriteInPlace(SaveFile& save);

// Makes the committed name durable, as far as the system can: best effort,
// since the save has happened by then.
void FlushDirectory(SaveFile& save);

using OpenFolder = std::unique_ptr<Folder, Closer>;
using OpenNewFile = std::unique_ptr<NewFile, Closer>;

// Opens the existing directory `folder` for new files; refused when it is a
// link and `noLinks`.
Result<OpenFolder> OpenForNewFiles(const std::filesystem::path& folder, bool noLinks);

// Creates `name` in `folder` only where no file has it (Yes, or Taken; never
// Refused), with the permissions of any new file of this user, and held so
// that a save's clean-up beside it leaves it alone (or, on a file system
// without locks, by its age); hidden on Windows while it is written.
// `folder` must stay open while the file is.
Result<Created> CreateNewFile(Folder& folder, const NativeString& name, OpenNewFile& file);

// Writes all of `data` from the new file's start.
Status WriteAll(NewFile& file, std::span<const std::uint8_t> data);

// Puts the new file's bytes on disk and closes it, the close's failure told;
// on Windows it is no longer hidden.
Status Finish(NewFile& file);

// Renames the closed new file to `name` of its folder, never replacing a
// file: false where `name` is taken.
Result<bool> RenameNoReplace(NewFile& file, const NativeString& name);

// Whether a failed rename of a new file is another program's brief hold of
// the name, which may end in a moment (Windows); never on Linux.
bool HeldForAMoment(const FileError& error);

// Removes the new file by the name it has now. Best effort.
void RemoveNewFile(NewFile& file);

// Puts the folder's names on disk, as far as the file system can.
Status FlushFolder(Folder& folder);

// Makes the directory `path`; true when it was made, false when a directory
// stood there already.
Result<bool> MakeDirectory(const std::filesystem::path& path);

// Removes the file at `path`; true when it was removed, false when it was
// gone already.
Result<bool> RemoveFile(const std::filesystem::path& path);

// Whether `path` is a directory itself, not a link to one.
bool IsPlainDirectory(const std::filesystem::path& path);

// The user's own data folder: %LOCALAPPDATA% on Windows, else
// $XDG_DATA_HOME, or ~/.local/share where that is unset or not absolute.
Result<std::filesystem::path> UserDataFolder();

// The text of a directory's full path as the system tells paths apart
// (UTF-8; case folded on Windows), for a hash that names its folder.
std::string PathKey(const std::filesystem::path& dir);

// `when` in the user's local time.
std::tm LocalTime(std::time_t when);

// The save list's names and the twin.

// The UTF-16 text of a path, as the window shows it and the twin rule reads
// it: the path's own units on Windows; on Linux its bytes read as UTF-8, each
// byte that is no part of UTF-8 standing as the unit U+DC00 + its value (a
// lone low surrogate), so that two such names stay two.
std::u16string Utf16Of(const std::filesystem::path& path);
// The path whose text is `text`: for every text Utf16Of made, its very path.
std::filesystem::path PathOfUtf16(std::u16string_view text);

// Whether two file names (or folder names) are one name to the system: on
// Windows as it compares them itself (CompareStringOrdinal, regardless of
// case by its own table); on Linux only the same text is.
bool SameNameText(std::u16string_view a, std::u16string_view b);
// A key of `text` that is equal for two names exactly when SameNameText
// holds: upper-cased as Windows does (LCMapStringEx, the invariant locale); on
// Linux the text itself.
std::u16string SameNameKey(std::u16string_view text);
// The key the save list is ordered by: `text` lower-cased, as Windows does
// (LCMapStringEx, the invariant locale); on Linux its ASCII letters.
std::u16string OrderKey(std::u16string_view text);

// The folders that tell a VirtualStore twin, as this system reports them for
// this user; none on Linux, which keeps no such copies, or when Windows does
// not answer for every one.
std::optional<KnownFolders> KnownFoldersOfUser();
// The directory `dir` as Windows names it when it virtualizes: its full path,
// normalised as the system does (trailing dots and spaces go, "\\.\" paths
// resolved), in its long form (no 8.3 short names such as PROGRA~2), UTF-16;
// the parts the system cannot tell stay as they were. On Linux its text.
std::u16string FullLongName(const std::filesystem::path& dir);

// The names in `dir` that `wanted` accepts and that are files (links
// followed) the system does not hide (Windows' hidden attribute; on Linux a
// leading dot hides a name, and `wanted` sees it), unsorted; none when the
// directory cannot be read. `wanted` is asked first, so that a file is looked
// at only when its name is wanted, and on Windows the listing itself tells
// the attributes: no call per file.
std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& dir,
                                             bool (*wanted)(const std::filesystem::path&));

// The save's two homes and its backups.

// When the file at `path` (links followed) was last written, in the system's
// own units (nanoseconds on Linux, 100 ns on Windows), comparable only with
// another such time of this system; none where no regular file stands there.
Result<std::optional<std::int64_t>> WrittenAt(const std::filesystem::path& path);

// The names of the regular files in `dir`, links not followed, hidden ones
// too, unsorted; none when the directory cannot be read.
std::vector<std::filesystem::path> ListRegularFiles(const std::filesystem::path& dir);

} // namespace core::sys
