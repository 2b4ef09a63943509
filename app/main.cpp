#include "frmain.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The window is laid out to the pixel; one style everywhere keeps every
    // caption inside its box whatever the desktop's own style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ui::FrMain window(QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
