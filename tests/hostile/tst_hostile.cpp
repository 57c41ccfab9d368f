/*
 * Runs rows of scripted library replies through a real MainWindow, one button click per row. A row
 * names the button, the replies to queue, and what must follow: a log line, the text of the first
 * field and the size of the picture. The replies have to be queued before the click, since the
 * window calls the fake library while it handles the click. Qt Test calls init and cleanup around
 * each row, so a window damaged by one row cannot affect the next. After the checks a second click
 * shows that the window still reaches the library.
 */
#include "fakereader.h"
#include "fakereply.h"
#include "imagefile.h"
#include "mainwindow.h"
#include "messagecapture.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

// The window against reader libraries that break their contract: texts without
// a NUL, extreme results, photos that are no image or a huge one. Each gives
// the outcome the window always gives, and the window goes on working.
namespace {

using Script = std::vector<std::pair<std::string, fake::Reply>>;

// A successful read of a plain card whose photo item is the given bytes.
Script readWithPhoto(const QByteArray &photo, int infoResult = 0,
                     const QByteArray &message = QByteArray("ok\0", 3))
{
    // Replies are taken in call order: one for readCard, nine for the text items at positions 1 to
    // 9, and the photo at position 10. readCard keeps its success value 131001 whatever infoResult
    // is, as the window would otherwise stop before the first item.
    Script script{{"readCard", writing(131001, {}, message)}};
    for (int index = 0; index < 9; ++index)
        script.push_back({"GetCardInfo", writing(infoResult, QByteArray("item\0", 5), message)});
    script.push_back({"GetCardInfo", writing(infoResult, photo, message)});
    return script;
}

// The fixed seed gives the same bytes on every run, so a failing row can be repeated. The upper
// bound of bounded() is exclusive: 256 yields 0 to 255.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(20261218);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

// Lets a Script travel through the QVariant-based addColumn and QFETCH. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Script)

class tst_Hostile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void brokenContract_data();
    void brokenContract();

private:
    std::unique_ptr<MainWindow> window;
};

