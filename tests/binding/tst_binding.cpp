/*
 * Drives the five reader operations against a scriptable test library and checks their results,
 * the caller's buffers and the log lines they leave. Within the test process a row scripts the
 * library through fake::script, starts a MessageCapture, calls one operation through invoke and
 * compares the captured texts. The library is loaded once per process, in initTestCase, so the
 * later in-process tests expect no load line. Load failures and late loading need a process that
 * has loaded nothing yet, so loading starts the separate loadprobe program in a fresh folder and
 * reads its output instead.
 */
#include "fakereader.h"
#include "fakereply.h"
#include "guardedbuffer.h"
#include "messagecapture.h"
#include "readerdll.h"
#include "startprogram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <climits>
#include <vector>

namespace {

// The log shows 50 bytes of a value as 100 hex digits. A three-byte value such as abc takes 6 of
// them, 616263, and leaves these 94 zeros for the 47 bytes that stayed zero.
const QString Zeros94 = QString(94, '0');

// Names the library beside the test executable, whatever the working directory is. It needs the
// application object, so it cannot be called while globals are initialised.
QString libraryPath()
{
    return QCoreApplication::applicationDirPath() + "/libTIRV_IDCard.so";
}

// The line is compared whole, so the spacing and the quotes around the path are part of what is
// tested. loading_data passes "%1" as the path and fills it in later.
QString successLine(const QString &path)
{
    return "GetDllFuc GetDllFuc,lib.load true,filename= \"" + path + "\"";
}

// Differs from the success line in the one word false. When loading fails, this is the one line a
// call logs: no before or after line follows it.
QString failureLine(const QString &path)
{
    return "GetDllFuc GetDllFuc,lib.load false,filename= \"" + path + "\"";
}

// Calls the binding operation named entry; arg is the port or the index.
int invoke(const QString &entry, int arg, char *value, char *message)
{
    // Dispatches by name so that the tables can carry the operation as a text column. The
    // arguments an operation has no use for are ignored: value matters to GetCardInfo alone, and
    // arg to OpenDevice and GetCardInfo.
    if (entry == "OpenDevice")
        return OpenDevice(arg, message);
    if (entry == "CloseDevice")
        return CloseDevice(message);
    if (entry == "getDeviceStatus")
        return getDeviceStatus(message);
    if (entry == "readCard")
        return readCard(message);
    if (entry == "GetCardInfo")
        return GetCardInfo(arg, value, message);
    // Ends the test program, so a misspelt name in a table cannot pass as a call that gave 0. The
    // return after it is there for the compiler.
    qFatal("no operation %s", qPrintable(entry));
    return 0;
}

// The five operations, each with the port or index it is called with here.
const QVector<QPair<QString, int>> Operations = {{"OpenDevice", -1},
                                                 {"CloseDevice", 0},
                                                 {"getDeviceStatus", 0},
                                                 {"readCard", 0},
                                                 {"GetCardInfo", 4}};

// The before line of an operation called with arg.
QString beforeLine(const QString &entry, int arg)
{
    // Two operations put their argument into the line: GetCardInfo with 4 gives "GetCardInfo
    // index= 4 ,res=beg", while readCard gives "readCard ,res=beg" whatever arg is.
    if (entry == "OpenDevice")
        return QString("OpenDevice ,port= %1 ,res=beg").arg(arg);
    if (entry == "GetCardInfo")
        return QString("GetCardInfo index= %1 ,res=beg").arg(arg);
    return entry + " ,res=beg";
}

// Checks that the messages carry the info type, the default category and no source position. A
// failing QCOMPARE in here returns from this helper alone: the test is marked as failed, but its
// caller goes on.
void verifyCallLogContext(const MessageCapture &capture)
{
    for (const MessageCapture::Message &m : capture.messages()) {
        QCOMPARE(m.type, QtInfoMsg);
        QCOMPARE(m.category, QStringLiteral("default"));
        QVERIFY(!m.hasFile);
        QCOMPARE(m.line, 0);
        QVERIFY(!m.hasFunction);
    }
}

} // namespace

