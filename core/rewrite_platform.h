#pragma once

// The few file calls each system supplies to the save's steps in
// core/rewrite.cpp: core/platform_linux.cpp and core/platform_windows.cpp
// define them. Private to core.
#include "core/result.h"
#include "core/temp_name.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::platform::sys {

// A file name as the system spells it.
using NativeString = std::filesystem::path::string_type;

// The form of this system's temporary names.
extern const temp_name::Rule TempRule;

// The save, open, with what was learnt of it and its directory when it was
// opened (identity, length, links).
struct SaveFile;
// A temporary file beside the save; closing it removes it unless committed.
struct TempFile;

struct Closer {
    void operator()(SaveFile* save) const noexcept;
    void operator()(TempFile* temp) const noexcept;
};
using Save = std::unique_ptr<SaveFile, Closer>;
using Temp = std::unique_ptr<TempFile, Closer>;

// Opens a regular file for reading, sharing it with every other program.
Result<Save> OpenToRead(const std::filesystem::path& path);

// Opens the save for reading and writing, without truncating it: links are
// resolved once, then the directory and the file go by handle. Refuses
// anything but a regular file, and a file nobody may write.
Result<Save> OpenToRewrite(const std::filesystem::path& path);

enum class Locked {
    Yes,     // no other save can take the save until it is closed
    Busy,    // another save holds it
    NoLocks, // the file system keeps no locks
};
// Tries once to take the save for this save alone, from before its bytes
// are read until after its commit.
Result<Locked> LockSave(SaveFile& save);

// The length measured when the file was opened.
std::uint64_t MeasuredLength(const SaveFile& save);

// Reads into `into` from `at`; 0 at the file's end.
Result<std::size_t> ReadAt(SaveFile& save, std::span<std::uint8_t> into, std::uint64_t at);

// A file longer than a save's positions can address.
FileError TooLargeError();

// Whether the save must be written in place: a replacement would lose the
// file's identity (other hard links) or could not be committed safely (a
// directory that cannot be listed or flushed, a path that cannot be named).
bool MustWriteInPlace(const SaveFile& save);

// The save's own name in its directory; empty when the system cannot tell it.
NativeString NameOf(const SaveFile& save);

// The names in the save's directory, or none when it cannot be listed.
std::vector<NativeString> ListDirectory(SaveFile& save);

// Whether two names are one name to the file system (Windows ignores case).
bool SameName(std::basic_string_view<NativeString::value_type> a,
              std::basic_string_view<NativeString::value_type> b);

// Removes a temporary file that no running save holds. Best effort.
void RemoveUnheld(SaveFile& save, const NativeString& leftover);

// A value that differs between processes and moments, for unique names.
std::uint64_t UniqueSeed();

enum class Created {
    Yes,     // made, and held so that no other save's clean-up removes it
    Taken,   // the name was in use (`error` says so): try another
    Refused, // the directory takes no new file: write in place instead
    Failed,  // `error` says why
};
Created CreateTemp(SaveFile& save, const NativeString& name, Temp& temp, FileError& error);

enum class Copied {
    Yes,    // the replacement looks like the original to every user
    No,     // this user may not make it so: write in place instead
    Failed, // `error` says why
};
// Gives the replacement the original's owner, permissions and attributes.
Copied CopyIdentity(SaveFile& save, TempFile& temp, FileError& error);

// Gives the replacement the original's permission bits, once its bytes are
// written: a write by anyone but root clears the set-user-ID and set-group-ID
// bits.
Status ApplyMode(SaveFile& save, TempFile& temp);

// Writes at `at`; returns how many bytes were taken (at least one).
Result<std::size_t> WriteAt(SaveFile& save, std::span<const std::uint8_t> data, std::uint64_t at);
Result<std::size_t> WriteAt(TempFile& temp, std::span<const std::uint8_t> data, std::uint64_t at);

Status Flush(SaveFile& save);
Status Flush(TempFile& temp);

// Removes the temporary file at once. Returns its name when it stays: a
// directory may let a file be made and then refuse its removal.
std::optional<NativeString> Discard(Temp& temp);

// Lets go of what would keep the save from being replaced (Windows cannot
// replace an open file).
Status ReleaseForCommit(SaveFile& save);

// Whether the save's name still names the file that was opened (no link
// followed).
Result<bool> StillNamed(SaveFile& save);

enum class Committed {
    Yes,     // the temporary file has the save's name
    Refused, // the save may not be replaced (the directory refuses the rename,
             // or another program holds it without delete sharing): write in place
    Failed,  // `error` says why
};
// Puts the temporary file in the save's place in one step; `beforeRename`,
// when set, runs at the last moment before the rename.
Committed Commit(SaveFile& save, TempFile& temp, const std::function<void()>& beforeRename,
                 FileError& error);

// Makes the committed name durable, as far as the system can: best effort,
// since the save has happened by then.
void FlushDirectory(SaveFile& save);

} // namespace core::platform::sys
