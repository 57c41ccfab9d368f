#include "startprogram.h"

#include <QProcess>
#include <QtTest>

// The real program started where there is no display: it stops with Qt's own
// message and a failure, and never reaches the reader library.
class tst_NoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void startWithoutDisplay();
};

void tst_NoDisplay::startWithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);

    QProcess program;
    program.setProcessEnvironment(environment);
    // Qt aborts; no core file is wanted from that.
    program.start("/bin/sh", QStringList{"-c", "ulimit -c 0; exec \"$@\"", "sh"} +
                                 programCommand(IDCARD_READER_PATH));
    QVERIFY(program.waitForFinished(30000));
    QVERIFY(program.exitStatus() == QProcess::CrashExit || program.exitCode() != 0);

    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(errors.contains("could not connect to display"), qPrintable(errors));
    QVERIFY2(errors.contains("no Qt platform plugin could be initialized"), qPrintable(errors));
    for (const char *line : {"GetDllFuc", "OpenDevice", "readCard"})
        QVERIFY2(!errors.contains(line), qPrintable(errors));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(tst_NoDisplay)
#include "tst_nodisplay.moc"