// The QtTest class of the binding. A slot whose name ends in _data fills the table for the slot of
// the same name without it, which then runs once per row. Since the library stays loaded in this
// process, the in-process tests depend on initTestCase having run first.
class tst_Binding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void callLog_data();
    void callLog();
    void unterminatedBuffers_data();
    void unterminatedBuffers();
    void passThrough_data();
    void passThrough();
    void beforeLineComesFirst_data();
    void beforeLineComesFirst();
    void statusMessageIsUtf8UnderGb18030();
    void loading_data();
    void loading();
};

// The first call loads the test reader beside this program: its success load
// line comes just before the operation's own lines.
void tst_Binding::initTestCase()
{
    // The capture must exist before the first call, or the load line would go past it. The buffer
    // is zeroed, so the untouched message is logged as an empty text.
    MessageCapture capture;
    char message[fake::MessageSize] = {};
    QCOMPARE(CloseDevice(message), 0);
    // Load line, before line, after line, in this order. From here on a call logs its own lines
    // alone, which lets callLog compare complete lists.
    QCOMPARE(capture.texts(), QStringList({successLine(libraryPath()), "CloseDevice ,res=beg",
                                           "CloseDevice ,message= \"\" ,res= 0"}));
    verifyCallLogContext(capture);
}

void tst_Binding::init()
{
    // Runs before each row. callLog and beforeLineComesFirst expect exactly one recorded call, so
    // calls and scripts of earlier rows must be gone.
    fake::reset();
}

