#include "driver.h"
#include "fieldnames.h"
#include "locales.h"
#include "samplecard.h"
#include "startprogram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// The program as built and shipped, started as a process the way users start
// it, in a folder of its own with a reader library beside it. A library
// preloaded into it (the driver) presses its buttons once its event loop runs,
// reports what the window shows and ends the loop with exit code 37, which
// main must hand back.
namespace {

const QStringList CallLogEntries = {"GetDllFuc",       "OpenDevice", "CloseDevice",
                                    "getDeviceStatus", "readCard",   "GetCardInfo"};

bool isCallLogLine(const QString &line)
{
    for (const QString &entry : CallLogEntries) {
        if (line.startsWith(entry + ' '))
            return true;
    }
    return false;
}

class ShippedProgram
{
public:
    // Copies the program into bin/ and, as libTIRV_IDCard.so beside it, the
    // library; lib/ beside bin/ is left for the library's dependencies.
    bool install(const QString &library)
    {
        return dir.isValid() && QDir(dir.path()).mkdir("bin") && QDir(dir.path()).mkdir("lib") &&
               QFile::copy(IDCARD_READER_PATH, program()) && QFile::copy(library, readerPath());
    }
    QString program() const { return dir.filePath("bin/idcard-reader"); }
    QString readerPath() const { return dir.filePath("bin/libTIRV_IDCard.so"); }
    QString libDir() const { return dir.filePath("lib"); }
    QString reportPath() const { return dir.filePath("report.txt"); }

    // Starts the program under the locale, to press the given buttons.
    void start(QProcess &process, const QByteArray &locale, const QString &buttons,
               const QStringList &more = {}) const
    {
        QProcessEnvironment environment = programEnvironment(locale, more);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_LOGGING_RULES", "");
        environment.insert("LD_PRELOAD", DRIVER_PATH);
        driver::configure(environment, buttons, reportPath());
        process.setProcessEnvironment(environment);
        startProgram(process, program());
    }

    QMap<QString, QString> report() const { return driver::report(reportPath()); }

private:
    QTemporaryDir dir;
};

// The lines between the driver's marks, or before the first one.
QStringList linesBetweenMarks(const QStringList &lines)
{
    const int from = lines.indexOf("driver: pressing");
    const int to = lines.indexOf("driver: done");
    return from < 0 ? QStringList() : lines.mid(from + 1, to < 0 ? -1 : to - from - 1);
}

} // namespace

class tst_Shipped : public QObject
{
    Q_OBJECT

private slots:
    void underLocale_data();
    void underLocale();
    void brokenLibrary_data();
    void brokenLibrary();
    void dependencyInLib();
};

void tst_Shipped::underLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("encoding");

    // The simulated reader hands out the locale's encoding; the C locale has
    // no Chinese, so there it keeps UTF-8, which Qt takes for the C locale too.
    QTest::newRow("C, a service's or a bare ssh session's")
        << QByteArray("C") << QByteArray("UTF-8");
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << QByteArray("UTF-8");
    QTest::newRow("zh_CN.UTF-8") << QByteArray("zh_CN.UTF-8") << QByteArray("UTF-8");
    QTest::newRow("zh_CN.GB18030") << QByteArray("zh_CN.GB18030") << QByteArray("GB18030");
}

// Under every locale the shipped program leaves the reader alone until the
// first press, then opens, reads and closes on the simulated reader, logs each
// call exactly in the locale's encoding, shows the whole sample card and
// returns its event loop's exit code.
void tst_Shipped::underLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, encoding);
    const QString missing = missingLocale(locale);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QTextCodec *const codec = QTextCodec::codecForName(encoding);
    QVERIFY(codec);

    ShippedProgram shipped;
    QVERIFY(shipped.install(SIMREADER_PATH));
    GroupedProcess process;
    shipped.start(process, locale, "pushButton pushButton_2 pushButton_3");
    QVERIFY(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, errors.constData());
    QCOMPARE(process.exitCode(), driver::ExitCode);

    const QStringList lines = codec->toUnicode(errors).split('\n');
    const int firstPress = lines.indexOf("driver: pressing");
    QVERIFY2(firstPress >= 0, errors.constData());
    for (const QString &line : lines.mid(0, firstPress))
        QVERIFY2(!isCallLogLine(line), qPrintable("logged before the first press: " + line));

    QStringList expected = {
        "GetDllFuc GetDllFuc,lib.load true,filename= \"" + shipped.readerPath() + "\"",
        "OpenDevice ,port= -1 ,res=beg", "OpenDevice ,port= -1 ,message= \"设备打开成功\" ,res= 0",
        "readCard ,res=beg", "readCard ,message= \"读卡成功\" ,res= 131001"};
    for (int index = 0; index < 9; ++index) {
        QByteArray head = codec->fromUnicode(SampleCardItems[index]);
        head.append(QByteArray(50 - head.size(), '\0'));
        expected << QString("GetCardInfo index= %1 ,res=beg").arg(index)
                 << QString("GetCardInfo index= %1 ,hexvalue= \"%2\"")
                        .arg(index)
                        .arg(QString::fromLatin1(head.toHex()))
                 << QString("GetCardInfo index= %1 ,value= \"%2\" ,message= \"取信息成功\" ,res= 0")
                        .arg(index)
                        .arg(SampleCardItems[index]);
    }
    expected << "GetCardInfo index= 11 ,res=beg"
             << "GetCardInfo index= 11 ,message= \"取信息成功\" ,res= 0"
             << "CloseDevice ,res=beg"
             << "CloseDevice ,message= \"设备已关闭\" ,res= 0";
    QCOMPARE(linesBetweenMarks(lines), expected);

    const QMap<QString, QString> report = shipped.report();
    QCOMPARE(report.value("title"), QString("MainWindow"));
    QCOMPARE(report.value("visible"), QString("1"));
    QCOMPARE(report.value("codec"), QString::fromLatin1(encoding));
    QCOMPARE(report.value("mapped-before-first-press"), QString("0"));
    for (int index = 0; index < 9; ++index)
        QCOMPARE(report.value("field " + FieldNames[index]), SampleCardItems[index]);
    QCOMPARE(report.value("photo"), QString("102x126"));
}

