#include "driver.h"
#include "locales.h"
#include "startprogram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The two launchers as a desktop session and a terminal start them: the
// desktop menu's idcard-reader-desktop and the command idcard-reader on the
// PATH, from an environment that holds what a session holds (LANG, no LC_
// variable) and no more. They are laid out as installed, beside a program
// that the preloaded driver presses "打开设备" in and that then reports the
// locale it ran under.
namespace {

const QByteArray OpenedLine = "OpenDevice ,port= -1 ,res=beg";
const QByteArray NoDisplayHint = "idcard-reader: no display";

struct Run
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray errors;
    QString codec;
};

class Installed
{
public:
    // bin/ holds the launcher and the simulated reader beside the program,
    // which a small script starts with the driver preloaded (the launchers'
    // own shell tools must not get it); path/ holds the command on the PATH,
    // runtime/ is the session's runtime folder.
    bool install()
    {
        QDir root(dir.path());
        if (!dir.isValid() || !root.mkdir("bin") || !root.mkdir("path") || !root.mkdir("runtime") ||
            !QFile::setPermissions(dir.filePath("runtime"),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        const QString built = QFileInfo(IDCARD_READER_PATH).absolutePath();
        QFile wrapper(dir.filePath("bin/idcard-reader"));
        const QStringList program = programCommand(dir.filePath("bin/idcard-reader.bin"));
        QString exec = "exec env LD_PRELOAD=" + QStringLiteral(DRIVER_PATH);
        for (const QString &word : program)
            exec += " '" + word + "'";
        return QFile::copy(IDCARD_READER_PATH, dir.filePath("bin/idcard-reader.bin")) &&
               QFile::copy(built + "/idcard-reader-desktop",
                           dir.filePath("bin/idcard-reader-desktop")) &&
               QFile::copy(built + "/libTIRV_IDCard.so", dir.filePath("bin/libTIRV_IDCard.so")) &&
               QFile::copy(PATH_COMMAND_PATH, dir.filePath("path/idcard-reader")) &&
               wrapper.open(QIODevice::WriteOnly) &&
               wrapper.write(("#!/bin/sh\n" + exec + " \"$@\"\n").toUtf8()) > 0 &&
               wrapper.setPermissions(wrapper.permissions() | QFile::ExeOwner);
    }
    QString desktopLauncher() const { return dir.filePath("bin/idcard-reader-desktop"); }
    QString pathCommand() const { return dir.filePath("path/idcard-reader"); }
    QString reportPath() const { return dir.filePath("report.txt"); }

    // Starts a launcher from a session's environment plus the given settings.
    Run run(const QString &launcher, const QStringList &settings,
            const QStringList &arguments = {}) const
    {
        QProcessEnvironment environment;
        for (const char *name :
             {"HOME", "PATH", "USER", "LOGNAME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name))
                environment.insert(name, qEnvironmentVariable(name));
        }
        driver::configure(environment, "pushButton", reportPath());
        // The program ends by returning from main here, on the X11 platform,
        // whose system libraries (libdbus, Mesa's GLX) keep allocations to
        // exit; the program's own leaks are the soak's and Valgrind's to find.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
        environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        for (const QString &setting : settings)
            environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
        QFile::remove(reportPath());

        GroupedProcess process;
        process.setProcessEnvironment(environment);
        // Qt aborts without a display; no core file is wanted from that.
        process.start("/bin/sh",
                      QStringList{"-c", "ulimit -c 0; exec \"$@\"", "sh", launcher} + arguments);
        Run run;
        if (!process.waitForFinished(120000))
            return run;
        run.crashed = process.exitStatus() == QProcess::CrashExit;
        run.exitCode = process.exitCode();
        run.errors = process.readAllStandardError();
        run.codec = driver::report(reportPath()).value("codec");
        return run;
    }

private:
    QTemporaryDir dir;
};

} // namespace

class tst_Launchers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void desktopLauncher_data();
    void desktopLauncher();
    void pathCommand_data();
    void pathCommand();

private:
    QProcess xvfb;
    QString display;
};

// A virtual X display stands in for the desktop's.
void tst_Launchers::initTestCase()
{
    for (const QByteArray locale : {"zh_CN.UTF-8", "zh_CN.GB18030"}) {
        const QString missing = missingLocale(locale);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }
    const QString server = QStandardPaths::findExecutable("Xvfb");
    QVERIFY2(!server.isEmpty(), "Xvfb is needed (apt-get install xvfb; scripts/test --quick "
                                "installs all the tests need)");
    xvfb.start(server, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    QVERIFY(xvfb.waitForStarted());
    QDeadlineTimer deadline(30000);
    while (!xvfb.canReadLine() && !deadline.hasExpired())
        xvfb.waitForReadyRead(100);
    display = ":" + QString::fromLatin1(xvfb.readLine().trimmed());
    QVERIFY2(display.size() > 1, "Xvfb gave no display number");
}

void tst_Launchers::cleanupTestCase()
{
    xvfb.terminate();
    xvfb.waitForFinished();
}

void tst_Launchers::desktopLauncher_data()
{
    QTest::addColumn<QStringList>("session");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("warning");

    const QString utf8 = "LANG=zh_CN.UTF-8", gb18030 = "LANG=zh_CN.GB18030";
    const QString notInstalled = "IDCARD_LOCALE names the locale %1, which is not installed";
    QTest::newRow("a UTF-8 desktop: no call log") << QStringList{utf8} << "UTF-8" << false << "";
    QTest::newRow("IDCARD_CALL_LOG=1 turns it on")
        << QStringList{utf8, "IDCARD_CALL_LOG=1"} << "UTF-8" << true << "";
    QTest::newRow("IDCARD_CALL_LOG=0 leaves it off")
        << QStringList{utf8, "IDCARD_CALL_LOG=0"} << "UTF-8" << false << "";
    QTest::newRow("a session's *.info=true cannot turn it on")
        << QStringList{utf8, "QT_LOGGING_RULES=*.info=true"} << "UTF-8" << false << "";
    QTest::newRow("a session's default.info=true cannot turn it on")
        << QStringList{utf8, "QT_LOGGING_RULES=qt.qpa.*=false;default.info=true"} << "UTF-8"
        << false << "";
    QTest::newRow("a session's rules with IDCARD_CALL_LOG=1")
        << QStringList{utf8, "QT_LOGGING_RULES=default.info=true", "IDCARD_CALL_LOG=1"} << "UTF-8"
        << true << "";
    QTest::newRow("IDCARD_LOCALE=zh_CN.GB18030, as the check writes it")
        << QStringList{utf8, "IDCARD_LOCALE=zh_CN.GB18030", "IDCARD_CALL_LOG=1"} << "GB18030"
        << true << "";
    QTest::newRow("IDCARD_LOCALE=zh_CN.gb18030, as locale -a lists it")
        << QStringList{utf8, "IDCARD_LOCALE=zh_CN.gb18030"} << "GB18030" << false << "";
    QTest::newRow("IDCARD_LOCALE=zh_CN.UTF-8 on a GB18030 desktop")
        << QStringList{gb18030, "IDCARD_LOCALE=zh_CN.UTF-8"} << "UTF-8" << false << "";
    QTest::newRow("IDCARD_LOCALE=zh_CN.utf8, as locale -a lists it")
        << QStringList{gb18030, "IDCARD_LOCALE=zh_CN.utf8"} << "UTF-8" << false << "";
    QTest::newRow("IDCARD_LOCALE=ZH_cn.GB18030: case counts outside the codeset")
        << QStringList{utf8, "IDCARD_LOCALE=ZH_cn.GB18030"} << "UTF-8" << false
        << notInstalled.arg("ZH_cn.GB18030");
    QTest::newRow("IDCARD_LOCALE of a locale not installed")
        << QStringList{utf8, "IDCARD_LOCALE=xx_XX.GB18030"} << "UTF-8" << false
        << notInstalled.arg("xx_XX.GB18030") +
               "; starting under the session's locale.\nidcard-reader-desktop: generate it "
               "with: localedef -i xx_XX -f GB18030 xx_XX.GB18030";
}

// The desktop launcher keeps the call log off unless asked, whatever logging
// rules the session has, and starts the program under IDCARD_LOCALE when the
// C library has that locale, however the session spells it.
void tst_Launchers::desktopLauncher()
{
    QFETCH(QStringList, session);
    QFETCH(QString, codec);
    QFETCH(bool, logged);
    QFETCH(QString, warning);

    Installed installed;
    QVERIFY(installed.install());
    const Run run = installed.run(installed.desktopLauncher(), session << "DISPLAY=" + display);
    QVERIFY2(!run.crashed && run.exitCode == driver::ExitCode, run.errors.constData());
    QCOMPARE(run.codec, codec);
    QVERIFY2(run.errors.contains(OpenedLine) == logged, run.errors.constData());
    if (warning.isEmpty())
        QVERIFY2(!run.errors.contains("idcard-reader-desktop:"), run.errors.constData());
    else
        QVERIFY2(run.errors.contains(warning.toUtf8()), run.errors.constData());
}

void tst_Launchers::pathCommand_data()
{
    QTest::addColumn<QStringList>("session");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("hint");
    QTest::addColumn<bool>("runs");

    QTest::newRow("a desktop session's DISPLAY")
        << QStringList{"DISPLAY=DISPLAY"} << QStringList() << false << true;
    QTest::newRow("a Wayland session's WAYLAND_DISPLAY alone")
        << QStringList{"WAYLAND_DISPLAY=wayland-idcard-test"} << QStringList() << false << false;
    QTest::newRow("QT_QPA_PLATFORM=offscreen without a display")
        << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList() << false << true;
    QTest::newRow("-platform offscreen without a display")
        << QStringList() << QStringList{"-platform", "offscreen"} << false << true;
    QTest::newRow("--platform offscreen without a display")
        << QStringList() << QStringList{"--platform", "offscreen"} << false << true;
    QTest::newRow("no display at all") << QStringList() << QStringList() << true << false;
    QTest::newRow("-platformtheme chooses no platform")
        << QStringList() << QStringList{"-platformtheme", "gtk3"} << true << false;
    QTest::newRow("-platformpluginpath chooses no platform")
        << QStringList() << QStringList{"-platformpluginpath", "/nowhere"} << true << false;
}

// The command on the PATH says first what is missing when there is no display
// and nothing chose a platform, then runs the program all the same.
void tst_Launchers::pathCommand()
{
    QFETCH(QStringList, session);
    QFETCH(QStringList, arguments);
    QFETCH(bool, hint);
    QFETCH(bool, runs);

    Installed installed;
    QVERIFY(installed.install());
    session.replaceInStrings("DISPLAY=DISPLAY", "DISPLAY=" + display);
    const Run run = installed.run(installed.pathCommand(), session << "LANG=C.UTF-8", arguments);
    QVERIFY2(run.errors.startsWith(NoDisplayHint) == hint, run.errors.constData());
    if (runs) {
        QVERIFY2(!run.crashed && run.exitCode == driver::ExitCode, run.errors.constData());
        QVERIFY2(run.errors.contains(OpenedLine), run.errors.constData());
    } else {
        QVERIFY2(run.crashed || run.exitCode != 0, run.errors.constData());
        QVERIFY2(run.errors.contains("could not connect to display"), run.errors.constData());
    }
}

QTEST_GUILESS_MAIN(tst_Launchers)
#include "tst_launchers.moc"
