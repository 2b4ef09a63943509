// The save under test for crash_test.sh, one command per run:
//   crash_save_tool make SAVE COUNT    write a synthetic save of COUNT records
//   crash_save_tool edit SAVE          load SAVE, edit three records, save it;
//                                      exit 0 on success, else 1 and the error
//                                      with its kind, as "save failed [Kind]: ..."
//   crash_save_tool edit-twice SAVE    the same, then saves the same roster into
//                                      SAVE once more, as the editor does when
//                                      存盘 is pressed again
//   crash_save_tool resave OLD SAVE    the same edit of OLD's roster, saved into
//                                      SAVE as into another save
//   crash_save_tool session-edit SAVE  load SAVE in an editing session, edit
//                                      three records and save it as the window
//                                      does: backed up first, old backups pruned
//   crash_save_tool compare OLD NEW CUR
//                                      print how CUR relates to OLD and NEW:
//                                      old, new, records-mix (only the records'
//                                      bytes differ from OLD, each byte from
//                                      OLD or NEW) or mix
// It prints nothing on a successful edit, so that no write of its own can
// be mistaken for a write of the save.
#include "core/format/roster.h"
#include "core/session/session.h"
#include "tests/support/save_fixture.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

int Failed(const char* step, const core::FileError& error) {
    std::fprintf(stderr, "%s failed [%s]: %s\n", step, fixture::KindName(error.kind),
                 error.detail.c_str());
    return 1;
}

int Edit(const char* from, const char* path, bool twice = false) {
    auto loaded = core::LoadRoster(from);
    if (!loaded) {
        return Failed("load", loaded.error());
    }
    core::Roster& roster = loaded.value();
    if (roster.HeroCount < 3) {
        std::fprintf(stderr, "load failed: too few records\n");
        return 1;
    }
    // The first, a middle and the last record, so that the change spans the
    // whole record area.
    auto& heroes = roster.Heroes;
    const auto last = static_cast<std::size_t>(roster.HeroCount - 1);
    // The leader's side and the last record's last item are the two ends of
    // the written range.
    heroes[0].Side = static_cast<std::uint8_t>(heroes[0].Side + 1);
    heroes[last / 2].Hp = static_cast<std::int16_t>(-heroes[last / 2].Hp - 1);
    heroes[last].Items[14] = static_cast<std::uint8_t>(heroes[last].Items[14] ^ 0x3C);
    const core::SaveTarget target =
        std::string_view(from) == path ? core::SaveTarget::LoadedSave : core::SaveTarget::OtherSave;
    if (auto saved = core::SaveRoster(path, roster, target); !saved) {
        return Failed("save", saved.error());
    }
    if (twice) {
        if (auto saved = core::SaveRoster(path, roster, target); !saved) {
            return Failed("second save", saved.error());
        }
    }
    return 0;
}

int SessionEdit(const char* path) {
    core::Session session;
    if (auto loaded = session.LoadFile(path); !loaded) {
        return Failed("load", loaded.error());
    }
    const std::int32_t last = session.Loaded()->HeroCount - 1;
    if (last < 2) {
        std::fprintf(stderr, "load failed: too few records\n");
        return 1;
    }
    // The first, a middle and the last record, as in Edit.
    session.EnterField(0, core::FieldId::Hp, "4321");
    session.EnterField(last / 2, core::FieldId::Atk, "77");
    session.ApplyItem(last, core::ItemSlots - 1, 5);
    if (auto saved = session.Save(path); !saved) {
        return Failed("save", saved.error());
    }
    return 0;
}

std::string_view Compare(const Bytes& old, const Bytes& now, const Bytes& cur) {
    if (cur == old) {
        return "old";
    }
    if (cur == now) {
        return "new";
    }
    const auto roster = core::ReadRoster(old);
    if (!roster || cur.size() != old.size() || now.size() != old.size()) {
        return "mix";
    }
    Bytes scratch = old;
    const core::ByteRange records = core::WriteRoster(scratch, roster.value());
    for (std::size_t i = 0; i < cur.size(); ++i) {
        const bool inRecords = i >= records.begin && i < records.end;
        if (cur[i] != old[i] && (!inRecords || cur[i] != now[i])) {
            return "mix";
        }
    }
    return "records-mix";
}

int Run(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc == 4) {
        fixture::WriteBytes(argv[2], fixture::MakeSampleSave(std::stoi(argv[3]), 13));
        return 0;
    }
    if (command == "edit" && argc == 3) {
        return Edit(argv[2], argv[2]);
    }
    if (command == "edit-twice" && argc == 3) {
        return Edit(argv[2], argv[2], true);
    }
    if (command == "resave" && argc == 4) {
        return Edit(argv[2], argv[3]);
    }
    if (command == "session-edit" && argc == 3) {
        return SessionEdit(argv[2]);
    }
    if (command == "compare" && argc == 5) {
        std::printf("%s\n", Compare(fixture::ReadBytes(argv[2]), fixture::ReadBytes(argv[3]),
                                    fixture::ReadBytes(argv[4]))
                                .data());
        return 0;
    }
    std::fprintf(stderr, "usage: crash_save_tool make SAVE COUNT | edit SAVE | resave OLD SAVE |"
                         " compare OLD NEW CUR | edit-twice SAVE | session-edit SAVE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash_save_tool: %s\n", e.what());
        return 2;
    }
}