void tst_Shipped::brokenLibrary_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<QString>("beforeLine");

    for (const char *how : {"crash", "hang"}) {
        QTest::addRow("OpenDevice, %s", how) << how << "OpenDevice"
                                             << "pushButton"
                                             << "OpenDevice ,port= -1 ,res=beg";
        QTest::addRow("CloseDevice, %s", how) << how << "CloseDevice"
                                              << "pushButton_3"
                                              << "CloseDevice ,res=beg";
        QTest::addRow("readCard, %s", how) << how << "readCard"
                                           << "pushButton_2"
                                           << "readCard ,res=beg";
        QTest::addRow("GetCardInfo, %s", how) << how << "GetCardInfo"
                                              << "pushButton_2"
                                              << "GetCardInfo index= 0 ,res=beg";
    }
}

// A library that crashes or hangs inside a call still leaves the line that
// says the call was made: it was on standard error before the library was
// entered, and nothing after it claims the call came back.
void tst_Shipped::brokenLibrary()
{
    QFETCH(QString, how);
    QFETCH(QString, entry);
    QFETCH(QString, buttons);
    QFETCH(QString, beforeLine);

    ShippedProgram shipped;
    QVERIFY(shipped.install(BROKENREADER_PATH));
    GroupedProcess process;
    shipped.start(process, "C.UTF-8", buttons,
                  {"IDCARD_BREAK_IN=" + entry, "IDCARD_BREAK_HOW=" + how});
    QVERIFY(process.waitForStarted());

    QByteArray errors;
    if (how == "crash") {
        QVERIFY(process.waitForFinished(60000));
        errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0,
                 errors.constData());
        QVERIFY(process.exitCode() != driver::ExitCode);
    } else {
        // The program stays inside the library; its before line must be out.
        QDeadlineTimer deadline(60000);
        while (!errors.contains(beforeLine.toUtf8()) && !deadline.hasExpired() &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
        }
        QTest::qWait(300);
        errors += process.readAllStandardError();
        QCOMPARE(process.state(), QProcess::Running);
        process.endGroup();
    }

    QStringList callLog;
    for (const QString &line : linesBetweenMarks(QString::fromUtf8(errors).split('\n'))) {
        if (isCallLogLine(line))
            callLog << line;
    }
    QVERIFY2(!callLog.isEmpty(), errors.constData());
    QCOMPARE(callLog.last(), beforeLine);
    QVERIFY(!errors.contains("driver: done"));
}

// A reader library whose own dependency lies in ../lib beside the program's
// directory is loaded: the program's search path serves it too.
void tst_Shipped::dependencyInLib()
{
    ShippedProgram shipped;
    QVERIFY(shipped.install(DEPENDENT_READER_PATH));
    QVERIFY(QFile::copy(DEPENDENCY_PATH,
                        shipped.libDir() + '/' + QFileInfo(DEPENDENCY_PATH).fileName()));
    GroupedProcess process;
    shipped.start(process, "C.UTF-8", "pushButton");
    QVERIFY(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitCode(), driver::ExitCode);
    QCOMPARE(linesBetweenMarks(QString::fromUtf8(errors).split('\n')),
             QStringList(
                 {"GetDllFuc GetDllFuc,lib.load true,filename= \"" + shipped.readerPath() + "\"",
                  "OpenDevice ,port= -1 ,res=beg", "OpenDevice ,port= -1 ,message= \"\" ,res= 0"}));
}

QTEST_GUILESS_MAIN(tst_Shipped)
#include "tst_shipped.moc"
