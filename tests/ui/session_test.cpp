// Random sessions of a player against the real window: each action is sent
// as real mouse and key events, and after each one the window must agree
// with the model of session_model.h. A failure is shrunk to its shortest
// sequence and printed as a list of actions.
//
// The number of sessions comes from RC_PARAMS (max_success=N); scripts/soak
// runs many.
#include "names/names.h"
#include "tests/ui/session_driver.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>
#include <sstream>

using session::Action;
using session::Driver;
using session::Kind;
using session::Model;

namespace {

// Three draws in four come from the chosen edge cases. The rest are random strings of 0 to 7
// characters, since the upper bound of `inRange` is exclusive; they can therefore be longer than
// the 3 or 5 characters in the boxes' rules.
rc::Gen<std::string> TypedText() {
    // Numbers in and out of range, decimals, exponents, blanks, signs,
    // letters, nothing; and random strings of the same characters.
    static const std::vector<std::string> chosen{
        "",      " ",      "0",    "1",    "-1",   "+3",   " 7",    "7 ",  "12",    "255",
        "256",   "300",    "999",  "1000", "1001", "5000", "10000", "-50", "-5",    "32767",
        "32768", "-32768", "-4E4", "-3E4", "9E2",  "9E9",  "9E99",  "1e3", "2.5",   "3.5",
        "-0.5",  "-0.6",   ".5",   "5.",   "1..",  "abc",  "x",     "1e",  "e5",    "+",
        "-",     "--1",    "1-",   "0x1F", "1 2",  "1E+2", "1e-2",  "  ",  "99999", "-1000",
    };
    return rc::gen::weightedOneOf<std::string>({
        {3, rc::gen::elementOf(chosen)},
        {1, rc::gen::mapcat(rc::gen::inRange<std::size_t>(0, 8),
                            [](std::size_t length) {
                                return rc::gen::container<std::string>(
                                    length, rc::gen::elementOf(std::string("0123456789+-. eEa")));
                            })},
    });
}

// A row generator for a list that may be empty. `inRange(0, 0)` would have nothing to draw from,
// so an empty list yields the constant `fallback`; whether such a row may be used is left to
// `Model::Allowed`.
rc::Gen<int> RowOf(std::size_t size, int fallback) {
    if (size == 0) {
        return rc::gen::just(fallback);
    }
    return rc::gen::inRange(0, static_cast<int>(size));
}

// Builds the generator of the next action from the model's current state, so rows fit the lists as
// they stand and the weights follow what is shown. It only proposes: a proposal may still be
// undefined in this state, and `Step::checkPreconditions` discards it then.
rc::Gen<Action> ActionFor(const Model& m) {
    using rc::gen::elementOf;
    using rc::gen::inRange;
    using rc::gen::just;
    // Sets only the kind, so fields that a kind does not use keep the defaults of `Action`: row 0,
    // left button, no Ctrl.
    const auto of = [](Kind kind) {
        Action a;
        a.kind = kind;
        return a;
    };
    const auto withRow = [of](Kind kind, rc::Gen<int> rows) {
        return rc::gen::map(rows, [of, kind](int row) {
            Action a = of(kind);
            a.row = row;
            return a;
        });
    };
    // Mostly the saves with several generals.
    const auto names = rc::gen::weightedElement<std::string>(
        {{4, "SAVE1.E2S"}, {1, "SAVE2.E2S"}, {3, "save3.e2s"}, {1, "SAVE4.E2S"}, {1, "SAVE5.E2S"}});
    // Button and Ctrl are drawn independently: 8/10 left times 5/6 without Ctrl makes two clicks
    // in three plain ones.
    const auto clickFile = rc::gen::map(
        rc::gen::tuple(names,
                       rc::gen::weightedElement<session::Button>({{8, session::Button::Left},
                                                                  {1, session::Button::Right},
                                                                  {1, session::Button::Middle}}),
                       rc::gen::weightedElement<bool>({{5, false}, {1, true}})),
        [of](const std::tuple<std::string, session::Button, bool>& t) {
            Action a = of(Kind::ClickFile);
            a.name = std::get<0>(t);
            a.button = std::get<1>(t);
            a.ctrl = std::get<2>(t);
            return a;
        });
    const auto doubleClick = rc::gen::map(names, [of](const std::string& name) {
        Action a = of(Kind::DoubleClick);
        a.name = name;
        return a;
    });
    const auto type =
        rc::gen::map(rc::gen::tuple(inRange(0, 7), TypedText(),
                                    rc::gen::element(session::Leave::Tab, session::Leave::ClickBox,
                                                     session::Leave::Stay),
                                    inRange(0, 7)),
                     [of](const std::tuple<int, std::string, session::Leave, int>& t) {
                         Action a = of(Kind::Type);
                         a.row = std::get<0>(t);
                         a.name = std::get<1>(t);
                         a.leave = std::get<2>(t);
                         a.other = std::get<3>(t);
                         // Clicking the box being typed in would not leave it, so an equal pick
                         // moves on to the next box, wrapping at the end: box 6 with other 6
                         // becomes other 0.
                         if (a.leave == session::Leave::ClickBox && a.other == a.row) {
                             a.other = (a.other + 1) % 7;
                         }
                         return a;
                     });
    const auto about =
        rc::gen::map(rc::gen::element(session::CloseBy::Enter, session::CloseBy::Escape,
                                      session::CloseBy::ClickOk),
                     [of](session::CloseBy close) {
                         Action a = of(Kind::About);
                         a.close = close;
                         return a;
                     });
    // Codes run from 0 to 225, one for each entry of the item name table. The short list makes the
    // ends and a few single codes come up more often than an even draw would.
    const auto items = rc::gen::weightedOneOf<int>(
        {{1, elementOf(std::vector<int>{0, 46, 224, 225})}, {2, inRange(0, 226)}});
    // A row other than the selected one: choosing the shown general again is
    // no new choice.
    const int heroes = static_cast<int>(m.heroList.size());
    // The step runs from 1 to `heroes - 1`, so adding it modulo `heroes` never lands on the
    // selected row: with 5 generals and row 3, step 4 gives row 2. With no row selected the step
    // itself is the row. A single general leaves only row 0.
    const auto heroRows =
        heroes > 1 ? rc::gen::map(inRange(1, heroes),
                                  [row = m.heroRow, heroes](int step) {
                                      return row < 0 ? step % heroes : (row + step) % heroes;
                                  })
                   : RowOf(m.heroList.size(), 0);
    // Weights that keep a session moving: a refused text is mostly typed
    // over, saves are loaded, generals shown and slots used once there.
    const int focusBox = m.BoxOf(m.focus);
    // True when the focused box holds typed text that its rule does not accept. The order of the
    // tests matters: `focusBox` is negative when the focus is on no box, and must be ruled out
    // before it is used as an index.
    const bool refused = m.focusKnown && focusBox >= 0 &&
                         m.typed[static_cast<std::size_t>(focusBox)] &&
                         session::CheckText(m.texts[static_cast<std::size_t>(focusBox)],
                                            session::Boxes[static_cast<std::size_t>(focusBox)])
                                 .status != session::Checked::Accepted;
    // Types again into the focused box. The drawn 0 to 2 are the values of `Leave` in their
    // declared order, and the box clicked is the following one, so it always differs from the row.
    // This generator is built even when `focusBox` is negative, but its weight is then 0 and it is
    // never drawn.
    const auto retype = rc::gen::map(rc::gen::tuple(TypedText(), inRange(0, 3)),
                                     [of, focusBox](const std::tuple<std::string, int>& t) {
                                         Action a = of(Kind::Type);
                                         a.row = focusBox;
                                         a.name = std::get<0>(t);
                                         a.leave = static_cast<session::Leave>(std::get<1>(t));
                                         a.other = (focusBox + 1) % 7;
                                         return a;
                                     });
    const bool shown = !m.slots.empty();
    const auto weight = [](bool often, unsigned high, unsigned low) { return often ? high : low; };
    // Weights are relative to their sum. With a save loaded, slots shown and a refused text they
    // add up to 79, so `retype` gets 30 of 79 draws. Actions that are seldom useful in a state
    // keep a low weight rather than 0, which leaves the decision to `Allowed`.
    return rc::gen::weightedOneOf<Action>({
        {6, clickFile},
        {weight(m.loaded, 2, 5), just(of(Kind::Load))},
        {1, doubleClick},
        {3, just(of(Kind::Save))},
        {3, just(of(Kind::Enter))},
        {weight(m.loaded, 6, 1), withRow(Kind::PickGeneral, heroRows)},
        {2, withRow(Kind::PickSide, RowOf(m.sides.size(), 0))},
        {2, withRow(Kind::PickType, inRange(0, 41))},
        {weight(shown, 5, 1), withRow(Kind::ClickSlot, RowOf(m.slots.size(), 0))},
        {3, withRow(Kind::PickItem, items)},
        {weight(shown, 4, 1), just(of(Kind::ApplyItem))},
        {1, just(of(Kind::ToggleOwn))},
        {10, type},
        {weight(refused, 30, 0), retype},
        {1, about},
    });
}

std::string Text(const Action& action) {
    std::ostringstream os;
    os << action;
    return os.str();
}

// One action as a RapidCheck command. `apply` advances the model alone, while `run` plays the
// action on the window; both rely on `Model::Apply`, so the expected state is the same in either.
struct Step : rc::state::Command<Model, Driver> {
    Action action;

