#include "ui/clickguard.h"

#include <QCoreApplication>
#include <QEvent>

namespace ui {

ClickGuard::~ClickGuard() {
    QCoreApplication::instance()->removeEventFilter(this);
}

void ClickGuard::DropPendingClick() {
    droppingClick_ = true;
    QCoreApplication::instance()->installEventFilter(this);
    QMetaObject::invokeMethod(
        this,
        [this] {
            droppingClick_ = false;
            StopIfDone();
        },
        Qt::QueuedConnection);
}

bool ClickGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (droppingClick_) {
            // The release that ends the press goes too: a list would take it
            // for the end of a click on the row pressed before.
            droppingClick_ = false;
            droppingRelease_ = event->type() != QEvent::Wheel;
            StopIfDone();
            return true;
        }
        if (droppingRelease_) {
            // A new press: the release of the dropped one went elsewhere.
            droppingRelease_ = false;
            StopIfDone();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (droppingRelease_) {
            droppingRelease_ = false;
            StopIfDone();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ClickGuard::StopIfDone() {
    if (!droppingClick_ && !droppingRelease_) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

} // namespace ui
