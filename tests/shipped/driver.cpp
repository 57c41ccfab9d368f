// Preloaded into the shipped program (LD_PRELOAD) by tst_shipped, this library
// works its window as an operator would, with real mouse clicks, once the
// program's own event loop runs: the program itself is the executable as
// built, unchanged. It then writes what the window shows to a report file and
// ends the event loop with a chosen exit code, which main must return.
//
//   IDCARD_DRIVE         object names of the buttons to press, in order
//   IDCARD_DRIVE_REPORT  the report file, UTF-8
//   IDCARD_DRIVE_EXIT    the exit code to end the event loop with
#include "fieldnames.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTextCodec>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

bool readerMapped()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libTIRV_IDCard.so");
}

QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "MainWindow")
            return widget;
    }
    return nullptr;
}

void drive()
{
    QFile file(qEnvironmentVariable("IDCARD_DRIVE_REPORT"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        qFatal("driver: cannot write the report");
    QTextStream report(&file);
    report.setCodec("UTF-8");
    QWidget *window = mainWindow();
    if (!window)
        qFatal("driver: no window named MainWindow");
    report << "title " << window->windowTitle() << '\n'
           << "visible " << window->isVisible() << '\n'
           << "codec " << QTextCodec::codecForLocale()->name() << '\n'
           << "mapped-before-first-press " << readerMapped() << '\n';
    report.flush();

    // Marks in the program's standard error where the presses begin and end.
    std::fputs("driver: pressing\n", stderr);
    for (const QString &name :
         qEnvironmentVariable("IDCARD_DRIVE").split(' ', Qt::SkipEmptyParts)) {
        auto *button = window->findChild<QPushButton *>(name);
        if (!button)
            qFatal("driver: no button %s", qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::fputs("driver: done\n", stderr);

    for (const QString &name : FieldNames)
        report << "field " << name << ' ' << window->findChild<QLineEdit *>(name)->text() << '\n';
    const QPixmap photo = window->findChild<QLabel *>("label_10")->pixmap(Qt::ReturnByValue);
    report << "photo " << photo.width() << 'x' << photo.height() << '\n';
    report.flush();
    file.close();
    QCoreApplication::exit(qEnvironmentVariableIntValue("IDCARD_DRIVE_EXIT"));
}

// Runs while the application object is being built: the presses wait for the
// event loop.
void start()
{
    QTimer::singleShot(0, drive);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
