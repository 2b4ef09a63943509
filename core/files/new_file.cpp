// New files under names no other file has, the same steps on every system.
#include "core/files/new_file.h"

#include <atomic>

namespace core {

Result<sys::Created>
CreateUnderTempName(sys::NativeView stem, const temp_name::Rule& rule,
                    const std::function<Result<sys::Created>(const sys::NativeString&)>& create) {
    // One sequence for the whole process, so that two files made at one
    // moment still get two names.
    static std::atomic<std::uint64_t> serial{0};
    const std::uint64_t seed = sys::UniqueSeed();
    const sys::NativeString prefix = temp_name::Prefix(stem);
    for (int attempt = 0; attempt < TempNameTries; ++attempt) {
        const Result<sys::Created> created =
            create(temp_name::Name(prefix, temp_name::Unique(seed, ++serial), rule));
        if (!created || created.value() != sys::Created::Taken) {
            return created;
        }
    }
    return sys::TakenError();
}

Result<std::filesystem::path>
WriteUnderFirstFreeName(const std::filesystem::path& folder, bool noLinks,
                        std::span<const std::uint8_t> bytes, sys::NativeView stem,
                        const std::function<std::filesystem::path(int)>& nameFor, int first,
                        int last) {
    Result<sys::OpenFolder> dir = sys::OpenForNewFiles(folder, noLinks);
    if (!dir) {
        return dir.error();
    }
    sys::OpenNewFile file;
    const Result<sys::Created> created =
        CreateUnderTempName(stem, temp_name::Backup, [&](const sys::NativeString& name) {
            return sys::CreateNewFile(*dir.value(), name, file);
        });
    if (!created) {
        return created.error();
    }
    const auto fail = [&file](FileError error) -> Result<std::filesystem::path> {
        sys::RemoveNewFile(*file);
        return error;
    };
    if (auto s = sys::WriteAll(*file, bytes); !s) {
        return fail(s.error());
    }
    if (auto s = sys::Finish(*file); !s) {
        return fail(s.error());
    }
    // Another program's brief hold of a name is waited out, a few times in all.
    int held = 0;
    for (int sequence = first;;) {
        const std::filesystem::path name = nameFor(sequence);
        const Result<bool> renamed = sys::RenameNoReplace(*file, name.native());
        if (!renamed) {
            if (sys::HeldForAMoment(renamed.error()) && ++held < sys::BusyTries) {
                sys::BusyPause();
                continue;
            }
            return fail(renamed.error());
        }
        if (!renamed.value()) {
            if (sequence < last) {
                ++sequence;
                continue;
            }
            return fail(sys::TakenError());
        }
        // Not known to be on disk: no new file is reported that might vanish.
        if (auto s = sys::FlushFolder(*dir.value()); !s) {
            return fail(s.error());
        }
        return folder / name;
    }
}

} // namespace core
