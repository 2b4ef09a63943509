// Writes a few synthetic saves into a directory, for trying the editor out:
//   make_demo_saves DIR
// SAVE1.E2S: 40 generals on three sides. SAVE2.E2S: 150 generals on five
// sides, among them odd values a real save may hold (stamina -1, a troop code
// without a name, an item code without a name). SAVE3.E2S: 8 generals, all on
// the leader's side, with game data behind the last record.
#include "tests/support/save_fixture.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

namespace {

std::vector<core::HeroRec> Sample(std::int32_t count, int sides) {
    std::vector<core::HeroRec> heroes;
    for (std::int32_t i = 0; i < count; ++i) {
        heroes.push_back(fixture::SampleHero(i, sides));
    }
    return heroes;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: make_demo_saves DIR\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);

        fixture::WriteBytes(dir / "SAVE1.E2S", fixture::MakeSave(Sample(40, 3)));

        std::vector<core::HeroRec> odd = Sample(150, 5);
        odd[5].Hp = -1;
        odd[6].Type = 45;
        odd[7].Items[2] = 230;
        fixture::WriteBytes(dir / "SAVE2.E2S", fixture::MakeSave(odd));

        fixture::WriteBytes(dir / "SAVE3.E2S", fixture::MakeSave(Sample(8, 1), 13));
    } catch (const std::exception& error) {
        std::cerr << "make_demo_saves: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
