// The read of a save and its crash-safe rewrite, the same steps on every system.
#include "core/files/rewrite.h"

#include "core/files/new_file.h"
#include "core/files/system.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core {
namespace {

using sys::NativeView;

std::function<void()> beforeCommit;
std::function<void()> beforeRename;

// Takes the save for this save alone: another editor's save of the same
// file is waited out for well under a second; the game's own write takes no
// lock, and the check before the commit catches it. Where the file system keeps no locks
// the save goes on unlocked: the checks before the commit still refuse what
// another save changed meanwhile.
Status Lock(sys::SaveFile& save) {
    for (int attempt = 1;; ++attempt) {
        const Result<sys::Locked> locked = sys::LockSave(save);
        if (!locked) {
            return locked.error();
        }
        if (locked.value() != sys::Locked::Busy) {
            return Done{};
        }
        if (attempt == sys::BusyTries) {
            return ErrorOf(Reason::OtherSave);
        }
        sys::BusyPause();
    }
}

// The most one read moves.
constexpr std::size_t Part = std::size_t{1} << 20;

// Reads the whole file, to its real end: the file may have grown since it was
// measured. A part at a time goes through a small buffer and is appended, so
// that the file's bytes are written into `bytes` once rather than after a
// zeroing of the whole length.
Status ReadAll(sys::SaveFile& save, std::vector<std::uint8_t>& bytes) {
    const std::uint64_t measured = sys::MeasuredLength(save);
    if (measured > static_cast<std::uint64_t>(MaxFileLength)) {
        return sys::TooLargeError();
    }
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(measured));
    // The whole of a small file and the probe for its end in one read each.
    constexpr std::size_t Probe = 4096;
    std::vector<std::uint8_t> part(std::clamp(static_cast<std::size_t>(measured) + 1, Probe, Part));
    while (true) {
        const Result<std::size_t> got = sys::ReadAt(save, part, bytes.size());
        if (!got) {
            return got.error();
        }
        const std::size_t count = got.value();
        if (count == 0) {
            break;
        }
        if (bytes.size() + count > static_cast<std::size_t>(MaxFileLength)) {
            return sys::TooLargeError();
        }
        bytes.insert(bytes.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return Done{};
}

// Whether the save still holds the bytes that were read: another program
// may have written it in place since. Compared part by part, so that no
// second copy of the file is made.
Status CheckStillAsRead(sys::SaveFile& save, std::span<const std::uint8_t> original) {
    std::vector<std::uint8_t> part(std::min(original.size(), Part) + 1);
    std::size_t done = 0;
    while (done < original.size()) {
        const std::size_t room = std::min(Part, original.size() - done);
        const Result<std::size_t> got = sys::ReadAt(save, {part.data(), room}, done);
        if (!got) {
            return got.error();
        }
        const auto count = static_cast<std::ptrdiff_t>(got.value());
        if (count == 0 || !std::equal(part.begin(), part.begin() + count,
                                      original.begin() + static_cast<std::ptrdiff_t>(done))) {
            return ErrorOf(Reason::Changed);
        }
        done += got.value();
    }
    // Nor may it have grown.
    const Result<std::size_t> past = sys::ReadAt(save, {part.data(), 1}, done);
    if (!past) {
        return past.error();
    }
    return past.value() == 0 ? Status(Done{}) : Status(ErrorOf(Reason::Changed));
}

// Runs of changed bytes closer than this are written as one.
constexpr std::size_t RunGap = 32;

// The file's bytes once saved: the bytes as read with runs of new bytes over
// them (a save into the loaded file), or a whole new buffer (any other save),
// which a replacement writes in one go.
struct NewBytes {
    std::span<const std::uint8_t> original;
    std::span<const Splice> runs;
    // The whole new bytes, where the patch made them, and the range in which
    // they may differ from the original.
    std::vector<std::uint8_t>* whole = nullptr;
    ByteRange range;

    std::size_t Length() const { return whole != nullptr ? whole->size() : original.size(); }
};

// The runs in which `bytes` differ from `original` inside `range`, runs
// closer than RunGap as one.
std::vector<Splice> RunsBetween(std::span<const std::uint8_t> original,
                                std::span<const std::uint8_t> bytes, ByteRange range) {
    const auto differs = [&](std::size_t at) {
        return at >= original.size() || bytes[at] != original[at];
    };
    std::vector<Splice> runs;
    const std::size_t end = std::min(range.end, bytes.size());
    std::size_t at = range.begin;
    while (true) {
        while (at < end && !differs(at)) {
            ++at;
        }
        if (at >= end) {
            return runs;
        }
        std::size_t stop = at + 1;
        for (std::size_t i = stop; i < end && i - stop < RunGap; ++i) {
            if (differs(i)) {
                stop = i + 1;
            }
        }
        runs.push_back({at, bytes.subspan(at, stop - at)});
        at = stop;
    }
}

// The fallback that keeps the file's identity: only the bytes that changed,
// in place, so that a failure partway puts as few as possible at risk.
// `began` tells whether any of them reached the file.
Status WriteInPlace(sys::SaveFile& save, const NewBytes& next, bool& began) {
    // Bytes written in place cannot shorten the file: its old end would stay.
    if (next.Length() < next.original.size()) {
        return ErrorOf(Reason::ShorterInPlace);
    }
    // The write in place is this save's commit: only for it is the save
    // held from other writers, a brief hold of another program waited out.
    for (int attempt = 1;; ++attempt) {
        const Status held = sys::HoldToWriteInPlace(save);
        if (held) {
            break;
        }
        if (held.error().kind != ErrorKind::Busy || attempt == sys::BusyTries) {
            return held;
        }
        sys::BusyPause();
    }
    if (auto s = CheckStillAsRead(save, next.original); !s) {
        return s;
    }
    std::vector<Splice> found;
    std::span<const Splice> runs = next.runs;
    if (next.whole != nullptr) {
        found = RunsBetween(next.original, *next.whole, next.range);
        runs = found;
    }
    for (const Splice& run : runs) {
        std::span<const std::uint8_t> left = run.bytes;
        std::size_t at = run.at;
        while (!left.empty()) {
            const Result<std::size_t> put = sys::WriteAt(save, left, at);
            if (!put) {
                return put.error();
            }
            began = true;
            at += put.value();
            left = left.subspan(put.value());
        }
    }
    return began ? sys::Flush(save) : Status(Done{});
}

// Writes the new bytes into the temporary file: the whole buffer at once, or
// the bytes as read between the runs and the runs themselves.
Status WriteReplacement(sys::TempFile& temp, const NewBytes& next) {
    if (next.whole != nullptr) {
        return sys::WriteAll(temp, *next.whole, 0);
    }
    std::size_t done = 0;
    for (const Splice& run : next.runs) {
        if (auto s = sys::WriteAll(temp, next.original.subspan(done, run.at - done), done); !s) {
            return s;
        }
        if (auto s = sys::WriteAll(temp, run.bytes, run.at); !s) {
            return s;
        }
        done = run.at + run.bytes.size();
    }
    return sys::WriteAll(temp, next.original.subspan(done), done);
}

// Once the save has happened, `now` takes its new bytes: the whole buffer, or
// the runs put over the bytes as read, which `now` then holds.
void TakeNewBytes(const NewBytes& next, std::vector<std::uint8_t>& now) {
    if (next.whole != nullptr) {
        now = std::move(*next.whole);
        return;
    }
    for (const Splice& run : next.runs) {
        std::copy(run.bytes.begin(), run.bytes.end(),
                  now.begin() + static_cast<std::ptrdiff_t>(run.at));
    }
}

// Whether the save's name still names the file that was read, just before
// its commit: one the game or a sync program has renamed into its place since
// is never overwritten. Whether it still holds the bytes that were read is
// told at the commit itself.
Status CheckStillNamed(sys::SaveFile& save) {
    const Result<bool> same = sys::StillNamed(save);
    if (!same) {
        return same.error();
    }
    return same.value() ? Status(Done{}) : Status(ErrorOf(Reason::Replaced));
}

// A write in place that failed after it began: the file holds some new
// bytes and some old.
FileError PartlyWritten(FileError cause) {
    cause.partlyWritten = true;
    return cause;
}

// Removes the temporary files of the save that no running save holds: those
// a killed save, or a killed write of the save as a new file (the twin's
// copy), left behind. Best effort: a leftover that cannot be removed harms
// nothing but the space it takes.
void RemoveLeftovers(sys::SaveFile& save) {
    const sys::NativeString name = sys::NameOf(save);
    if (name.empty()) {
        return;
    }
    const sys::NativeString prefix = temp_name::Prefix(NativeView(name));
    for (const sys::NativeString& entry : sys::ListDirectory(save)) {
        if (temp_name::IsTempOf(NativeView(entry), NativeView(prefix), sys::TempRule,
                                sys::SameName) ||
            temp_name::IsTempOf(NativeView(entry), NativeView(prefix), temp_name::Backup,
                                sys::SameName)) {
            sys::RemoveUnheld(save, entry, file_rules::OldEnoughToRemove);
        }
    }
}

// Creates the save's temporary file under a name no other file has.
Result<sys::Created> CreateTemp(sys::SaveFile& save, sys::Temp& temp) {
    return CreateUnderTempName(NativeView(sys::NameOf(save)), sys::TempRule,
                               [&save, &temp](const sys::NativeString& name) {
                                   return sys::CreateTemp(save, name, temp);
                               });
}

// A temporary file the directory would not let go stays until the player
// removes it, and nothing else would ever tell them: the result names it.
Status NamingWhatStays(Status result, const std::optional<sys::NativeString>& stays) {
    if (!stays) {
        return result;
    }
    const std::u8string name = std::filesystem::path(*stays).u8string();
    std::string named(name.begin(), name.end());
    if (result) {
        result.value().notice = Notice(std::move(named));
        return result;
    }
    FileError error = result.error();
    error.tempFileStays = std::move(named);
    return error;
}

// The steps from the created temporary file to its commit. Whatever ends the
// save before its commit leaves the temporary file to the caller to discard.
Status WriteAndCommit(sys::SaveFile& save, sys::Temp& temp, const NewBytes& next, bool& began) {
    const Result<sys::Copied> copied = sys::CopyIdentity(save, *temp);
    if (!copied) {
        return copied.error();
    }
    if (copied.value() == sys::Copied::No) {
        // The replacement would have another owner or fewer attributes.
        const std::optional<sys::NativeString> stays = sys::Discard(temp);
        return NamingWhatStays(WriteInPlace(save, next, began), stays);
    }
    if (auto s = WriteReplacement(*temp, next); !s) {
        return s;
    }
    if (auto s = sys::ApplyMode(save, *temp); !s) {
        return s;
    }
    if (auto s = sys::Flush(*temp); !s) {
        return s;
    }
    if (auto s = sys::ReleaseForCommit(save); !s) {
        return s;
    }
    if (beforeCommit) {
        beforeCommit();
    }
    // The game may write its save in place, or rename its own file over it,
    // at any moment: the commit checks what it displaces.
    const auto stillAsRead = [&save, &next] { return CheckStillAsRead(save, next.original); };
    for (int attempt = 1;; ++attempt) {
        if (auto s = CheckStillNamed(save); !s) {
            return s;
        }
        const Result<sys::Committed> committed =
            sys::Commit(save, *temp, beforeRename, stillAsRead);
        if (!committed) {
            return committed.error();
        }
        if (committed.value() == sys::Committed::Yes) {
            break;
        }
        if (committed.value() == sys::Committed::Busy) {
            // Another program holds the save a moment: it may write it
            // meanwhile, so each try checks it again first.
            if (attempt < sys::BusyTries) {
                sys::BusyPause();
                continue;
            }
            // It may still let this save write it in place.
        }
        // The temporary file goes first, where the directory lets it.
        const std::optional<sys::NativeString> stays = sys::Discard(temp);
        return NamingWhatStays(WriteInPlace(save, next, began), stays);
    }
    // The displaced file goes, and the temporary file's hold with it, only
    // now that the new file has its place.
    const std::optional<sys::NativeString> stays = sys::Discard(temp);
    // From the rename on the save has happened: the file holds the new bytes
    // under its name. A directory that cannot be flushed puts the rename's
    // durability at risk in a power cut, not the save; reporting a failure
    // would have the next save refused as changed.
    sys::FlushDirectory(save);
    return NamingWhatStays(Done{}, stays);
}

// The new bytes go to a temporary file that takes the save's place in one step.
Status Replace(sys::SaveFile& save, const NewBytes& next, bool& began) {
    sys::Temp temp;
    const Result<sys::Created> created = CreateTemp(save, temp);
    if (!created) {
        return created.error();
    }
    if (created.value() == sys::Created::Refused) {
        return WriteInPlace(save, next, began);
    }
    Status result = WriteAndCommit(save, temp, next, began);
    return temp ? NamingWhatStays(std::move(result), sys::Discard(temp)) : result;
}

// A save nobody may write is refused before anything is written.
Status RefuseUnwritable(const sys::SaveFile& save) {
    return file_rules::NobodyMayWrite(sys::WritersOf(save)) ? Status(sys::AccessDeniedError())
                                                            : Status(Done{});
}

// Opens the save for its rewrite and takes it for this save alone.
Status OpenAndLock(const std::filesystem::path& path, sys::Save& save) {
    auto opened = sys::OpenToRewrite(path);
    if (!opened) {
        return opened.error();
    }
    save = std::move(opened.value());
    if (auto s = RefuseUnwritable(*save); !s) {
        return s;
    }
    if (auto s = Lock(*save); !s) {
        return s;
    }
    // A save that waited for another may have opened the file again (Windows).
    return RefuseUnwritable(*save);
}

// The rewrite once the new bytes are known. `now` may hold the original
// itself: it takes the new bytes only once nothing reads the original any
// more.
Status WritePatched(sys::SaveFile& save, const NewBytes& next, bool changed,
                    std::vector<std::uint8_t>* now, const BeforeWrite& beforeWrite) {
    RemoveLeftovers(save);
    if (!changed) {
        return Done{};
    }
    if (beforeWrite) {
        if (auto s = beforeWrite(next.original); !s) {
            return s;
        }
    }
    const Result<bool> inPlace = sys::MustWriteInPlace(save);
    if (!inPlace) {
        return inPlace.error();
    }
    bool began = false;
    Status saved = inPlace.value() ? WriteInPlace(save, next, began) : Replace(save, next, began);
    if (saved) {
        if (now != nullptr) {
            TakeNewBytes(next, *now);
        }
    } else if (began) {
        saved = PartlyWritten(saved.error());
        // What the file holds now, so that the next save is not taken for
        // another program's change; unknown when it cannot be read.
        std::vector<std::uint8_t> reread;
        if (now != nullptr && ReadAll(save, reread)) {
            *now = std::move(reread);
        }
    }
    return saved;
}

} // namespace

void SetBeforeCommitHook(std::function<void()> hook) {
    beforeCommit = std::move(hook);
}

void SetBeforeRenameHook(std::function<void()> hook) {
    beforeRename = std::move(hook);
}

Result<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path) {
    auto opened = sys::OpenToRead(path);
    if (!opened) {
        return opened.error();
    }
    std::vector<std::uint8_t> bytes;
    if (auto s = ReadAll(*opened.value(), bytes); !s) {
        return s.error();
    }
    return bytes;
}

