// Saves that meet another program on the same file, for runs made from outside:
//   save_race edit FILE INDEX TIMES [MARK [SIGNAL]]   TIMES over: loads the
//       save as the editor does, raises general INDEX's force by one and
//       saves. With MARK alone, each save waits until the file MARK exists;
//       with SIGNAL too, each save, once it has let go of the file for its
//       commit, makes the file SIGNAL and waits there until MARK exists.
//       Prints "done N", then one "refused N KIND: TEXT (CAUSE)" line for each
//       way a save or load was refused.
//   save_race hold FILE MS INDEX FORCE MARK [AFTER]   opens the save as the
//       game's fopen("r+b") does (once the file AFTER exists), makes the file
//       MARK, and after MS milliseconds writes FORCE as general INDEX's force
//       and closes it. Prints "written".
//   save_race force FILE INDEX   prints general INDEX's force.
// FILE is a name in the current directory, so that a directory named in any
// script reaches the program without passing through a command line.
#include "core/session/session.h"
#include "core/texts/texts.h"
#include "tests/support/save_fixture.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <windows.h>

namespace {

namespace fs = std::filesystem;

// The general's force, one byte into its record.
constexpr std::size_t ForceByte = 1;

// The kind, the text the player reads, and the cause behind it where that
// text does not give it.
std::string Described(const core::FileError& error) {
    const std::string shown = core::SaveErrorText(error);
    return std::string(fixture::KindName(error.kind)) + ": " + shown +
           (shown == error.detail ? "" : " (" + error.detail + ")");
}

void WaitFor(const fs::path& mark) {
    while (!fs::exists(mark)) {
        ::Sleep(1);
    }
}

void Make(const fs::path& mark) {
    if (std::FILE* made = _wfopen(mark.c_str(), L"wb")) {
        std::fclose(made);
    }
}

int Edit(const fs::path& file, std::int32_t index, int times, const fs::path& mark,
         const fs::path& signal) {
    std::optional<fixture::CommitHook> atCommit;
    if (!signal.empty()) {
        atCommit.emplace([&] {
            Make(signal);
            WaitFor(mark);
        });
    }
    core::Session session;
    int done = 0;
    std::map<std::string, int> refused;
    for (int i = 0; i < times; ++i) {
        if (const core::Status loaded = session.LoadFile(file); !loaded) {
            ++refused["load " + Described(loaded.error())];
            continue;
        }
        const int force = session.Loaded()->Heroes.at(static_cast<std::size_t>(index)).Atk;
        const core::CheckOutcome raised =
            session.EnterField(index, core::FieldId::Atk, std::to_string(force + 1));
        if (raised.status != core::CheckStatus::Accepted || raised.clamped) {
            std::cerr << "save_race: force " << force + 1 << " not taken as it is\n";
            return 1;
        }
        if (!mark.empty() && signal.empty()) {
            WaitFor(mark);
        }
        if (const core::Status saved = session.Save(file); saved) {
            ++done;
        } else {
            ++refused[Described(saved.error())];
        }
    }
    std::cout << "done " << done << '\n';
    for (const auto& [what, count] : refused) {
        std::cout << "refused " << count << ' ' << what << '\n';
    }
    return 0;
}

int Hold(const fs::path& file, int ms, std::size_t index, int force, const fs::path& mark,
         const fs::path& after) {
    if (!after.empty()) {
        WaitFor(after);
    }
    std::FILE* held = _wfopen(file.c_str(), L"r+b");
    if (!held) {
        std::cerr << "save_race: the save cannot be opened\n";
        return 1;
    }
    Make(mark);
    ::Sleep(static_cast<DWORD>(ms));
    const bool written =
        std::fseek(held, static_cast<long>(fixture::RecordByte(index, ForceByte)), SEEK_SET) == 0 &&
        std::fputc(force, held) == force;
    if (std::fclose(held) != 0 || !written) {
        std::cerr << "save_race: the byte was not written\n";
        return 1;
    }
    std::cout << "written\n";
    return 0;
}

int Force(const fs::path& file, std::size_t index) {
    const auto loaded = core::LoadRoster(file);
    if (!loaded) {
        std::cerr << "save_race: no load: " << loaded.error().detail << '\n';
        return 1;
    }
    std::cout << static_cast<int>(loaded.value().Heroes.at(index).Atk) << '\n';
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Tells the script that runs it under Wine that it was reached.
    std::cerr << "started" << std::endl;
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        // A name given from `first` on, or none.
        const auto named = [&](int first) {
            return argc > first ? fs::absolute(argv[first]) : fs::path();
        };
        if (command == "edit" && argc >= 5 && argc <= 7) {
            return Edit(named(2), std::stoi(argv[3]), std::stoi(argv[4]), named(5), named(6));
        }
        if (command == "hold" && (argc == 7 || argc == 8)) {
            return Hold(named(2), std::stoi(argv[3]), static_cast<std::size_t>(std::stoul(argv[4])),
                        std::stoi(argv[5]), named(6), named(7));
        }
        if (command == "force" && argc == 4) {
            return Force(fs::absolute(argv[2]), static_cast<std::size_t>(std::stoul(argv[3])));
        }
        std::cerr << "usage: save_race edit FILE INDEX TIMES [MARK [SIGNAL]], save_race hold FILE "
                     "MS INDEX FORCE MARK [AFTER], or save_race force FILE INDEX\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "save_race: " << error.what() << '\n';
        return 1;
    }
}
