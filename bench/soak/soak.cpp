// Drives the window's three commands through many cycles of open, read and
// close on the simulated reader beside it, and prints the resident memory
// after 10, 1,000 and the last cycle.
//
//   idcard-soak [--cycles N] [--max-growth-kib K]
//
// With --max-growth-kib it fails when memory grew by more than K KiB between
// the 1,000th and the last cycle. A single cycle is a short session for a
// memory checker.

#include "../procstatus.h"
#include "localeencoding.h"
#include "mainwindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cstdio>

namespace {

long long callLogLines = 0;

// The call log is formatted in full and then dropped.
void countLine(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtInfoMsg)
        ++callLogLines;
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

long residentKib()
{
    return procStatusKib("VmRSS");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    useLocaleEncoding();

    long cycles = 10000;
    long maxGrowth = -1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--cycles")
            cycles = args[i + 1].toLong();
        else if (args[i] == "--max-growth-kib")
            maxGrowth = args[i + 1].toLong();
    }
    if (cycles < 1 || (maxGrowth >= 0 && cycles <= 1000)) {
        std::fprintf(stderr, "usage: idcard-soak [--cycles N] [--max-growth-kib K, N > 1000]\n");
        return 2;
    }

    qInstallMessageHandler(countLine);
    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    auto *open = window.findChild<QPushButton *>("pushButton");
    auto *read = window.findChild<QPushButton *>("pushButton_2");
    auto *close = window.findChild<QPushButton *>("pushButton_3");
    auto *name = window.findChild<QLineEdit *>("lineEdit");

    long atThousand = 0;
    for (long cycle = 1; cycle <= cycles; ++cycle) {
        QTest::mouseClick(open, Qt::LeftButton);
        name->clear();
        QTest::mouseClick(read, Qt::LeftButton);
        QTest::mouseClick(close, Qt::LeftButton);
        QCoreApplication::processEvents();
        if (name->text().isEmpty()) {
            std::fprintf(stderr, "cycle %ld: no card was read\n", cycle);
            return 1;
        }
        if (cycle == 10 || cycle == 1000 || cycle == cycles) {
            const long rss = residentKib();
            std::printf("resident after %6ld cycles: %7ld KiB\n", cycle, rss);
            std::fflush(stdout);
            if (cycle == 1000)
                atThousand = rss;
        }
    }
    std::printf("%lld call-log lines\n", callLogLines);
    if (cycles <= 1000)
        return 0;
    const long growth = residentKib() - atThousand;
    std::printf("growth from cycle 1000 to %ld: %ld KiB\n", cycles, growth);
    if (maxGrowth >= 0 && growth > maxGrowth) {
        std::fprintf(stderr, "memory grew by %ld KiB, more than %ld KiB\n", growth, maxGrowth);
        return 1;
    }
    return 0;
}