Status WriteNewFile(const std::filesystem::path& folder, const std::filesystem::path& name,
                    std::span<const std::uint8_t> bytes) {
    // The folders above it, made where missing, outermost first.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; at.has_relative_path(); at = at.parent_path()) {
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (auto made = sys::MakeDirectory(*it); !made && it + 1 == missing.rend()) {
            return made.error();
        }
    }
    const Result<std::filesystem::path> written = WriteUnderFirstFreeName(
        folder, false, bytes, NativeView(name.native()), [&name](int) { return name; }, 0, 0);
    if (!written) {
        return written.error().kind == ErrorKind::Replaced ? Status(ErrorOf(Reason::Replaced))
                                                           : Status(written.error());
    }
    return Done{};
}

Status RewriteFile(const std::filesystem::path& path, const Patch& patch,
                   std::vector<std::uint8_t>* now, const BeforeWrite& beforeWrite) {
    sys::Save save;
    if (auto s = OpenAndLock(path, save); !s) {
        return s;
    }
    std::vector<std::uint8_t> bytes;
    if (auto s = ReadAll(*save, bytes); !s) {
        return s;
    }
    const std::vector<std::uint8_t> original = bytes;
    const Result<ByteRange> patched = patch(bytes);
    if (!patched) {
        return patched.error();
    }
    const NewBytes next{original, {}, &bytes, patched.value()};
    return WritePatched(*save, next, bytes != original, now, beforeWrite);
}

Status RewriteLoadedFile(const std::filesystem::path& path, std::vector<std::uint8_t>& loaded,
                         std::span<const Splice> runs, const BeforeWrite& beforeWrite) {
    std::size_t end = 0;
    for (const Splice& run : runs) {
        if (run.at < end || run.at > loaded.size() || run.bytes.size() > loaded.size() - run.at) {
            throw std::invalid_argument(
                "a run of new bytes outside the loaded file, or out of order");
        }
        end = run.at + run.bytes.size();
    }
    sys::Save save;
    if (auto s = OpenAndLock(path, save); !s) {
        return s;
    }
    const bool changed = !runs.empty();
    // A backup is taken of the file's bytes, and a save that changes nothing
    // still tells a changed file: the file is compared with the bytes as
    // loaded first, part by part as it is read. Otherwise the check just
    // before the commit is the only read the save needs: it refuses a changed
    // file all the same, before anything takes the save's place.
    if (beforeWrite || !changed) {
        if (auto s = CheckStillAsRead(*save, loaded); !s) {
            return s;
        }
    }
    const NewBytes next{loaded, runs, nullptr, {}};
    return WritePatched(*save, next, changed, &loaded, beforeWrite);
}

} // namespace core