// The message and value columns hold the raw bytes that the library writes, with the NUL spelled
// out; the lines column holds the complete log of the call. The values streamed into a row must
// follow the order and the types of the columns.
void tst_Binding::callLog_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");

    // Stands for a buffer to which the row gives no bytes: the caller's zeros remain and the text
    // is logged as empty.
    const QByteArray none;
    QTest::newRow("OpenDevice port -1, message left empty")
        << "OpenDevice" << -1 << none << none << 0
        << QStringList{"OpenDevice ,port= -1 ,res=beg",
                       "OpenDevice ,port= -1 ,message= \"\" ,res= 0"};
    // The size is given because the array must include its NUL: six characters of three UTF-8
    // bytes make 18, and the NUL is the 19th.
    QTest::newRow("OpenDevice another port, Chinese message")
        << "OpenDevice" << 1001 << QByteArray("设备打开成功\0", 19) << none << 0
        << QStringList{"OpenDevice ,port= 1001 ,res=beg",
                       "OpenDevice ,port= 1001 ,message= \"设备打开成功\" ,res= 0"};
    QTest::newRow("CloseDevice failing")
        << "CloseDevice" << 0 << QByteArray("closed\0", 7) << none << -3
        << QStringList{"CloseDevice ,res=beg", "CloseDevice ,message= \"closed\" ,res= -3"};
    // This operation logs its message without quotes, so an empty one leaves the blank before it
    // and the blank after it side by side.
    QTest::newRow("getDeviceStatus, empty message between two blanks")
        << "getDeviceStatus" << 0 << none << none << 0
        << QStringList{"getDeviceStatus ,res=beg", "getDeviceStatus ,message=  ,res= 0"};
    QTest::newRow("getDeviceStatus, quote and line feed unescaped")
        << "getDeviceStatus" << 0 << QByteArray("a\"b\nc\\d\0", 8) << none << 2
        << QStringList{"getDeviceStatus ,res=beg", "getDeviceStatus ,message= a\"b\nc\\d ,res= 2"};
    QTest::newRow("getDeviceStatus, Chinese as UTF-8")
        << "getDeviceStatus" << 0 << QByteArray("有卡\0", 7) << none << 1
        << QStringList{"getDeviceStatus ,res=beg", "getDeviceStatus ,message= 有卡 ,res= 1"};
    // The counterpart of the getDeviceStatus row with a raw quote and line feed: here the message
    // stands in quotes and its special characters are escaped, so it stays on one line.
    QTest::newRow("readCard, quote, backslash, line feed and tab escaped")
        << "readCard" << 0 << QByteArray("say \"hi\"\\\n\t\0", 13) << none << 131001
        << QStringList{"readCard ,res=beg",
                       "readCard ,message= \"say \\\"hi\\\"\\\\\\n\\t\" ,res= 131001"};
    // -6 is also what the binding gives when it cannot reach the entry point. The two differ in
    // the log: a -6 from the library comes with a before and an after line.
    QTest::newRow("readCard, library's own -6 passed through")
        << "readCard" << 0 << none << none << -6
        << QStringList{"readCard ,res=beg", "readCard ,message= \"\" ,res= -6"};
    QTest::newRow("readCard, INT_MIN")
        << "readCard" << 0 << none << none << INT_MIN
        << QStringList{"readCard ,res=beg", "readCard ,message= \"\" ,res= -2147483648"};
    QTest::newRow("readCard, INT_MAX")
        << "readCard" << 0 << none << none << INT_MAX
        << QStringList{"readCard ,res=beg", "readCard ,message= \"\" ,res= 2147483647"};
    // A text item logs three lines. The hex line comes between the other two and covers 50 bytes
    // of the buffer, not just the text: 616263 and 94 zeros.
    QTest::newRow("GetCardInfo index 2, abc")
        << "GetCardInfo" << 2 << none << QByteArray("abc\0", 4) << 0
        << QStringList{"GetCardInfo index= 2 ,res=beg",
                       "GetCardInfo index= 2 ,hexvalue= \"616263" + Zeros94 + "\"",
                       "GetCardInfo index= 2 ,value= \"abc\" ,message= \"\" ,res= 0"};
    // The value text ends at the NUL, giving ab, while the hex line goes on through it: 61 62 00
    // 63 64, then 90 zeros for the remaining 45 bytes.
    QTest::newRow("GetCardInfo hex shows the bytes past the NUL")
        << "GetCardInfo" << 0 << QByteArray("ok\0", 3) << QByteArray("ab\0cd", 5) << 0
        << QStringList{"GetCardInfo index= 0 ,res=beg",
                       "GetCardInfo index= 0 ,hexvalue= \"6162006364" + QString(90, '0') + "\"",
                       "GetCardInfo index= 0 ,value= \"ab\" ,message= \"ok\" ,res= 0"};
    // With 60 characters the hex line stops after 50 pairs of 7a, but the value line still shows
    // all 60.
    QTest::newRow("GetCardInfo hex of only the first 50 bytes")
        << "GetCardInfo" << 4 << none << QByteArray(60, 'z') + '\0' << 0
        << QStringList{"GetCardInfo index= 4 ,res=beg",
                       "GetCardInfo index= 4 ,hexvalue= \"" + QString("7a").repeated(50) + "\"",
                       "GetCardInfo index= 4 ,value= \"" + QString(60, 'z') +
                           "\" ,message= \"\" ,res= 0"};
    // Indexes without an item still get their hex line, here 100 zeros from the untouched buffer,
    // and the library's own -9 comes through.
    for (int index : {9, 10, -1}) {
        QTest::addRow("GetCardInfo index %d, nothing written", index)
            << "GetCardInfo" << index << none << none << -9
            << QStringList{QString("GetCardInfo index= %1 ,res=beg").arg(index),
                           QString("GetCardInfo index= %1 ,hexvalue= \"%2\"")
                               .arg(index)
                               .arg(QString(100, '0')),
                           QString("GetCardInfo index= %1 ,value= \"\" ,message= \"\" ,res= -9")
                               .arg(index)};
    }
    // For the photo there is neither a hex line nor a value in the after line; the message and the
    // result remain.
    QTest::newRow("GetCardInfo index 11 keeps the photo out of the log")
        << "GetCardInfo" << 11 << QByteArray("照片\0", 7) << QByteArray("Qk0=\0", 5) << 0
        << QStringList{"GetCardInfo index= 11 ,res=beg",
                       "GetCardInfo index= 11 ,message= \"照片\" ,res= 0"};
    // The three characters are nine UTF-8 bytes, so 18 hex digits, and 82 zeros fill up the 100.
    QTest::newRow("GetCardInfo, Chinese value and message")
        << "GetCardInfo" << 0 << QByteArray("成功\0", 7) << QByteArray("李示例\0", 10) << 0
        << QStringList{"GetCardInfo index= 0 ,res=beg",
                       "GetCardInfo index= 0 ,hexvalue= \"e69d8ee7a4bae4be8b" + QString(82, '0') +
                           "\"",
                       "GetCardInfo index= 0 ,value= \"李示例\" ,message= \"成功\" ,res= 0"};
}

