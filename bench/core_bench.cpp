// Load and save of saves of 100, 32768 and 1000000 records, each beside the
// plain file operation it should stay close to: a whole read of the same
// file, a write plus fsync of the same bytes, and the least a crash-safe
// replace of them takes (SafeReplace); the save with its backup,
// as the window makes it; and the save list of a folder and its twin.
#include "core/format/roster.h"
#include "core/saves/save_names.h"
#include "core/session/session.h"
#include "tests/support/save_fixture.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One save per record count, made on first use and kept for the whole run.
const fs::path& SaveOf(std::int64_t records) {
    static fixture::TempDir dir;
    static std::map<std::int64_t, fs::path> made;
    auto [it, fresh] = made.try_emplace(records);
    if (fresh) {
        it->second = dir / ("SAVE" + std::to_string(records) + ".E2S");
        fixture::WriteBytes(it->second,
                            fixture::MakeSampleSave(static_cast<std::int32_t>(records), 13));
    }
    return it->second;
}

void CountBytes(benchmark::State& state, const fs::path& path) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}

void PlainRead(benchmark::State& state) {
    const fs::path& path = SaveOf(state.range(0));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            throw std::runtime_error("cannot open " + path.string());
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0) {
                throw std::runtime_error("cannot read " + path.string());
            }
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    CountBytes(state, path);
}

void Load(benchmark::State& state) {
    const fs::path& path = SaveOf(state.range(0));
    for (auto _ : state) {
        auto roster = core::LoadRoster(path);
        if (!roster) {
            throw std::runtime_error(roster.error().detail);
        }
        benchmark::DoNotOptimize(roster.value().Heroes.data());
    }
    CountBytes(state, path);
}

void PlainWriteSync(benchmark::State& state) {
    const fs::path& path = SaveOf(state.range(0));
    const std::vector<std::uint8_t> bytes = fixture::ReadBytes(path);
    const fs::path copy = path.string() + ".plain";
    for (auto _ : state) {
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw std::runtime_error("cannot create " + copy.string());
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (put <= 0) {
                throw std::runtime_error("cannot write " + copy.string());
            }
            done += static_cast<std::size_t>(put);
        }
        if (::fsync(fd) != 0) {
            throw std::runtime_error("cannot flush " + copy.string());
        }
        ::close(fd);
    }
    fs::remove(copy);
    CountBytes(state, path);
}

// The least a crash-safe replace of the same bytes takes, which Save should
// stay close to: a new file beside the target, written, flushed, renamed
// over it, and the directory flushed.
void SafeReplace(benchmark::State& state) {
    const fs::path& path = SaveOf(state.range(0));
    const std::vector<std::uint8_t> bytes = fixture::ReadBytes(path);
    const fs::path target = path.string() + ".replaced";
    const fs::path temp = path.string() + ".replacing";
    fixture::WriteBytes(target, bytes);
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        throw std::runtime_error("cannot open " + path.parent_path().string());
    }
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw std::runtime_error("cannot create " + temp.string());
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (put <= 0) {
                throw std::runtime_error("cannot write " + temp.string());
            }
            done += static_cast<std::size_t>(put);
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            throw std::runtime_error("cannot flush " + temp.string());
        }
        if (::rename(temp.c_str(), target.c_str()) != 0 || ::fsync(dir) != 0) {
            throw std::runtime_error("cannot replace " + target.string());
        }
    }
    ::close(dir);
    fs::remove(target);
    CountBytes(state, path);
}

// Each save flips one field of a middle record, so that every iteration
// really writes the file.
void Save(benchmark::State& state) {
    const fs::path& path = SaveOf(state.range(0));
    auto loaded = core::LoadRoster(path);
    if (!loaded) {
        throw std::runtime_error(loaded.error().detail);
    }
    core::Roster roster = std::move(loaded.value());
    core::HeroRec& edited = roster.Heroes[roster.Heroes.size() / 2];
    for (auto _ : state) {
        edited.Atk = static_cast<std::uint8_t>(edited.Atk ^ 1);
        const core::Status saved = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);
        if (!saved) {
            throw std::runtime_error(saved.error().detail);
        }
    }
    CountBytes(state, path);
}

// The window's save: the same edit through the editing session, which backs
// the file up first (a copy of its bytes in 存档备份) and prunes the backups
// to the newest 30 after it; beside Save, the cost of the backup.
void SaveWithBackup(benchmark::State& state) {
    const fs::path& path = SaveOf(state.range(0));
    core::Session session;
    if (auto loaded = session.LoadFile(path); !loaded) {
        throw std::runtime_error(loaded.error().detail);
    }
    const auto middle = static_cast<std::int32_t>(session.Loaded()->Heroes.size() / 2);
    int atk = session.Loaded()->Heroes[static_cast<std::size_t>(middle)].Atk;
    for (auto _ : state) {
        atk ^= 1;
        session.EnterField(middle, core::FieldId::Atk, std::to_string(atk));
        const core::Status saved = session.Save(path);
        if (!saved) {
            throw std::runtime_error(saved.error().detail);
        }
    }
    CountBytes(state, path);
}

// The save list of a game under Program Files: `n` saves in the game's
// folder and as many in its VirtualStore twin, half of them the same names
// in another letter case.
void UnionOfSaves(benchmark::State& state) {
    const core::SaveDirs dirs{fs::path("game"), fs::path("twin")};
    std::vector<fs::path> dirNames;
    std::vector<fs::path> twinNames;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        dirNames.emplace_back("SAVE" + std::to_string(i) + ".E2S");
        twinNames.emplace_back("save" + std::to_string(2 * i) + ".e2s");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::UnionOfSaves(dirs, dirNames, twinNames).data());
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(32768)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(PlainRead)->Apply(Sizes);
BENCHMARK(Load)->Apply(Sizes);
BENCHMARK(PlainWriteSync)->Apply(Sizes);
BENCHMARK(SafeReplace)->Apply(Sizes);
BENCHMARK(Save)->Apply(Sizes);
BENCHMARK(SaveWithBackup)->Apply(Sizes);
BENCHMARK(UnionOfSaves)->Arg(20)->Arg(501)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
