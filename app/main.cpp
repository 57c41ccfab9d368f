/*
 * Sets the locale's text codec, then runs the window's event loop.
 */
#include "localeencoding.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    useLocaleEncoding();
    MainWindow window;
    window.show();
    return app.exec();
}
