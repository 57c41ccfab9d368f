// The floor for start-up: a bare Qt program that shows an empty main window
// of the program's size and quits once it is exposed.

#include "../exposure.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1058, 700);
    exposure::Watcher watcher(&window, nullptr);
    window.show();
    return app.exec();
}
