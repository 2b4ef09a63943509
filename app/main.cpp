#include "ui/frmain.h"
#include "ui/startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::SetUpApplication();
    ui::FrMain window(QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
