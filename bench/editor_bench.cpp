// The window at scale: start-up beside a bare dialog of the same size and
// beside that dialog holding one label of Chinese text (which sets up fonts,
// as the window must), the load of saves of 100, 32768 and 1000000 records
// into the window beside the core's load of the same file, the own-side
// filter switched on and off, and the peak memory of a process that loads
// each save into the window.
#include "core/format/roster.h"
#include "tests/support/save_fixture.h"
#include "ui/frmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string probePath;

// One directory per record count holding SAVE1.E2S, made on first use.
const fixture::TempDir& DirOf(std::int64_t records) {
    static std::map<std::int64_t, std::unique_ptr<fixture::TempDir>> made;
    auto& dir = made[records];
    if (!dir) {
        dir = std::make_unique<fixture::TempDir>();
        fixture::WriteBytes(*dir / "SAVE1.E2S",
                            fixture::MakeSampleSave(static_cast<std::int32_t>(records), 0, 3));
    }
    return *dir;
}

// Runs the probe with its arguments; returns the first number it prints.
long RunProbe(const std::vector<std::string>& args) {
    std::vector<char*> argv{probePath.data()};
    std::vector<std::string> copies = args;
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    if (posix_spawn(&pid, probePath.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + probePath);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buf[256];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("probe failed");
    }
    return out.empty() ? 0 : std::stol(out);
}

// The bare dialog draws no text: Qt reads the system's font configuration
// only as that process ends, where the others read it before their first text.
void StartBareDialog(benchmark::State& state) {
    for (auto _ : state) {
        RunProbe({"bare"});
    }
}

void StartLabelDialog(benchmark::State& state) {
    for (auto _ : state) {
        RunProbe({"label"});
    }
}

void StartEditor(benchmark::State& state) {
    const fixture::TempDir& dir = DirOf(100);
    for (auto _ : state) {
        RunProbe({"editor", dir.path().string()});
    }
}

// A window over one directory, its messages swallowed, its save selected.
struct Editor {
    explicit Editor(const fixture::TempDir& dir)
        : window(QString::fromStdString(dir.path().string())) {
        window.SetMessageHandler([](const QString&, QMessageBox::Icon) {});
        window.findChild<QListWidget*>(QStringLiteral("FlSave"))->item(0)->setSelected(true);
    }
    void Load() {
        window.findChild<QAbstractButton*>(QStringLiteral("CmdOpen"))->click();
        if (window.LoadedRoster() == nullptr) {
            throw std::runtime_error("load failed");
        }
    }
    QAbstractButton* Filter() { return window.findChild<QCheckBox*>(QStringLiteral("CkSide")); }
    int Heroes() { return window.findChild<QComboBox*>(QStringLiteral("CbHero"))->count(); }
    ui::FrMain window;
};

void CoreLoad(benchmark::State& state) {
    const fs::path file = DirOf(state.range(0)) / "SAVE1.E2S";
    for (auto _ : state) {
        auto roster = core::LoadRoster(file);
        benchmark::DoNotOptimize(roster.ok());
    }
}

void WindowLoad(benchmark::State& state) {
    Editor editor(DirOf(state.range(0)));
    for (auto _ : state) {
        editor.Load();
    }
    state.counters["entries"] = editor.Heroes();
}

void FilterOn(benchmark::State& state) {
    Editor editor(DirOf(state.range(0)));
    editor.Load();
    for (auto _ : state) {
        editor.Filter()->click();
        state.PauseTiming();
        editor.Filter()->click();
        state.ResumeTiming();
    }
}

void FilterOff(benchmark::State& state) {
    Editor editor(DirOf(state.range(0)));
    editor.Load();
    for (auto _ : state) {
        state.PauseTiming();
        editor.Filter()->click();
        state.ResumeTiming();
        editor.Filter()->click();
    }
}

void PeakMemory(benchmark::State& state) {
    const fixture::TempDir& dir = DirOf(state.range(0));
    long window = 0;
    long core = 0;
    for (auto _ : state) {
        window = RunProbe({"load", dir.path().string()});
        core = RunProbe({"coreload", (dir / "SAVE1.E2S").string()});
    }
    state.counters["window_peak_MiB"] = static_cast<double>(window) / 1024.0;
    state.counters["core_peak_MiB"] = static_cast<double>(core) / 1024.0;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(32768)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(StartBareDialog)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StartLabelDialog)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StartEditor)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreLoad)->Apply(Sizes);
BENCHMARK(WindowLoad)->Apply(Sizes);
BENCHMARK(FilterOn)->Apply(Sizes);
BENCHMARK(FilterOff)->Apply(Sizes);
BENCHMARK(PeakMemory)->Apply(Sizes)->Iterations(1);

} // namespace

int main(int argc, char* argv[]) {
    // The probe lies beside this program.
    probePath = (fs::path(argv[0]).parent_path() / "startup_probe").string();
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
