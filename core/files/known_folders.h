#pragma once

#include <string>
#include <vector>

namespace core {

// The folders Windows virtualizes for an old program (ProgramFiles,
// ProgramFilesX86, Windows and ProgramData as the system reports them), and
// the player's LocalAppData, which holds the VirtualStore. Full paths, UTF-16.
struct KnownFolders {
    std::vector<std::u16string> virtualized;
    std::u16string localAppData;
};

} // namespace core
