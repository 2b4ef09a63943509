// Writes the committed seed corpus of the fuzz targets: small synthetic saves
// and number-box texts that reach each path of the load and of the check.
// Usage: fuzz_make_seeds DIR (DIR/save_roundtrip and DIR/numeric are filled).
#include "tests/support/save_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The position of the leader's first byte, counted from 1: the shortest
// length whose record count is 0 without truncation.
constexpr auto LeaderAt = static_cast<std::size_t>(fixture::PosOf(0));

// Works on its own copy. A length beyond the input would pad with zeros instead of cutting, so
// callers keep below the 6817 bytes of the three-record sample.
Bytes Cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// Takes Hp and Mp as raw 16-bit words, so a caller names the exact stored bits. The casts wrap to
// the signed value: 0xFC18 becomes -1000 and 0x8000 becomes -32768.
core::HeroRec WithWords(std::int32_t index, std::uint16_t hp, std::uint16_t mp) {
    core::HeroRec rec = fixture::SampleHero(index);
    rec.Hp = static_cast<std::int16_t>(hp);
    rec.Mp = static_cast<std::int16_t>(mp);
    return rec;
}

std::vector<std::pair<std::string, Bytes>> Saves() {
    const Bytes three = fixture::MakeSampleSave(3);
    // Between them the three records hold 1000, -1000, -1, -32768, 32767 and 0 as words.
    std::vector<core::HeroRec> edges{WithWords(0, 0x03E8, 0xFC18), WithWords(1, 0xFFFF, 0x8000),
                                     WithWords(2, 0x7FFF, 0x0000)};
    edges[1].Side = 255;
    edges[1].Items.fill(core::NoItem);
    edges[2].Side = 12;
    // Each name becomes a file name. Lengths follow from 6739 header bytes and 26 bytes a record:
    // 6739 + 13 = 6752 ends halfway through the leader, and 6766 is the whole leader plus one
    // byte. The uncut sample ends exactly with its third record.
    return {
        {"empty", {}},
        {"too-short-6714", Cut(three, fixture::TooShortLength)},
        {"no-leader-bytes-6715", Cut(three, LeaderAt - (fixture::RecordBytes - 1))},
        {"header-only-6739", Cut(three, fixture::HeaderBytes)},
        {"leader-partial-6752", Cut(three, fixture::RecordByte(0, 13))},
        {"one-record-6766", Cut(three, static_cast<std::size_t>(fixture::PosOf(1)))},
        {"last-record-unlisted", three},
        {"sample-5-trailing-13", fixture::MakeSampleSave(5, 13)},
        {"word-and-side-edges", fixture::MakeSave(edges, 26)},
        {"twelve-sides-40", fixture::MakeSampleSave(40, 0, 12)},
        // The saves of the window's random sessions.
        {"session-mixed", fixture::MixedSave()},
        {"session-own-side", fixture::OwnSideSave()},
        {"session-leader-only", fixture::LeaderOnlySave()},
        {"session-part-leader", fixture::PartLeaderSave()},
    };
}

std::vector<std::pair<std::string, std::string>> Texts() {
    // The last text passes its length, 4, because a plain literal would end at the NUL. The
    // literal is split so that the 3 is not read as part of the octal escape before it.
    return {
        {"plain", "300"},
        {"leading-blank", " 7"},
        {"plus", "+3"},
        {"half-down", "2.5"},
        {"half-up", "3.5"},
        {"exponent", "9E2"},
        {"negative", "-50"},
        {"hp-over", "10000"},
        {"letters", "abc"},
        {"empty", ""},
        {"blanks", "  \t "},
        {"int32-max", "2147483647"},
        {"int32-over", "9E9"},
        {"huge", "9E99"},
        {"word-under", "-4E4"},
        {"point-first", ".5"},
        {"point-last", "5."},
        {"point-alone", "."},
        {"overflow", "1e400"},
        {"underflow", "-1e-400"},
        {"minus-zero", "-0"},
        {"exp-no-digits", "1e"},
        {"exp-sign-only", "1e+"},
        {"two-signs", "+-1"},
        {"hex", "0x10"},
        {"inf", "inf"},
        {"nan", "nan"},
        {"thousands", "1,000"},
        {"int32-max-half", "2147483647.5"},
        {"int32-min-half", "-2147483648.5"},
        {"tabs", "\t12\t"},
        {"inner-blank", "1 2"},
        {"sign-blank", "- 5"},
        {"long-fraction", "0.000000000000000000000000000001e31"},
        {"nul-inside", std::string("12\0"
                                   "3",
                                   4)},
    };
}

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
    try {
        fixture::WriteBytes(path, bytes);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    // WriteBytes makes no directories, so both must exist first. Existing ones are kept, with
    // whatever old seeds they hold.
    std::filesystem::create_directories(root / "save_roundtrip");
    std::filesystem::create_directories(root / "numeric");
    bool ok = true;
    for (const auto& [name, bytes] : Saves()) {
        // Write stands before `&& ok` so that it still runs after an earlier failure; the other
        // way round, one failed seed would skip all that follow.
        ok = Write(root / "save_roundtrip" / name, bytes) && ok;
    }
    for (const auto& [name, text] : Texts()) {
        ok = Write(root / "numeric" / name, Bytes(text.begin(), text.end())) && ok;
    }
    return ok ? 0 : 1;
}
