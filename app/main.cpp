#include "ui/frmain.h"
#include "ui/startup.h"

#include <QApplication>

#ifdef _WIN32
#include <windows.h>

// Before anything loads a DLL (the program delay-loads every DLL but kernel32
// and the C runtime, app/CMakeLists.txt): DLLs come from the system directory
// only, never from the game's directory the program runs from, which may hold
// a game's own winmm.dll or d3d9.dll. A constructor of the first priority runs
// before the static constructors of Qt, some of which already call into
// delay-loaded DLLs.
__attribute__((constructor(101))) static void LoadDllsFromTheSystemOnly() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::SetUpApplication();
    ui::FrMain window(QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