// The reset comes before the window is built, so replies and calls of an earlier row are gone. The
// expected warning must be announced before show(), which triggers it; Qt Test fails the row if an
// announced message never comes.
void tst_Hostile::init()
{
    fake::reset();
    window = std::make_unique<MainWindow>();
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// Runs after a failed row too, so the window is destroyed in either case.
void tst_Hostile::cleanup()
{
    window.reset();
}

// An invalid QSize in the photo column means that no picture may be shown; an empty name means
// that the first field stays empty.
void tst_Hostile::brokenContract_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QString>("logged");

    // 200 bytes fill the message buffer to its last byte, leaving no room for a NUL. The log must
    // show exactly these 200 characters and nothing from beyond the buffer.
    const QByteArray noNulMessage(200, 'm');
    const QString loggedMessage = "\"" + QString(200, 'm') + "\"";
    QTest::newRow("OpenDevice message without NUL")
        << "pushButton" << Script{{"OpenDevice", writing(0, {}, noNulMessage)}} << QString()
        << QSize() << "OpenDevice ,port= -1 ,message= " + loggedMessage + " ,res= 0";
    QTest::newRow("CloseDevice message without NUL")
        << "pushButton_3" << Script{{"CloseDevice", writing(0, {}, noNulMessage)}} << QString()
        << QSize() << "CloseDevice ,message= " + loggedMessage + " ,res= 0";
    QTest::newRow("failed readCard, message without NUL")
        << "pushButton_2" << Script{{"readCard", writing(-1, {}, noNulMessage)}} << QString()
        << QSize() << "readCard ,message= " + loggedMessage + " ,res= -1";
    QTest::newRow("every read-card call leaves a message without NUL")
        << "pushButton_2" << readWithPhoto(QByteArray(), 0, noNulMessage) << "item" << QSize()
        << "GetCardInfo index= 11 ,message= " + loggedMessage + " ,res= 0";

    Script longName = readWithPhoto(QByteArray());
    // Entry 1 is the first GetCardInfo reply, the name. Its 65,536 bytes fill the value buffer:
    // the log shows them all, while the field stops at QLineEdit's own maximum length.
    longName[1].second = writing(0, QByteArray(65536, 'n'), QByteArray("ok\0", 3));
    QTest::newRow("name of 65,536 bytes without NUL")
        << "pushButton_2" << longName << QString(QLineEdit().maxLength(), 'n') << QSize()
        << "GetCardInfo index= 0 ,value= \"" + QString(65536, 'n') + "\" ,message= \"ok\" ,res= 0";
    // 'Q' is a valid Base64 character, so this does decode: each "QQQQ" gives the bytes 0x41 0x04
    // 0x10, which begin no image.
    QTest::newRow("photo of 65,536 bytes without NUL")
        << "pushButton_2" << readWithPhoto(QByteArray(65536, 'Q')) << "item" << QSize()
        << "GetCardInfo index= 11 ,message= \"ok\" ,res= 0";

    // The result of GetCardInfo decides nothing: with any of these values in all ten replies, the
    // texts and the 30x40 photo are still shown.
    for (int result : {INT_MIN, INT_MAX, 131001, -6}) {
        QTest::addRow("GetCardInfo returns %d", result)
            << "pushButton_2"
            << readWithPhoto(
                   imageFile(QImage(30, 40, QImage::Format_RGB32), "PNG").toBase64() + '\0', result)
            << "item" << QSize(30, 40)
            << QString("GetCardInfo index= 8 ,value= \"item\" ,message= \"ok\" ,res= %1")
                   .arg(result);
    }

    QImage card(102, 126, QImage::Format_RGB32);
    card.fill(Qt::gray);
    const QByteArray bmp = imageFile(card, "BMP");
    const QByteArray png = imageFile(card, "PNG");
    QTest::newRow("photo that is no Base64")
        << "pushButton_2" << readWithPhoto(QByteArray("*** not base64 ***\0", 19)) << "item"
        << QSize() << "GetCardInfo index= 11 ,res=beg";
    // 30,000 bytes become 40,000 Base64 characters, which with the NUL fit the 65,536-byte buffer.
    QTest::newRow("photo of random bytes")
        << "pushButton_2" << readWithPhoto(randomBytes(30000).toBase64() + '\0') << "item"
        << QSize() << "GetCardInfo index= 11 ,res=beg";
    // Qt's BMP reader keeps the rows a truncated file has.
    QTest::newRow("photo of a truncated BMP")
        << "pushButton_2" << readWithPhoto(bmp.left(bmp.size() / 2).toBase64() + '\0') << "item"
        << QSize(102, 126) << "GetCardInfo index= 11 ,res=beg";
    QTest::newRow("photo of a truncated PNG")
        << "pushButton_2" << readWithPhoto(png.left(png.size() / 2).toBase64() + '\0') << "item"
        << QSize() << "GetCardInfo index= 11 ,res=beg";

    // One bit per pixel in a single colour: 2,000,000 bytes of pixels that compress to a small
    // file.
    QImage huge(4000, 4000, QImage::Format_Mono);
    huge.fill(1);
    const QByteArray hugePng = imageFile(huge, "PNG").toBase64();
    // Less than 65,536 leaves room for the NUL added below. A larger file would test a cut text
    // instead of a huge picture.
    QVERIFY(hugePng.size() < 65536);
    QTest::newRow("photo of 4000x4000 pixels")
        << "pushButton_2" << readWithPhoto(hugePng + '\0') << "item" << QSize(4000, 4000)
        << "GetCardInfo index= 11 ,res=beg";
}

void tst_Hostile::brokenContract()
{
    QFETCH(QString, button);
    QFETCH(Script, script);
    QFETCH(QString, name);
    QFETCH(QSize, photo);
    QFETCH(QString, logged);

    for (const auto &[entry, r] : script)
        fake::script(entry, r);
    auto *lineEdit = window->findChild<QLineEdit *>("lineEdit");
    auto *label = window->findChild<QLabel *>("label_10");

    // A picture larger than the window makes Qt ask the platform to grow the
    // window, which the offscreen one cannot.
    if (photo.width() > window->width())
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    // Capturing starts after the window is up, so the texts come from this click alone.
    MessageCapture capture;
    QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
    // The logged line must equal a whole message, not part of one. The failure text is cut to
    // 2,000 characters because a logged value can have 65,536.
    QVERIFY2(capture.texts().contains(logged), qPrintable(capture.texts().join('\n').left(2000)));
    QCOMPARE(lineEdit->text(), name);
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    // A label without a picture returns a null pixmap of size 0x0, whereas a default QSize is
    // -1x-1, hence the substitution.
    QCOMPARE(shown.size(), photo.isValid() ? photo : QSize(0, 0));
    // The label follows the picture but not below its minimum: with a minimum width of 160, a
    // 30x40 photo gives a 160x40 label.
    if (photo.isValid())
        QCOMPARE(label->size(), photo.expandedTo(label->minimumSize()));

    // The window goes on: it paints, and the next click reaches the library.
    QTest::qWait(10);
    QVERIFY(!window->grab().isNull());
    // Clears the calls recorded so far, so that the count of 1 is the CloseDevice call of the next
    // click.
    fake::reset();
    QTest::mouseClick(window->findChild<QPushButton *>("pushButton_3"), Qt::LeftButton);
    QCOMPARE(int(fake::calls().size()), 1);
}

QTEST_MAIN(tst_Hostile)
#include "tst_hostile.moc"
