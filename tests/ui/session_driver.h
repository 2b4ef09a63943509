#pragma once

// Plays the actions of session_model.h on the real window with real mouse
// and key events, and tells where the window and the model disagree.
#include "tests/ui/harness.h"
#include "tests/ui/session_model.h"

#include <map>
#include <string>
#include <vector>

namespace session {

// The saves every session starts from, by file name.
std::map<std::string, Bytes> StartingSaves();

class Driver {
public:
    // modalBoxes: every message comes up in the real modal box and is closed
    // with Enter, instead of being recorded only.
    explicit Driver(bool modalBoxes = false);
    // False when the window never came up.
    bool Opened() const { return opened_; }

    // Plays the action; `after` is the model once it has run, which says
    // whether its first step was refused (a user then does nothing more).
    // Returns what went wrong with the events themselves, or nothing.
    std::string Run(const Action& action, const Model& after);
    // The first differences between the window and the model; empty when
    // they agree.
    std::string Compare(const Model& model);

private:
    void Choose(const char* combo, int row, std::string& problem);
    void ReactivateWindow();
    // Records each message, and shows it in the real box closed by `close`
    // when the session uses real boxes or `always`.
    void HandleMessages(bool always, CloseBy close);

    uitest::Harness h_;
    bool opened_ = false;
    bool modalBoxes_ = false;
    std::vector<uitest::Shown> messages_;
};

} // namespace session
