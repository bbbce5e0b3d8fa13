// The least a program on both toolkits costs: a Qt application, wxWidgets started beside it, one
// window with a line edit. startup_bench measures the real program against it.
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <wx/app.h>
#include <wx/init.h>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    // A GUI application object, as the program's: without one wxEntryStart starts wx as a console
    // program and the GUI toolkit (GTK) is never loaded.
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv))
        return 1;
    QWidget window;
    window.setWindowTitle(QStringLiteral("startup_reference"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit);
    window.show();
    return qt.exec();
}
