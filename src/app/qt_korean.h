#pragma once
// Qt's own words (the standard buttons of the question boxes, the line edits' menus, the web view's
// menu) in Korean, as the rest of the program speaks, whatever the system's locale.
#include <QString>

namespace app {

// Loads Qt's Korean catalogues from Qt's translations folder into the application. Returns an empty
// string when Qt's base catalogue is in place, else why not (Qt's texts then stay English). Call it
// once the application exists.
QString install_korean_qt_texts();

} // namespace app
