#pragma once

// Every message the window shows, each reached the way a user reaches it: the
// files a case needs are written before the window opens, then the user acts.
// Each message is the catalog's (texts_test.cpp pins their wording), so that
// what is checked against it, the guide included, follows a reworded one.
#include "core/texts/texts.h"
#include "tests/ui/harness.h"

#include <QPushButton>
#include <QTest>
#include <functional>
#include <vector>

namespace uitest {

struct MessageCase {
    const char* name;
    std::function<void(Harness&)> prepare; // before the window opens
    std::function<void(Harness&)> act;     // ends with the message shown
    // Cases that load a save successfully before the step under test raise the load message first,
    // so "save done" ends with two messages and only the second is named here.
    QString message;                       // the last message of the case
};

inline std::vector<MessageCase> MessageCases() {
    const auto sample = [](Harness& h) { h.Write("SAVE1.E2S", fixture::MakeSampleSave(4)); };
    const auto nothing = [](Harness&) {};
    const auto click = [](const char* control) {
        return [control](Harness& h) { h.Click(h.Find(control)); };
    };
    const auto load = [](Harness& h) { h.Load("SAVE1.E2S"); };
    const auto loadAndSave = [](Harness& h) {
        h.Load("SAVE1.E2S");
        h.Click(h.Find("CmdSave"));
    };
    const auto typeInto = [](const char* box, const char* typed) {
        return [box, typed](Harness& h) {
            h.Load("SAVE1.E2S");
            h.Choose(h.Find<QComboBox>("CbHero"), 1);
            h.Type(h.Find<QLineEdit>(box), typed);
            h.Key(Qt::Key_Tab);
        };
    };
    return {
        {"about", sample, click("CmdAbout"), text::About},
        {"no save here", nothing, click("CmdOpen"), text::NoSaveHere},
        {"no save selected", sample, click("CmdOpen"), text::NoSaveSelected},
        {"load failed", [](Harness& h) { h.Write("SAVE1.E2S", std::vector<std::uint8_t>(100)); },
         load, text::LoadFailed},
        {"load done", sample, load, text::LoadDone},
        {"save done", sample, loadAndSave, text::SaveDone},
        {"save with nothing loaded", sample,
         [](Harness& h) {
             h.ClickFile("SAVE1.E2S");
             h.Click(h.Find("CmdSave"));
         },
         text::SaveErrorHead + text::NothingLoaded},
        {"save with no file selected", sample,
         [](Harness& h) {
             h.Load("SAVE1.E2S");
             h.ClickFile("SAVE1.E2S", Qt::ControlModifier);
             h.Click(h.Find("CmdSave"));
         },
         text::SaveErrorHead + text::NoFileSelected},
        {"save into a file gone", sample,
         [](Harness& h) {
             h.Load("SAVE1.E2S");
             std::filesystem::remove(h.Path("SAVE1.E2S"));
             h.Click(h.Find("CmdSave"));
         },
         text::SaveErrorHead + Utf8(core::texts::NotFound)},
        {"save into a save changed since it was read", sample,
         [](Harness& h) {
             h.Load("SAVE1.E2S");
             h.Write("SAVE1.E2S", fixture::MakeSampleSave(5));
             h.Click(h.Find("CmdSave"));
         },
         text::SaveErrorHead + Utf8(core::texts::Changed)},
        {"edits read again onto a save the game changed", sample,
         [](Harness& h) {
             h.Load("SAVE1.E2S");
             for (const int hero : {1, 3}) {
                 h.Choose(h.Find<QComboBox>("CbHero"), hero);
                 h.Type(h.Find<QLineEdit>("TxtAtk"), "77");
                 h.Key(Qt::Key_Tab);
             }
             std::vector<std::uint8_t> played = fixture::MakeSampleSave(3);
             ++played.at(fixture::RecordByte(1, 1));
             h.Write("SAVE1.E2S", played);
             h.Click(h.Find("CmdSave"));
         },
         text::CarriedText(1, 1, 1)},
        {"not a number", sample, typeInto("TxtAtk", "abc"), text::NotNumeric},
        {"out of range", sample, typeInto("TxtLead", "-5"), text::OutOfRange},
    };
}

// A data row per case, its column "index" the case's place in MessageCases().
inline void AddMessageRows() {
    QTest::addColumn<int>("index");
    const std::vector<MessageCase> cases = MessageCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The cast matches the column's declared int; Qt Test rejects a value of another type.
        QTest::newRow(cases[i].name) << static_cast<int>(i);
    }
}

} // namespace uitest
