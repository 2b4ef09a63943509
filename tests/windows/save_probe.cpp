// A synthetic save for the run of the Windows program, and what became of it:
//   save_probe make FILE COUNT      writes a sample save of COUNT generals
//   save_probe changes FILE COUNT   prints each field that differs from that
//                                   sample, one "hero INDEX FIELD VALUE" line
//                                   each, and "other bytes" when anything
//                                   outside the generals' fields changed
//   save_probe style                prints the window style of the editor's
//                                   main window (GWL_STYLE, "0x94CA0000")
// FILE is a name in the current directory, so that a directory named in any
// script reaches the program without passing through a command line.
#include "core/format/record.h"
#include "tests/support/save_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <windows.h>

namespace {

constexpr std::pair<core::FieldId, const char*> Names[] = {
    {core::FieldId::Side, "Side"}, {core::FieldId::Atk, "Atk"}, {core::FieldId::Lead, "Lead"},
    {core::FieldId::Inte, "Inte"}, {core::FieldId::Hp, "Hp"},   {core::FieldId::Mp, "Mp"},
    {core::FieldId::Type, "Type"}, {core::FieldId::LV, "LV"},   {core::FieldId::Exp, "Exp"},
};

int Changes(const std::string& file, std::int32_t count) {
    const std::vector<std::uint8_t> sample = fixture::MakeSampleSave(count);
    std::vector<std::uint8_t> bytes = fixture::ReadBytes(file);
    if (bytes.size() != sample.size()) {
        std::cout << "other bytes\n";
        return 0;
    }
    const std::vector<core::HeroRec> was = core::ReadRecords(sample, count);
    const std::vector<core::HeroRec> now = core::ReadRecords(bytes, count);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        for (const auto& [field, name] : Names) {
            if (core::GetField(now[index], field) != core::GetField(was[index], field)) {
                std::cout << "hero " << i << ' ' << name << ' ' << core::GetField(now[index], field)
                          << '\n';
            }
        }
        for (std::size_t slot = 0; slot < core::ItemSlots; ++slot) {
            const std::int32_t value = core::GetField(now[index], core::FieldId::Items, slot);
            if (value != core::GetField(was[index], core::FieldId::Items, slot)) {
                std::cout << "hero " << i << " Item" << slot << ' ' << value << '\n';
            }
        }
        // With the generals' fields put back, the file must be the sample.
        core::WriteRecord(bytes, was[index]);
    }
    if (bytes != sample) {
        std::cout << "other bytes\n";
    }
    return 0;
}

// The style of the top-level window with the editor's caption.
int Style() {
    const HWND window = FindWindowW(nullptr, L"霁川录WIN95版存档修改器");
    if (!window) {
        std::cerr << "save_probe: no window of the editor\n";
        return 1;
    }
    const auto style = static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE));
    std::printf("0x%08lX\n", style);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Tells the script that runs it under Wine that it was reached.
    std::cerr << "started" << std::endl;
    if (argc == 2 && std::string(argv[1]) == "style") {
        return Style();
    }
    if (argc != 4) {
        std::cerr << "usage: save_probe make|changes FILE COUNT, or save_probe style\n";
        return 2;
    }
    try {
        const std::string command = argv[1];
        const std::string file = argv[2];
        const auto count = static_cast<std::int32_t>(std::stoi(argv[3]));
        if (command == "make") {
            fixture::WriteBytes(file, fixture::MakeSampleSave(count));
            return 0;
        }
        if (command == "changes") {
            return Changes(file, count);
        }
        std::cerr << "save_probe: unknown command " << command << '\n';
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "save_probe: " << error.what() << '\n';
        return 1;
    }
}
