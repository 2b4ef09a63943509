// The system calls of core on Linux.
#include "core/system.h"

#include <system_error>

namespace core::sys {

// The save list's names and the twin.

std::optional<KnownFolders> KnownFoldersOfUser() {
    return std::nullopt;
}

std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& dir,
                                             bool (*wanted)(const std::filesystem::path&)) {
    std::vector<std::filesystem::path> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::filesystem::path name = entries->path().filename();
        std::error_code statError;
        if (wanted(name) && entries->is_regular_file(statError)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

} // namespace core::sys