// Each operation passes its arguments and the result through unchanged, leaves
// the caller's buffers as the library left them, and writes exactly its lines.
void tst_Binding::callLog()
{
    QFETCH(QString, entry);
    QFETCH(int, arg);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, value);
    QFETCH(int, result);
    QFETCH(QStringList, lines);

    // Note the order: writing takes the value before the message.
    fake::script(entry.toStdString(), writing(result, value, message));

    // The vectors start out zeroed, and the comparisons of the whole buffers below count on that.
    // The capture is created after them, right before the call.
    std::vector<char> messageBuffer(fake::MessageSize);
    std::vector<char> valueBuffer(fake::ValueSize);
    MessageCapture capture;
    QCOMPARE(invoke(entry, arg, valueBuffer.data(), messageBuffer.data()), result);

    QCOMPARE(capture.texts(), lines);
    verifyCallLogContext(capture);

    // One call into the library per operation: a binding that asked twice would give the right
    // result and still fail here.
    QCOMPARE(int(fake::calls().size()), 1);
    const fake::Call &call = fake::calls().front();
    QCOMPARE(QString::fromStdString(call.entry), entry);
    QCOMPARE(call.message, messageBuffer.data());
    if (entry == "OpenDevice")
        QCOMPARE(call.port, arg);
    if (entry == "GetCardInfo") {
        QCOMPARE(call.index, arg);
        QCOMPARE(call.value, valueBuffer.data());
    }

    // Builds the complete expected buffer: the scripted bytes, then zeros up to its size.
    // Comparing it whole also catches a stray write behind the text, which a comparison as C
    // strings would miss.
    QByteArray expectedMessage = message;
    expectedMessage.append(QByteArray(fake::MessageSize - message.size(), '\0'));
    QCOMPARE(QByteArray(messageBuffer.data(), fake::MessageSize), expectedMessage);
    QByteArray expectedValue = value;
    expectedValue.append(QByteArray(fake::ValueSize - value.size(), '\0'));
    QCOMPARE(QByteArray(valueBuffer.data(), fake::ValueSize), expectedValue);
}

// The expected texts are as long as the buffers themselves, because without a NUL the whole buffer
// counts as text. getDeviceStatus again has no quotes, and the photo row shows a message alone.
void tst_Binding::unterminatedBuffers_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QString>("afterLine");

    const QString message = "\"" + QString(fake::MessageSize, 'm') + "\"";
    const QString value = "\"" + QString(fake::ValueSize, 'v') + "\"";
    QTest::newRow("OpenDevice") << "OpenDevice" << -1
                                << "OpenDevice ,port= -1 ,message= " + message + " ,res= 0";
    QTest::newRow("CloseDevice") << "CloseDevice" << 0
                                 << "CloseDevice ,message= " + message + " ,res= 0";
    QTest::newRow("getDeviceStatus")
        << "getDeviceStatus" << 0
        << "getDeviceStatus ,message= " + QString(fake::MessageSize, 'm') + " ,res= 0";
    QTest::newRow("readCard") << "readCard" << 0 << "readCard ,message= " + message + " ,res= 0";
    QTest::newRow("GetCardInfo text item")
        << "GetCardInfo" << 3
        << "GetCardInfo index= 3 ,value= " + value + " ,message= " + message + " ,res= 0";
    QTest::newRow("GetCardInfo photo item")
        << "GetCardInfo" << 11 << "GetCardInfo index= 11 ,message= " + message + " ,res= 0";
}

