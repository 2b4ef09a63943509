#pragma once

class QString;

namespace ui {

// What the program sets up before it makes its window, the same for the
// program and for its tests: one style on every desktop, the embedded font as
// the application's font (message boxes and menus included), and Qt's own
// texts in Simplified Chinese. Needs the QApplication; runs once per process.
void SetUpApplication();

// The family of the font embedded in the program, registered on first use.
const QString& EmbeddedFamily();

} // namespace ui
