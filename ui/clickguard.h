#pragma once

#include <QObject>

namespace ui {

// Drops the mouse press that is already on its way to a control when the
// window refuses to let the focus go (a box keeps a value that failed its
// check): the press would press a button or open a list once the message is
// closed. The release that ends a dropped press goes with it.
class ClickGuard : public QObject {
public:
    using QObject::QObject;
    ~ClickGuard() override;

    // Drops a press, double-click or wheel turn that arrives before the event
    // loop's next turn.
    void DropPendingClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Ends the dropping once neither the press nor its release is to come.
    void StopIfDone();

    bool droppingClick_ = false;
    bool droppingRelease_ = false;
};

} // namespace ui
