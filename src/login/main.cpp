// Stand-in entry until the login lands.
#include "login/assist_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
