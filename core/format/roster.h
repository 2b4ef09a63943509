#pragma once

#include "core/files/file_bytes.h"
#include "core/files/result.h"
#include "core/files/rewrite.h"
#include "core/format/record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace core {

// The generals of one save. Heroes holds max(HeroCount, 1) records: the
// leader (record 0) is read even from a file too short to list it.
struct Roster {
    std::vector<HeroRec> Heroes;
    std::int32_t HeroCount = 0;
    // The bytes the roster was read from, or last saved as: a save into the
    // loaded save compares the file with them.
    std::vector<std::uint8_t> Source;
};

// Whether a file of these bytes loads as a save: Done, or TooShort when the
// length gives a negative record count, TooLarge past MaxFileLength.
Status CheckLoadable(std::span<const std::uint8_t> file);

// Reads the roster from a whole file's bytes; fails as CheckLoadable does.
Result<Roster> ReadRoster(std::span<const std::uint8_t> file);

// Writes records 0 to HeroCount - 1 into the file's bytes at their own
// positions; every other byte stays. Returns the byte range written (empty
// when HeroCount is 0).
ByteRange WriteRoster(std::vector<std::uint8_t>& file, const Roster& roster);

// The load and save of a save file on disk.
Result<Roster> LoadRoster(const std::filesystem::path& path);

// Where a save goes: back into the file the roster came from, or into any
// other save.
enum class SaveTarget { LoadedSave, OtherSave };

// Writes the roster into the save at `path`. Into the loaded save, the save
// is refused with ErrorKind::Changed when the file no longer holds the bytes
// the roster was read from (another program wrote it since), and on success
// the roster's Source becomes the saved file's.
Status SaveRoster(const std::filesystem::path& path, Roster& roster, SaveTarget target,
                  const BeforeWrite& beforeWrite = {});
// Into another save: its own bytes are kept around the records, whatever they are.
Status SaveRoster(const std::filesystem::path& path, const Roster& roster,
                  const BeforeWrite& beforeWrite = {});

} // namespace core
