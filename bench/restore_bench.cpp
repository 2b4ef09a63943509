// The restore window of a save of 32768 records with 60 backups: the rows
// and their summaries alone, and the window made with them and shown until
// it has painted, as the user opens it. Each backup differs from the save
// in a few generals of its own; every tenth holds the same bytes.
#include "core/backups/backup.h"
#include "core/saves/save_names.h"
#include "tests/support/save_fixture.h"
#include "ui/restore_window.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr std::int32_t Records = 32768;
constexpr int Backups = 60;

struct Saves {
    fixture::TempDir dir;
    core::SaveEntry entry;

    Saves() {
        const std::vector<std::uint8_t> save = fixture::MakeSampleSave(Records, 1);
        fixture::WriteBytes(dir / "SAVE1.E2S", save);
        const std::filesystem::path folder = core::backup::PrimaryFolder(dir.path());
        std::filesystem::create_directories(folder);
        for (int i = 0; i < Backups; ++i) {
            std::vector<std::uint8_t> backup = save;
            if (i % 10 != 0) {
                for (std::size_t hero = 0; hero < 5; ++hero) {
                    backup[fixture::RecordByte(hero * 997 + static_cast<std::size_t>(i), 1)] ^= 1;
                }
            }
            const core::backup::Stamp stamp{{2026, 12, 1 + i / 24, i % 24, 0, 0}, 1};
            fixture::WriteBytes(folder / core::backup::FileName("SAVE1.E2S", stamp), backup);
        }
        entry = core::LocateSave({dir.path(), {}}, {}, "SAVE1.E2S");
    }
};

const Saves& TheSaves() {
    static const auto saves = std::make_unique<Saves>();
    return *saves;
}

void OfferRows(benchmark::State& state) {
    const Saves& saves = TheSaves();
    for (auto _ : state) {
        std::vector<ui::BackupRow> rows = ui::BackupsToRestore(saves.entry);
        if (rows.size() != static_cast<std::size_t>(Backups)) {
            state.SkipWithError("the backups were not all listed");
        }
        benchmark::DoNotOptimize(rows);
    }
}

void OpenWindow(benchmark::State& state) {
    const Saves& saves = TheSaves();
    for (auto _ : state) {
        ui::RestoreWindow window(QStringLiteral("SAVE1.E2S"), ui::BackupsToRestore(saves.entry),
                                 nullptr);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("the window was not shown");
        }
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(OfferRows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenWindow)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