// A library that leaves no NUL in a buffer: its text is cut at the buffer's end,
// and nothing is read past it (the page after each buffer is inaccessible).
void tst_Binding::unterminatedBuffers()
{
    QFETCH(QString, entry);
    QFETCH(int, arg);
    QFETCH(QString, afterLine);

    // Both strings have exactly the length of their buffer, so no room is left for a NUL. The
    // result is not set and stays at the fake's default, 0.
    fake::Reply reply;
    reply.writesMessage = true;
    reply.message = std::string(fake::MessageSize, 'm');
    reply.writesValue = true;
    reply.value = std::string(fake::ValueSize, 'v');
    fake::script(entry.toStdString(), reply);

    GuardedBuffer message(fake::MessageSize);
    GuardedBuffer value(fake::ValueSize);
    MessageCapture capture;
    QCOMPARE(invoke(entry, arg, value.data(), message.data()), 0);
    // Taking the last element of an empty list is not allowed, so an empty log must fail here
    // first.
    QVERIFY(!capture.texts().isEmpty());
    QCOMPARE(capture.texts().last(), afterLine);
}

void tst_Binding::passThrough_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("result");

    // Five operations with ten results each make 50 rows. Among the results are both ends of int,
    // the binding's own -6 and the success code 131001.
    for (const auto &[entry, arg] : Operations) {
        for (int result : {INT_MIN, -131001, -7, -6, -1, 0, 1, 2, 131001, INT_MAX})
            QTest::addRow("%s gives %d", qPrintable(entry), result) << entry << arg << result;
    }
}

// Whatever an entry point returns, its operation returns and logs unchanged.
void tst_Binding::passThrough()
{
    QFETCH(QString, entry);
    QFETCH(int, arg);
    QFETCH(int, result);

    fake::script(entry.toStdString(), writing(result, {}));
    std::vector<char> message(fake::MessageSize);
    std::vector<char> value(fake::ValueSize);
    MessageCapture capture;
    QCOMPARE(invoke(entry, arg, value.data(), message.data()), result);
    QVERIFY(!capture.texts().isEmpty());
    // The text before the number takes part in the match, so " ,res= 1" does not accept a line
    // that ends in " ,res= -1".
    QVERIFY2(capture.texts().last().endsWith(QString(" ,res= %1").arg(result)),
             qPrintable(capture.texts().last()));
}

void tst_Binding::beforeLineComesFirst_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("arg");

    for (const auto &[entry, arg] : Operations)
        QTest::newRow(qPrintable(entry)) << entry << arg;
    // The photo item logs a different after line, but its before line has to come just as early.
    QTest::newRow("GetCardInfo photo") << "GetCardInfo" << 11;
}

namespace {
// observeEntry is handed a plain function, which can carry no state, so messagesSoFar finds the
// capture through this pointer. It is set only while beforeLineComesFirst makes its call.
MessageCapture *observed = nullptr;
int messagesSoFar()
{
    return observed->messages().size();
}
} // namespace

// The before line has reached Qt's message handler when the library is entered,
// so a library that crashes or hangs there cannot take it along.
void tst_Binding::beforeLineComesFirst()
{
    QFETCH(QString, entry);
    QFETCH(int, arg);

    std::vector<char> message(fake::MessageSize);
    std::vector<char> value(fake::ValueSize);
    MessageCapture capture;
    // The pointer is set before the function is registered and cleared after it is withdrawn, so
    // messagesSoFar cannot meet a null pointer.
    observed = &capture;
    fake::observeEntry(messagesSoFar);
    invoke(entry, arg, value.data(), message.data());
    fake::observeEntry(nullptr);
    observed = nullptr;

    QCOMPARE(int(fake::calls().size()), 1);
    // One message at entry means the before line and nothing else. A binding that logged both
    // lines after the call would give 0 here.
    QCOMPARE(fake::calls().front().observedAtEntry, 1);
    QCOMPARE(capture.texts().first(), beforeLine(entry, arg));
}