    // Dereferencing the generator draws the action at once, from the state the sequence has
    // reached at this point.
    explicit Step(const Model& m) : action(*ActionFor(m)) {}

    // Checked again during shrinking, because dropping an earlier action can leave a later one
    // undefined in the new state.
    void checkPreconditions(const Model& m) const override { RC_PRE(m.Allowed(action)); }
    void apply(Model& m) const override { m.Apply(action); }
    // `before` is the state ahead of the action and is constant, so the expected state is worked
    // out on a copy. The driver gets that copy too, and a problem it reports while playing the
    // action ends the run before the states are compared.
    void run(const Model& before, Driver& window) const override {
        Model after = before;
        after.Apply(action);
        const std::string problem = window.Run(action, after);
        if (!problem.empty()) {
            RC_FAIL(problem);
        }
        const std::string differences = window.Compare(after);
        if (!differences.empty()) {
            RC_FAIL("the window and the model differ after \"" + Text(action) + "\":\n" +
                    differences);
        }
    }
    void show(std::ostream& os) const override { os << action; }
};

} // namespace

RC_GTEST_PROP(Session, windowAgreesWithModel, ()) {
    // Some sessions see every message in its real modal box.
    const bool modalBoxes = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
    Driver window(modalBoxes);
    RC_ASSERT(window.Opened());
    const Model start(session::StartingSaves());
    // Without this check a mismatch present from the start would be blamed on the first action.
    RC_ASSERT(window.Compare(start) == "");
    rc::state::check(start, window, rc::state::gen::execOneOfWithArgs<Step>());
}

// The offscreen platform's notes on what it cannot do would bury the report.
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only messages with this prefix are dropped; all others go on to Qt's own output unchanged.
    if (!text.startsWith(QLatin1String("This plugin does not support"))) {
        qt_message_output(type, context, text);
    }
}

// The message handler goes in before `QApplication`, whose constructor loads the platform plugin.
// The application object and the name tables are in turn set up before a test opens a window.
int main(int argc, char** argv) {
    qInstallMessageHandler(QuietPlatform);
    QApplication app(argc, argv);
    names::InitNames();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
