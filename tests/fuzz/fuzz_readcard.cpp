// A libFuzzer target for the read-card command. Each input scripts the test
// reader for one click of "读证": the result and the bytes that readCard and the
// ten GetCardInfo calls leave in the message and value buffers, with or
// without NUL, up to the buffers' sizes. It drives the real binding and the
// real command, and checks that every call-log line has its shape and that
// each field shows its item up to the first NUL.
//
// Input, per call (readCard, then GetCardInfo 0 to 8 and 11), missing bytes
// read as zero:
//   u8 flags    1: a result follows (i32, little-endian); else 0, or for
//                  readCard 131001 when flag 16 is set
//               2: a message follows (u8 length, at most 200, then bytes)
//               4: a value follows (u16 length, then bytes)
//               8: the value is padded with 'A' to the buffer's 65,536 bytes

#include "fakereader.h"
#include "fieldnames.h"
#include "localeencoding.h"
#include "mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

MainWindow *window;
QStringList lines;
bool contextWrong;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Qt's image readers warn about broken photos; those are not call-log lines.
    if (type != QtInfoMsg)
        return;
    if (qstrcmp(context.category, "default") != 0 || context.file || context.line ||
        context.function)
        contextWrong = true;
    lines << text;
}

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_readcard: %s\n%s\n", what, qPrintable(detail.left(4000)));
    std::abort();
}

class Input
{
public:
    Input(const uint8_t *data, size_t size) : data(data), size(size) {}
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t number(int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint32_t(byte()) << (8 * i);
        return value;
    }
    std::string bytes(size_t count)
    {
        std::string text;
        while (count-- && at < size)
            text.push_back(char(data[at++]));
        return text;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t at = 0;
};

fake::Reply nextReply(Input &input, bool isReadCard)
{
    fake::Reply reply;
    const uint8_t flags = input.byte();
    if (flags & 1)
        reply.result = int32_t(input.number(4));
    else if (isReadCard && (flags & 16))
        reply.result = 131001;
    if (flags & 2) {
        reply.writesMessage = true;
        reply.message = input.bytes(input.byte() % (fake::MessageSize + 1));
    }
    if (flags & 4) {
        reply.writesValue = true;
        reply.value = input.bytes(input.number(2));
        if (flags & 8)
            reply.value.resize(fake::ValueSize, 'A');
    }
    return reply;
}

// A quoted text; possessive, so that a 65,536-character value needs no
// backtracking.
const QString Quoted = QStringLiteral("\"(?:[^\"\\\\]++|\\\\.)*+\"");

const QRegularExpression Shapes[] = {
    QRegularExpression("^GetDllFuc GetDllFuc,lib.load true,filename= " + Quoted + "$"),
    QRegularExpression("^readCard ,res=beg$"),
    QRegularExpression("^readCard ,message= " + Quoted + " ,res= -?\\d+$"),
    QRegularExpression("^GetCardInfo index= [0-8] ,res=beg$"),
    QRegularExpression("^GetCardInfo index= [0-8] ,hexvalue= \"[0-9a-f]{100}\"$"),
    QRegularExpression("^GetCardInfo index= [0-8] ,value= " + Quoted + " ,message= " + Quoted +
                       " ,res= -?\\d+$"),
    QRegularExpression("^GetCardInfo index= 11 ,res=beg$"),
    QRegularExpression("^GetCardInfo index= 11 ,message= " + Quoted + " ,res= -?\\d+$"),
};

bool hasShape(const QString &line)
{
    for (const QRegularExpression &shape : Shapes) {
        if (shape.match(line).hasMatch())
            return true;
    }
    return false;
}

QStringList fieldTexts()
{
    QStringList texts;
    for (QLineEdit *field : window->findChildren<QLineEdit *>(QRegularExpression("^lineEdit")))
        texts << field->objectName() + "=" + field->text();
    texts.sort();
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(qtArgc, qtArgv);
    useLocaleEncoding();
    qInstallMessageHandler(capture);
    window = new MainWindow;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    fake::reset();
    const fake::Reply read = nextReply(input, true);
    fake::script("readCard", read);
    std::vector<fake::Reply> items;
    for (int call = 0; call < 10; ++call) {
        items.push_back(nextReply(input, false));
        fake::script("GetCardInfo", items.back());
    }

    const QStringList before = fieldTexts();
    lines.clear();
    contextWrong = false;
    QMetaObject::invokeMethod(window, "on_pushButton_2_clicked", Qt::DirectConnection);

    if (contextWrong)
        fail("a message without the call log's context");
    for (const QString &line : qAsConst(lines)) {
        if (!hasShape(line))
            fail("a call-log line of the wrong shape:", line);
    }
    const int loadLines = !lines.isEmpty() && lines.first().startsWith("GetDllFuc") ? 1 : 0;
    if (read.result != 131001) {
        if (lines.size() != loadLines + 2 || fake::calls().size() != 1)
            fail("a failed read went on", lines.join('\n'));
        if (fieldTexts() != before)
            fail("a failed read changed the fields");
        return 0;
    }
    if (lines.size() != loadLines + 2 + 9 * 3 + 2 || fake::calls().size() != 11)
        fail("a read made the wrong calls", lines.join('\n'));

    // What each field must show: the value buffer as the library left it,
    // after clearing its first 200 bytes, up to the first NUL.
    std::string buffer(fake::ValueSize, '\0');
    for (int index = 0; index < 9; ++index) {
        std::memset(&buffer[0], 0, 200);
        if (items[index].writesValue)
            std::memcpy(&buffer[0], items[index].value.data(), items[index].value.size());
        const QByteArray item(buffer.c_str(), int(qstrnlen(buffer.c_str(), fake::ValueSize)));
        auto *field = window->findChild<QLineEdit *>(FieldNames[index]);
        const QString expected = QString::fromLocal8Bit(item).left(field->maxLength());
        if (field->text() != expected)
            fail("a field does not show its item", FieldNames[index] + ": " + field->text());
    }
    auto *photo = window->findChild<QLabel *>("label_10");
    const QPixmap picture = photo->pixmap(Qt::ReturnByValue);
    if (photo->size() != picture.size().expandedTo(photo->minimumSize()))
        fail("the photo label has the wrong size");
    return 0;
}