// Under a GB18030 locale the library's texts are decoded as GB18030, except
// getDeviceStatus's message, which stays UTF-8.
void tst_Binding::statusMessageIsUtf8UnderGb18030()
{
    // The locale codec belongs to the whole process. It is put back before the comparison below,
    // because a failing QCOMPARE returns at once and would leave GB18030 set for later tests.
    QTextCodec *const previous = QTextCodec::codecForLocale();
    QTextCodec *const gb18030 = QTextCodec::codecForName("GB18030");
    QVERIFY(gb18030);
    QTextCodec::setCodecForLocale(gb18030);
    const QString text = "设备已打开，有卡";

    // The same text goes in as two different byte sequences, UTF-8 here and GB18030 for
    // CloseDevice, and both log lines must show the same characters.
    fake::script("getDeviceStatus", writing(2, {}, text.toUtf8() + '\0'));
    fake::script("CloseDevice", writing(0, {}, gb18030->fromUnicode(text) + '\0'));
    char message[fake::MessageSize] = {};
    MessageCapture capture;
    getDeviceStatus(message);
    CloseDevice(message);
    QTextCodec::setCodecForLocale(previous);

    QCOMPARE(
        capture.texts(),
        QStringList({"getDeviceStatus ,res=beg", "getDeviceStatus ,message= " + text + " ,res= 2",
                     "CloseDevice ,res=beg", "CloseDevice ,message= \"" + text + "\" ,res= 0"}));
}

// The library column holds a path to copy, the name of a kind that loading creates itself, or
// nothing for no library. The commands are the probe's arguments: an operation, with its argument
// after a colon where it takes one, or install: and a path. A "= N" line in the output is the
// result of a call.
void tst_Binding::loading_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("output");

    // In the output, %1 stands for the path of the library beside the probe.
    const QString fail = failureLine("%1");
    const QString loaded = successLine("%1");
    const QString fake = QCoreApplication::applicationDirPath() + "/libTIRV_IDCard.so";
    const QStringList openLines = {"OpenDevice ,port= -1 ,res=beg",
                                   "OpenDevice ,port= -1 ,message= \"\" ,res= 0", "= 0"};
    const QStringList readLines = {"readCard ,res=beg", "readCard ,message= \"\" ,res= 0", "= 0"};

    // Six calls, six load lines: a failed load is not remembered, so the next call tries again.
    QTest::newRow("no library: one failure load line per call, -6")
        << QString() << QStringList{"OpenDevice:-1", "CloseDevice",   "getDeviceStatus",
                                    "readCard",      "GetCardInfo:0", "GetCardInfo:11"}
        << QStringList{fail, "= -6", fail, "= -6", fail, "= -6",
                       fail, "= -6", fail, "= -6", fail, "= -6"};
    QTest::newRow("library appearing later is loaded by the next call")
        << QString() << QStringList{"readCard", "install:" + fake, "readCard", "OpenDevice:-1"}
        << (QStringList{fail, "= -6", loaded} + readLines + openLines);
    // Each operation makes its own fresh attempt.
    const QVector<QPair<QString, QStringList>> firstCalls = {
        {"OpenDevice:-1", openLines},
        {"CloseDevice", {"CloseDevice ,res=beg", "CloseDevice ,message= \"\" ,res= 0", "= 0"}},
        {"getDeviceStatus",
         {"getDeviceStatus ,res=beg", "getDeviceStatus ,message=  ,res= 0", "= 0"}},
        {"readCard", readLines},
        {"GetCardInfo:11",
         {"GetCardInfo index= 11 ,res=beg", "GetCardInfo index= 11 ,message= \"\" ,res= 0",
          "= 0"}}};
    // Both calls before the install fail, and the third, by the same operation, loads the library.
    // Running this for all five shows that none relies on another one having loaded it.
    for (const auto &[call, lines] : firstCalls) {
        QTest::addRow("library appearing later is found by %s", qPrintable(call))
            << QString() << QStringList{call, call, "install:" + fake, call}
            << (QStringList{fail, "= -6", fail, "= -6", loaded} + lines);
    }
    QTest::newRow("loaded once, whichever operation comes first")
        << fake << QStringList{"GetCardInfo:11", "OpenDevice:-1", "readCard"}
        << (QStringList{loaded, "GetCardInfo index= 11 ,res=beg",
                        "GetCardInfo index= 11 ,message= \"\" ,res= 0", "= 0"} +
            openLines + readLines);
    // The file itself is a proper library, but the loader refuses it for want of its dependency,
    // so the outcome is the same as with no library.
    QTest::newRow("library whose own dependency is missing")
        << QCoreApplication::applicationDirPath() + "/libfakereader-with-dependency.so"
        << QStringList{"OpenDevice:-1", "OpenDevice:-1"} << QStringList{fail, "= -6", fail, "= -6"};
    for (const char *kind : {"empty file", "text file", "directory"}) {
        QTest::addRow("%s named like the library", kind)
            << QString(kind) << QStringList{"OpenDevice:-1", "OpenDevice:-1"}
            << QStringList{fail, "= -6", fail, "= -6"};
    }

    const QStringList entries = {"OpenDevice", "CloseDevice", "getDeviceStatus", "readCard",
                                 "GetCardInfo"};
    // The library loads, so there is one success line. The missing entry gives -6 without a line,
    // another operation then still works, and a second call of the missing one gives -6 again.
    for (const QString &missing : entries) {
        const QString call = missing == "OpenDevice"    ? "OpenDevice:-1"
                             : missing == "GetCardInfo" ? "GetCardInfo:11"
                                                        : missing;
        // The working operation must be one that this library has: readCard, unless readCard is
        // the one left out.
        const QString other = missing == "readCard" ? "OpenDevice:-1" : "readCard";
        QTest::addRow("library without %s: -6 and no line of its own", qPrintable(missing))
            << QCoreApplication::applicationDirPath() + "/libfakereader-without-" + missing + ".so"
            << QStringList{call, other, call}
            << (QStringList{loaded, "= -6"} + (other == "readCard" ? readLines : openLines) +
                QStringList{"= -6"});
    }
}

