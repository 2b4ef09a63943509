// The save seed corpus through real files: each seed is written as a save,
// loaded and saved with LoadRoster/SaveRoster, once with no edits and once
// with one edited field, and the file on disk is compared with what the same
// steps give in memory. Usage: save_file_replay CORPUS_DIR
#include "core/format/roster.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Names in the directory other than the save itself: a leftover temporary
// file would show here.
std::vector<std::string> Strays(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename() != "SAVE1.E2S") {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

std::string Replay(const Bytes& seed) {
    const fixture::TempDir dir;
    const std::filesystem::path save = dir / "SAVE1.E2S";
    fixture::WriteBytes(save, seed);

    const auto loaded = core::LoadRoster(save);
    const auto inMemory = core::ReadRoster(seed);
    if (loaded.ok() != inMemory.ok()) {
        return "LoadRoster and ReadRoster disagree on loading";
    }
    if (!loaded) {
        return fixture::ReadBytes(save) == seed ? "" : "a refused load changed the file";
    }
    if (const auto s = core::SaveRoster(save, loaded.value()); !s) {
        return "a save with no edits failed: " + s.error().detail;
    }
    if (fixture::ReadBytes(save) != seed) {
        return "a save with no edits changed the file";
    }
    if (loaded.value().HeroCount == 0) {
        return Strays(dir.path()).empty() ? "" : "a save left a stray file";
    }
    core::Roster edited = loaded.value();
    edited.Heroes[static_cast<std::size_t>(edited.HeroCount - 1)].Atk ^= 0x5A;
    Bytes expected = seed;
    core::WriteRoster(expected, edited);
    if (const auto s = core::SaveRoster(save, edited); !s) {
        return "a save with one edit failed: " + s.error().detail;
    }
    if (fixture::ReadBytes(save) != expected) {
        return "the saved file differs from the edit made in memory";
    }
    const auto again = core::LoadRoster(save);
    if (!again || again.value().Heroes != edited.Heroes) {
        return "the saved file does not load back as the edited roster";
    }
    return Strays(dir.path()).empty() ? "" : "a save left a stray file";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        seeds.push_back(entry.path());
    }
    std::sort(seeds.begin(), seeds.end());
    int failures = 0;
    for (const std::filesystem::path& seed : seeds) {
        const std::string fault = Replay(fixture::ReadBytes(seed));
        std::printf("%s %s%s%s\n", fault.empty() ? "ok  " : "FAIL",
                    seed.filename().string().c_str(), fault.empty() ? "" : ": ", fault.c_str());
        failures += fault.empty() ? 0 : 1;
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
