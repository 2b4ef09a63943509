#pragma once

#include "core/files/file_bytes.h"
#include "core/files/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

// The read of a save and its crash-safe rewrite, the same steps on every
// system (core/files/rewrite.cpp); the file calls that differ between systems are
// in core/files/system.h.
namespace core {

// The whole file, read in one buffered pass. Refuses anything but a regular
// file.
Result<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path);

// Changes the file's bytes in memory and returns the range it changed, or
// refuses the save (nothing is written then).
using Patch = std::function<Result<ByteRange>(std::vector<std::uint8_t>&)>;

// Called with the file's bytes as read inside the save, once the patch is
// known to change them and before anything is written: its failure refuses
// the save.
using BeforeWrite = std::function<Status(std::span<const std::uint8_t> before)>;

// Opens an existing file for reading and writing without truncating it (so a
// missing or read-only file is refused before anything is written), lets
// `patch` change its bytes in memory (or refuse), and commits the result so
// that the file is either wholly old or wholly new after any crash: a
// temporary file beside the real target (links resolved once, then the
// directory and the file go by handle), carrying the original's owner,
// permissions, ACL and extended attributes, flushed, renamed over it, and the
// directory flushed.
//
// Where a rename would lose the file's identity or permissions (other hard
// links, a directory we may not write or list, an append-only directory,
// attributes or an owner we may not set, a rename the directory refuses),
// only the bytes of the patched range that changed are written in place and
// flushed; bytes shorter than the file are refused there
// (Reason::ShorterInPlace). A failure once that write has begun leaves part
// of them written, and the error says so (partlyWritten).
//
// Just before the commit the name must still be the file that was read, else
// Reason::Replaced; and what the commit displaces must be that file,
// holding the bytes that were read, else Reason::Changed (the game saved
// at that very moment, in place or by a rename): the game's file stays the
// save. On failure the original is
// left as it was and no temporary file remains, unless the directory refuses
// its removal: the result then names it (the success's notice, or the
// error's tempFileStays). Two saves of one file never run at once: the second
// waits for the first a moment, then refuses (Reason::OtherSave).
//
// Each save also removes the temporary files of the same save that no
// running save holds: those a killed save left behind. Where locks cannot
// show a running save (a file system that keeps none, or a network share,
// whose locks are this machine's only), it removes only those older than ten
// minutes: a running save's temporary file is younger.
//
// `beforeWrite`, when given, sees the bytes as read only when the patch
// changed them, just before the first write.
//
// When `now` is given, it receives the bytes the file holds once the save has
// happened (also when a step after the rename failed) or was partly written
// in place (as read back); it is left alone when the file kept its bytes.
Status RewriteFile(const std::filesystem::path& path, const Patch& patch,
                   std::vector<std::uint8_t>* now = nullptr, const BeforeWrite& beforeWrite = {});

// A run of new bytes that a save puts over the file's bytes at `at`.
struct Splice {
    std::size_t at = 0;
    std::span<const std::uint8_t> bytes;
};

// RewriteFile of the file that `loaded` was read from, which must still hold
// exactly those bytes (else ErrorKind::Changed, and the file keeps its
// bytes), with `runs` put over them: in order, none overlapping, each inside
// the loaded bytes (else std::invalid_argument, before anything is opened).
// No second buffer of the whole file is made: the replacement is written
// from `loaded` and the runs, and the file is compared with `loaded` part by
// part as it is read: before `beforeWrite` and when there are no runs, and in
// any case just before the commit. `loaded` receives the new bytes as `now`
// does.
Status RewriteLoadedFile(const std::filesystem::path& path, std::vector<std::uint8_t>& loaded,
                         std::span<const Splice> runs, const BeforeWrite& beforeWrite = {});

// Writes `bytes` as the new file `name` of `folder`, making the folder and
// its parents where missing: a temporary file beside it (the temporary names'
// rule, so that a long name fits too), flushed, renamed to `name` without
// replacing any file, then the folder flushed. When `name` is taken meanwhile
// the write is refused (Reason::Replaced) and nothing of it is left; on any
// failure no temporary file remains (folders it made stay, as the system
// would leave them).
Status WriteNewFile(const std::filesystem::path& folder, const std::filesystem::path& name,
                    std::span<const std::uint8_t> bytes);

// Test seam: called in RewriteFile once the new bytes are ready, just before
// they take the save's place, so that a test can change the directory there.
void SetBeforeCommitHook(std::function<void()> hook);

// Test seam: called in RewriteFile once every check before the commit has
// passed, at the last moment before the temporary file is renamed over the
// save, so that a test can run another save's clean-up there, or be the game
// saving.
void SetBeforeRenameHook(std::function<void()> hook);

} // namespace core
