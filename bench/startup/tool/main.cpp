// The program as it starts, measured: its own main, quitting once the window
// is exposed. With --read it first presses "打开设备" and "读证".

#include "../exposure.h"
#include "localeencoding.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    useLocaleEncoding();
    MainWindow window;
    const bool read = app.arguments().contains("--read");
    exposure::Watcher watcher(&window, [&] {
        if (read) {
            QMetaObject::invokeMethod(&window, "on_pushButton_clicked");
            QMetaObject::invokeMethod(&window, "on_pushButton_2_clicked");
        }
    });
    window.show();
    return app.exec();
}
