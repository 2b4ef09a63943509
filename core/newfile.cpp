/*
 * Writes a new file through the backup writer, offering it a single name so that a taken name
 * fails instead of moving on to another.
 */
#include "core/newfile.h"

#include "core/backup_system.h"
#include "core/rewrite.h"

#include <system_error>

namespace core {

namespace fs = std::filesystem;

Status WriteNewFile(const fs::path& folder, const fs::path& name,
                    std::span<const std::uint8_t> bytes) {
    std::error_code error;
    // The error is not examined here: if the folder is still missing, the write below fails and
    // reports it.
    fs::create_directories(folder, error);
    fs::path tempPrefix = fs::path(".");
    tempPrefix += name.native();
    tempPrefix += fs::path(".").native();
    const Result<fs::path> written = backup::system::WriteNewFile(
        folder, false, bytes, tempPrefix, [&name](int) { return name; }, 0, 0);
    if (written) {
        return Done{};
    }
    if (fs::exists(folder / name, error)) {
        return ReplacedError();
    }
    return written.error();
}

} // namespace core
