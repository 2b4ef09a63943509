#include "ui/startup.h"

#include "ui/layout.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>
#include <QTranslator>

// Resources of a static library are registered by hand; outside any namespace.
static void RegisterStartUpResources() {
    Q_INIT_RESOURCE(e2sedit);
    Q_INIT_RESOURCE(e2sedit_qt);
}

namespace ui {
namespace {

// A subset of Noto Sans CJK SC Regular holding every character of the
// program's texts, made by scripts/make_font_subset.
const QString FontFile = QStringLiteral(":/e2sedit/E2SSansSC-Regular.otf");
// Debian's translation of Qt's own texts, taken in by the build.
const QString QtTexts = QStringLiteral(":/e2sedit/qtbase_zh_CN.qm");

} // namespace

const QString& EmbeddedFamily() {
    static const QString family = [] {
        RegisterStartUpResources();
        const int id = QFontDatabase::addApplicationFont(FontFile);
        return QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

void SetUpApplication() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    RegisterStartUpResources();
    // The window is laid out to the pixel; one style everywhere keeps every
    // caption inside its box whatever the desktop's own style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Also replaces the desktop's fonts for menus and message boxes.
    QApplication::setFont(WindowFont(CaptionPixels));
    auto* translator = new QTranslator(qApp);
    if (translator->load(QtTexts)) {
        QCoreApplication::installTranslator(translator);
    }
}

} // namespace ui
