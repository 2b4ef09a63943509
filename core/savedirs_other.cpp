#include "core/savedirs.h"

// Only Windows keeps copies of protected folders for old programs.
namespace core {

std::optional<KnownFolders> SystemKnownFolders() {
    return std::nullopt;
}

bool HiddenBySystem(const std::filesystem::path&) {
    return false;
}

} // namespace core
