#include "app/qt_korean.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

QString install_korean_qt_texts() {
    // Qt's own folder: /usr/share/qt6/translations from Debian's packages, for the build tree and the
    // installed program alike.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QString missing;
    // qtbase holds the boxes' buttons and the line edits' menu; the web view's menu is optional.
    for (const auto& [catalogue, required] :
         {std::pair{"qtbase_ko", true}, std::pair{"qtwebengine_ko", false}}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(catalogue), folder) &&
            QCoreApplication::installTranslator(translator))
            continue;
        delete translator;
        if (required)
            missing = QStringLiteral("Qt's Korean texts not found in ") + folder;
    }
    return missing;
}

} // namespace app
