// One edit saved as the editor saves it, for checks made from outside the
// program:
//   save_edit FILE INDEX FORCE   loads the save, sets general INDEX's force
//                                to FORCE and saves
// FILE is a name in the current directory, so that a directory named in any
// script reaches the program without passing through a command line.
#include "core/format/roster.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    // Tells the script that runs it under Wine that it was reached.
    std::cerr << "started" << std::endl;
    if (argc != 4) {
        std::cerr << "usage: save_edit FILE INDEX FORCE\n";
        return 2;
    }
    try {
        const std::string file = argv[1];
        const auto index = static_cast<std::size_t>(std::stoul(argv[2]));
        const auto force = static_cast<std::uint8_t>(std::stoul(argv[3]));
        auto loaded = core::LoadRoster(file);
        if (!loaded) {
            std::cerr << "save_edit: no load: " << loaded.error().detail << '\n';
            return 1;
        }
        core::Roster roster = loaded.value();
        roster.Heroes.at(index).Atk = force;
        const core::Status saved = core::SaveRoster(file, roster);
        if (!saved) {
            std::cerr << "save_edit: no save: " << saved.error().detail << '\n';
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "save_edit: " << error.what() << '\n';
        return 1;
    }
}
