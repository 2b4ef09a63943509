// The backup a save takes before it writes, for saves of 64 KiB and 1 MB: a
// backup into a folder that already holds the 30 kept ones, and a backup
// with the pruning that follows it, as a save does; beside them the plain
// write and flush of the same bytes that a backup cannot beat. Each iteration is a
// second later than the one before, so that every backup gets a name of its
// own second.
#include "core/backups/backup.h"
#include "tests/support/save_fixture.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

core::backup::LocalTime SecondNumber(std::int64_t i) {
    return {2026,
            12,
            25,
            static_cast<int>(i / 3600 % 24),
            static_cast<int>(i / 60 % 60),
            static_cast<int>(i % 60)};
}

struct Setup {
    fixture::TempDir dir;
    std::vector<std::uint8_t> bytes;
    std::int64_t second = 0;

    explicit Setup(std::int64_t size) : bytes(static_cast<std::size_t>(size)) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
        }
        for (std::size_t i = 0; i < core::backup::KeptBackups; ++i) {
            Take();
        }
    }
    void Take() {
        auto taken =
            core::backup::TakeBackup(dir.path(), "SAVE1.E2S", bytes, SecondNumber(second++));
        if (!taken) {
            throw std::runtime_error(taken.error().detail);
        }
    }
    void Prune() {
        if (!core::backup::PruneBackups(dir.path(), "SAVE1.E2S", core::backup::Now())) {
            throw std::runtime_error("the old backups cannot be removed");
        }
    }
};

void TakeBackup(benchmark::State& state) {
    Setup setup(state.range(0));
    for (auto _ : state) {
        setup.Take();
        state.PauseTiming();
        setup.Prune();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void TakeAndPrune(benchmark::State& state) {
    Setup setup(state.range(0));
    for (auto _ : state) {
        setup.Take();
        setup.Prune();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void PlainWriteSync(benchmark::State& state) {
    const fixture::TempDir dir;
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
    const fs::path path = dir / "plain";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw std::runtime_error("cannot create " + path.string());
        }
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (put <= 0) {
                throw std::runtime_error("cannot write " + path.string());
            }
            done += static_cast<std::size_t>(put);
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            throw std::runtime_error("cannot flush " + path.string());
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64 << 10)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(PlainWriteSync)->Apply(Sizes);
BENCHMARK(TakeBackup)->Apply(Sizes);
BENCHMARK(TakeAndPrune)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
