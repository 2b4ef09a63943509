#include "core/savedirs.h"

// Elsewhere than on Windows: no copies of protected folders for old programs,
// and no hidden attribute.
namespace core {

std::optional<KnownFolders> SystemKnownFolders() {
    return std::nullopt;
}

std::vector<std::filesystem::path> ListSaveNames(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::filesystem::path name = entries->path().filename();
        std::error_code statError;
        if (IsSaveName(name) && entries->is_regular_file(statError)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

} // namespace core