// Runs the probe in a folder of its own, beside the given library, and checks
// every line it logs and every result, and that each line has an empty context.
void tst_Binding::loading()
{
    QFETCH(QString, library);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, output);

    // The probe looks for the library beside itself, so it is copied into an empty folder. A new
    // process per row is needed because a library once loaded stays loaded.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString probe = dir.filePath("loadprobe");
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/loadprobe", probe));
    const QString target = dir.filePath("libTIRV_IDCard.so");
    if (library == "empty file") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (library == "text file") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("This is no shared object.\n");
    } else if (library == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("libTIRV_IDCard.so"));
    } else if (!library.isEmpty()) {
        // The copy takes the name that the binding looks for, whatever the variant is called. An
        // empty column leaves the folder without a library.
        QVERIFY(QFile::copy(library, target));
    }

    QProcess process;
    startProgram(process, probe, commands);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Output that ends in a line feed splits into a last, empty element. Taking it off also checks
    // that the last line was complete.
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    QCOMPARE(lines.takeLast(), QString());
    // The probe's rendering of a message's type, category, file, line and function: the empty
    // context that verifyCallLogContext checks within this process. Result lines, which start with
    // =, have no such prefix and are skipped.
    const QString context = "[info default - 0 -] ";
    for (QString &line : lines) {
        if (line.startsWith('='))
            continue;
        QVERIFY2(line.startsWith(context), qPrintable(line));
        line.remove(0, context.size());
    }
    // The folder's name is known only now, so the path goes into the expected load lines here.
    for (QString &line : output)
        line.replace("%1", target);
    QCOMPARE(lines, output);
}

// Creates a QCoreApplication, which applicationDirPath needs, without requiring a display.
QTEST_GUILESS_MAIN(tst_Binding)
#include "tst_binding.moc"
