/*
 * Clicks the read button of a real MainWindow against a fake reader library and checks what the
 * library was asked, what was logged and what is on screen. A test queues replies, clicks, and
 * then compares; replies are used up in call order, so they must be queued in the order in which
 * the window asks. The fake also records the buffer addresses and contents each call was given,
 * which is how the tests see inside a run. Recorded calls pile up until fake::reset(), so a test
 * with two reads either resets between them or counts from an offset. Qt Test builds a new window
 * for each test or data row through init and cleanup.
 */
#include "fakereader.h"
#include "fakereply.h"
#include "fieldnames.h"
#include "imagefile.h"
#include "mainwindow.h"
#include "messagecapture.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

// In item order: position N is the text for GetCardInfo index N and for the field FieldNames[N].
const QStringList CardA = {
    "张三",       "男",       "汉",      "19800101", "某省某市某路1号", "990101198001010012",
    "某市公安局", "20100101", "20300101"};
// Differs from CardA in all nine items, so a field left over from the earlier card shows up in a
// comparison.
const QStringList CardB = {
    "李四",         "女",       "回",      "19920202", "另一省另一市2号", "990101199202020029",
    "另一市公安局", "20200202", "20400202"};

// A whole image file of the given size and format, with a pattern that tells
// its pixels apart from any widget's.
QByteArray patternFile(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // Red follows the column and green the row: the pixel at x=40, y=60 gets 280 % 256 = 24
        // and 300 % 256 = 44. As 7 and 5 share no factor with 256, values repeat only after 256
        // columns or rows, and a shifted or mirrored picture does not compare equal.
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, 200));
    }
    return imageFile(image, format);
}

// The NUL is appended as a counted byte, so the fake reader writes it with the text. UTF-8 is
// right here because the tests run where the local 8-bit encoding is UTF-8.
QByteArray terminated(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

// Scripts one successful read of the given texts and photo file.
void scriptRead(const QStringList &texts, const QByteArray &photo)
{
    fake::script("readCard", writing(131001, {}, terminated("读卡成功")));
    // texts must hold exactly nine entries: the tenth GetCardInfo reply answers index 11, and with
    // fewer texts the photo would land in a text field. No message is given, so the buffer keeps
    // the one from readCard.
    for (const QString &text : texts)
        fake::script("GetCardInfo", writing(0, terminated(text)));
    fake::script("GetCardInfo", writing(0, photo.toBase64() + '\0'));
}

} // namespace

class tst_ReadCard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wholeRead();
    void failedRead_data();
    void failedRead();
    void buffersWithinARun();
    void buffersStartZeroedEachRun();
    void fieldTable_data();
    void fieldTable();
    void itemText_data();
    void itemText();
    void longItemShowsItsStart_data();
    void longItemShowsItsStart();
    void photo_data();
    void photo();
    void noItemCanBeHad();
    void lastCardStays();

private:
    // index runs from 0 to 8. The widget is looked up by object name on each call, so nothing is
    // kept from a window that cleanup has destroyed.
    QLineEdit *field(int index) const { return window->findChild<QLineEdit *>(FieldNames[index]); }
    QLabel *photoLabel() const { return window->findChild<QLabel *>("label_10"); }
    // Returns the fields in item order, which lets a test compare the result directly with CardA
    // or CardB.
    QStringList texts() const
    {
        QStringList list;
        for (int index = 0; index < 9; ++index)
            list << field(index)->text();
        return list;
    }
    // The click is delivered synchronously: when this returns, the whole read has run and its
    // results can be checked without waiting.
    void clickRead() const
    {
        QTest::mouseClick(window->findChild<QPushButton *>("pushButton_2"), Qt::LeftButton);
    }
    // Lists all calls since the last fake::reset(), in order. GetCardInfo carries its index, as in
    // "GetCardInfo 11"; the other entries take none worth comparing.
    QStringList calledEntries() const
    {
        QStringList list;
        for (const fake::Call &call : fake::calls())
            list << QString::fromStdString(call.entry) +
                        (call.entry == "GetCardInfo" ? QString(" %1").arg(call.index) : "");
        return list;
    }

    std::unique_ptr<MainWindow> window;
};

// Messages are captured while the window is built because Qt only warns when a slot named for
// automatic connection finds no matching signal; such a button would do nothing when clicked. The
// platform warning is announced before show(), which causes it.
void tst_ReadCard::init()
{
    fake::reset();
    MessageCapture capture;
    window = std::make_unique<MainWindow>();
    QVERIFY(!capture.contains("QMetaObject::connectSlotsByName"));
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// Destroys the window after every test, passed or failed, before init resets the fake for the next
// one.
void tst_ReadCard::cleanup()
{
    window.reset();
}

// A click on "读证" reads the card, fetches items 0 to 8 and then 11 through one
// message buffer, and logs every call exactly.
void tst_ReadCard::wholeRead()
{
    const QByteArray bmp = patternFile(QSize(102, 126), "BMP");
    fake::script("readCard", writing(131001, {}, terminated("读卡成功")));
    for (int index = 0; index < 9; ++index)
        fake::script("GetCardInfo", writing(0, terminated(CardA[index]), terminated("ok")));
    fake::script("GetCardInfo", writing(0, bmp.toBase64() + '\0', terminated("照片")));

    MessageCapture capture;
    clickRead();

    // Comparing the whole list also proves that indexes 9 and 10 are never asked for and that
    // nothing is fetched twice.
    QCOMPARE(calledEntries(),
             QStringList({"readCard", "GetCardInfo 0", "GetCardInfo 1", "GetCardInfo 2",
                          "GetCardInfo 3", "GetCardInfo 4", "GetCardInfo 5", "GetCardInfo 6",
                          "GetCardInfo 7", "GetCardInfo 8", "GetCardInfo 11"}));
    QStringList lines = {"GetDllFuc GetDllFuc,lib.load true,filename= \"" +
                             QCoreApplication::applicationDirPath() + "/libTIRV_IDCard.so\"",
                         "readCard ,res=beg", "readCard ,message= \"读卡成功\" ,res= 131001"};
    // The hexvalue line shows the first 50 bytes of the value buffer, always as 100 digits. "张三"
    // is 6 bytes in UTF-8, so its line has 12 digits of text and 88 zeros. The zeros hold because
    // the buffer is cleared before each text item.
    for (int index = 0; index < 9; ++index) {
        const QByteArray bytes = CardA[index].toUtf8();
        const QByteArray hex = (bytes + QByteArray(50 - bytes.size(), '\0')).toHex();
        lines << QString("GetCardInfo index= %1 ,res=beg").arg(index)
              << QString("GetCardInfo index= %1 ,hexvalue= \"%2\"").arg(index).arg(QString(hex))
              << QString("GetCardInfo index= %1 ,value= \"%2\" ,message= \"ok\" ,res= 0")
                     .arg(index)
                     .arg(CardA[index]);
    }
    // The photo is logged without hexvalue and value lines; only its message and result appear.
    lines << "GetCardInfo index= 11 ,res=beg"
          << "GetCardInfo index= 11 ,message= \"照片\" ,res= 0";
    // Only the first run in this process loads the library.
    if (!capture.texts().value(0).startsWith("GetDllFuc"))
        lines.removeFirst();
    // Equality of the lists checks order and completeness, so an additional log line anywhere in
    // the read fails the test.
    QCOMPARE(capture.texts(), lines);

    QCOMPARE(texts(), CardA);
    // A pixmap may hold its pixels in another format than the file, so both sides are brought to
    // RGB32 before they are compared.
    const QImage shown = photoLabel()->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), QImage::fromData(bmp));
    // The height is the picture's 126; the width stays at the label's minimum of 160, as the
    // picture has only 102.
    QCOMPARE(photoLabel()->size(), QSize(160, 126));
    QCOMPARE(window->statusBar()->currentMessage(), QString());
}

// 131000 and 131002 sit on either side of the success value and rule out a range check. 0 is here
// because it is an ordinary result for GetCardInfo but a failure for readCard.
void tst_ReadCard::failedRead_data()
{
    QTest::addColumn<int>("result");

    QTest::newRow("0") << 0;
    QTest::newRow("-6, unavailable") << -6;
    QTest::newRow("-3") << -3;
    QTest::newRow("131000") << 131000;
    QTest::newRow("131002") << 131002;
    QTest::newRow("INT_MIN") << INT_MIN;
    QTest::newRow("INT_MAX") << INT_MAX;
}

// Any readCard result but 131001 ends the command after that call, and the
// window keeps what it showed.
void tst_ReadCard::failedRead()
{
    QFETCH(int, result);

    // A successful read first puts known texts and a 170x90 picture on screen, so that "unchanged"
    // can be told from "empty".
    scriptRead(CardA, patternFile(QSize(170, 90), "PNG"));
    clickRead();
    // Forgets the first read's calls; the list below then holds the failed read alone.
    fake::reset();
    const QImage before = photoLabel()->pixmap(Qt::ReturnByValue).toImage();
    const QSize sizeBefore = photoLabel()->size();

    fake::script("readCard", writing(result, {}, terminated("失败")));
    clickRead();

    QCOMPARE(calledEntries(), QStringList{"readCard"});
    QCOMPARE(texts(), CardA);
    QCOMPARE(photoLabel()->pixmap(Qt::ReturnByValue).toImage(), before);
    QCOMPARE(photoLabel()->size(), sizeBefore);
    QCOMPARE(window->statusBar()->currentMessage(), QString());
}

// The message buffer carries each call's text into the next; the value buffer
// is cleared in its first 200 bytes before each text item, and not before the
// photo.
void tst_ReadCard::buffersWithinARun()
{
    // "住址" takes 6 bytes, so the address has 250 in all, 50 more than the 200 that are cleared
    // before the next item.
    const QByteArray address = QByteArray("住址").append(QByteArray(250 - 6, 'a'));
    fake::script("readCard", writing(131001, {}, terminated("读卡成功")));
    for (int index = 0; index < 9; ++index) {
        // Index 4 writes the long address and index 5 writes nothing, so whatever index 5 finds in
        // the buffer was left by index 4 or cleared by the window.
        const QByteArray value = index == 4   ? address + '\0'
                                 : index == 5 ? QByteArray()
                                              : terminated(CardA[index]);
        fake::script("GetCardInfo",
                     writing(0, value, QString("msg %1").arg(index).toUtf8() + '\0'));
    }
    clickRead();

    const std::vector<fake::Call> &calls = fake::calls();
    QCOMPARE(int(calls.size()), 11);
    for (const fake::Call &call : calls) {
        // These compare addresses, not contents: one message buffer serves all 11 calls, and one
        // value buffer the ten GetCardInfo calls.
        QCOMPARE(call.message, calls.front().message);
        if (call.entry == "GetCardInfo")
            QCOMPARE(call.value, calls[1].value);
    }

    // rfind with position 0 tests for a prefix. Call 0 is readCard, so call 1 is index 0 and finds
    // readCard's message.
    QVERIFY(calls[1].messageAtEntry.rfind("读卡成功", 0) == 0);
    for (int index = 1; index < 9; ++index) {
        const std::string previous = "msg " + std::to_string(index - 1);
        // The length includes the terminating NUL: for index 1 the six bytes "msg 0\0" must match,
        // so a longer leftover text would not pass.
        QVERIFY(calls[1 + index].messageAtEntry.compare(0, previous.size() + 1, previous.c_str(),
                                                        previous.size() + 1) == 0);
    }

    // Call 6 is index 5, one ahead because readCard is call 0.
    const std::string &atIndex5 = calls[6].valueAtEntry;
    QCOMPARE(atIndex5.substr(0, 200), std::string(200, '\0'));
    // Bytes 200 to 250 still hold the last 50 bytes of the address and its NUL, 51 in all.
    QCOMPARE(QByteArray::fromStdString(atIndex5.substr(200, 51)), address.mid(200) + '\0');
    QCOMPARE(field(4)->text(), QString::fromUtf8(address));
    // Nothing was written for index 5, and the cleared first byte ends the text at once. Without
    // the clearing, this field would repeat the address.
    QCOMPARE(field(5)->text(), QString());

    // Index 11 finds what index 8 left, and nothing written there gives no photo.
    const std::string &atPhoto = calls[10].valueAtEntry;
    // Call 10 is index 11. Reading up to the first NUL gives the validity end of index 8, which
    // shows that the buffer was not cleared in between.
    QCOMPARE(QByteArray(atPhoto.c_str()), CardA[8].toUtf8());
    QVERIFY(photoLabel()->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(photoLabel()->size(), QSize(160, 0));
}

// Each run starts from zeroed buffers, whatever the run before left in them.
void tst_ReadCard::buffersStartZeroedEachRun()
{
    // Fills both buffers to the end: 199 bytes and a NUL make 200, 65,535 and a NUL make 65,536.
    // Any byte not zeroed by the next run would be seen.
    fake::script("readCard", writing(131001, {}, QByteArray(199, 'm') + '\0'));
    for (int index = 0; index < 10; ++index)
        fake::script("GetCardInfo", writing(0, QByteArray(65535, 'v') + '\0', terminated("left")));
    clickRead();

    // The fake is not reset, so the second run's readCard is call number first, and its index 0 is
    // first + 1.
    const size_t first = fake::calls().size();
    // An empty message writes nothing, so the call after readCard must find the message buffer
    // still all zero.
    fake::script("readCard", writing(131001, {}));
    clickRead();

    const std::vector<fake::Call> &calls = fake::calls();
    QCOMPARE(calls.size(), first + 11);
    QCOMPARE(calls[first].messageAtEntry, std::string(200, '\0'));
    QCOMPARE(calls[first + 1].messageAtEntry, std::string(200, '\0'));
    // The full 65,536 bytes are checked here, more than the 200 that are cleared between items
    // within a run.
    QCOMPARE(calls[first + 1].valueAtEntry, std::string(65536, '\0'));
}

void tst_ReadCard::fieldTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("fieldName");

    // These names only label the rows, so that a failure tells which item went to the wrong field.
    const char *items[] = {"name",        "sex",       "ethnic group",      "birth date",
                           "address",     "ID number", "issuing authority", "validity start",
                           "validity end"};
    for (int index = 0; index < 9; ++index)
        QTest::addRow("%d, %s, in %s", index, items[index], qPrintable(FieldNames[index]))
            << index << FieldNames[index];
}

void tst_ReadCard::fieldTable()
{
    QFETCH(int, index);
    QFETCH(QString, fieldName);

    // Each item gets a text of its own, "item 0" to "item 8", so two swapped fields cannot pass.
    QStringList texts;
    for (int i = 0; i < 9; ++i)
        texts << QString("item %1").arg(i);
    scriptRead(texts, patternFile(QSize(10, 10), "PNG"));
    clickRead();
    QCOMPARE(window->findChild<QLineEdit *>(fieldName)->text(), QString("item %1").arg(index));
}

void tst_ReadCard::itemText_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");

    // The lengths are given explicitly, as a QByteArray built from a plain literal would stop at
    // the first NUL.
    QTest::newRow("a NUL inside ends the text") << QByteArray("ab\0cd\0", 6) << "ab";
    QTest::newRow("nothing but NUL empties the field") << QByteArray("\0", 1) << "";
    QTest::newRow("local 8-bit, here UTF-8") << terminated("维吾尔族") << "维吾尔族";
    // Longer than the 200 bytes cleared before an item, so the text must not be limited to that
    // length.
    QTest::newRow("250 bytes") << QByteArray(250, 'x') + '\0' << QString(250, 'x');
    QTest::newRow("65,535 bytes, up to the field's own limit")
        << QByteArray(65535, 'y') + '\0' << QString(QLineEdit().maxLength(), 'y');
    // A library that breaks its contract: the text is cut at the buffer's end.
    QTest::newRow("all 65,536 bytes, no NUL")
        << QByteArray(65536, 'z') << QString(QLineEdit().maxLength(), 'z');
}

void tst_ReadCard::itemText()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, text);

    // Old text in the field proves that the read replaces it, which matters most for the row that
    // expects an empty field.
    field(0)->setText("earlier");
    fake::script("readCard", writing(131001, {}));
    fake::script("GetCardInfo", writing(0, value));
    clickRead();
    QCOMPARE(field(0)->text(), text);
}

void tst_ReadCard::longItemShowsItsStart_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("start");

    const char *const starts[9] = {"欧阳示例",     "女",           "汉",
                                   "19900307",     "示例省演示市", "990101199003071245",
                                   "演示市公安局", "20200815",     "20400815"};
    for (int index = 0; index < 9; ++index)
        QTest::addRow("%s", qPrintable(FieldNames[index]))
            << index << QString::fromUtf8(starts[index]);
}

// An item longer than its field shows its beginning (an address begins with
// its province and city), drawn exactly as the same field would draw just that
// beginning, and not its end; in every field alike.
void tst_ReadCard::longItemShowsItsStart()
{
    QFETCH(int, index);
    QFETCH(QString, start);

    const QString item = start + "样本区测试路八十八号院十二号楼三单元五层五零二室附加说明文字";
    // Checks the premise: if the item fitted its field, nothing would be cut off and the test
    // would prove nothing.
    QVERIFY(field(index)->fontMetrics().horizontalAdvance(item) > field(index)->width());
    QStringList card = CardA;
    card[index] = item;
    scriptRead(card, patternFile(QSize(10, 10), "PNG"));
    clickRead();
    QCOMPARE(field(index)->text(), item);
    // A line edit scrolls to keep its cursor visible, and setting a text leaves the cursor at the
    // end. Only with the cursor moved back to 0 does the beginning show.
    QCOMPARE(field(index)->cursorPosition(), 0);

    const QImage shown = field(index)->grab().toImage();
    field(index)->setText(start);
    const QImage beginning = field(index)->grab().toImage();
    // Only the strip as wide as the start text is compared; to the right of it the long item goes
    // on where the short one has ended.
    const int startWidth = field(index)->fontMetrics().horizontalAdvance(start);
    const QRect startArea(0, 0, startWidth, shown.height());
    QCOMPARE(shown.copy(startArea), beginning.copy(startArea));
}

// An invalid pictureSize means that no picture may be shown. labelSize is the picture's size
// raised to the minimum width of 160, so without a picture it is 160x0.
void tst_ReadCard::photo_data()
{
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QSize>("labelSize");

    QTest::newRow("102x126 BMP, the label's minimum width kept")
        << patternFile(QSize(102, 126), "BMP").toBase64() << QSize(102, 126) << QSize(160, 126);
    QTest::newRow("300x200 PNG") << patternFile(QSize(300, 200), "PNG").toBase64()
                                 << QSize(300, 200) << QSize(300, 200);
    QTest::newRow("1x1 PNG") << patternFile(QSize(1, 1), "PNG").toBase64() << QSize(1, 1)
                             << QSize(160, 1);
    // JPEG loses detail, which does no harm here because the test compares sizes and not pixels.
    QTest::newRow("JPEG") << patternFile(QSize(180, 220), "JPEG").toBase64() << QSize(180, 220)
                          << QSize(180, 220);
    QTest::newRow("empty") << QByteArray() << QSize() << QSize(160, 0);
    QTest::newRow("not Base64") << QByteArray("!!!!") << QSize() << QSize(160, 0);
    QTest::newRow("Base64 of bytes that are no image")
        << QByteArray("c29tZSByYW5kb20gYnl0ZXMgaGVyZQ==") << QSize() << QSize(160, 0);
    // 80 bytes hold the PNG signature and its 25-byte header chunk but not the pixels, so the size
    // can be read and the picture cannot.
    QTest::newRow("truncated PNG")
        << patternFile(QSize(300, 200), "PNG").left(80).toBase64() << QSize() << QSize(160, 0);
}

// The photo is shown unscaled, and label_10 resized to it within its minimum
// size; an empty or unreadable photo leaves no picture, the old one gone.
void tst_ReadCard::photo()
{
    QFETCH(QByteArray, photo);
    QFETCH(QSize, pictureSize);
    QFETCH(QSize, labelSize);

    // A 240x240 picture is shown first; its size is used by no row, so a picture or label size
    // left over from it is noticed.
    scriptRead(CardA, patternFile(QSize(240, 240), "PNG"));
    clickRead();
    QCOMPARE(photoLabel()->size(), QSize(240, 240));

    fake::script("readCard", writing(131001, {}));
    for (int index = 0; index < 9; ++index)
        fake::script("GetCardInfo", writing(0, terminated(CardB[index])));
    fake::script("GetCardInfo", writing(0, photo + '\0'));
    clickRead();

    const QPixmap shown = photoLabel()->pixmap(Qt::ReturnByValue);
    QCOMPARE(shown.isNull(), !pictureSize.isValid());
    // The guard is needed because a null pixmap has size 0x0, while an invalid QSize is -1x-1.
    if (pictureSize.isValid())
        QCOMPARE(shown.size(), pictureSize);
    QVERIFY(!photoLabel()->hasScaledContents());
    QCOMPARE(photoLabel()->size(), labelSize);
}

// readCard succeeds but GetCardInfo gives -6 and writes nothing: every field is
// emptied and the photo is gone.
void tst_ReadCard::noItemCanBeHad()
{
    scriptRead(CardA, patternFile(QSize(200, 100), "PNG"));
    clickRead();

    fake::script("readCard", writing(131001, {}));
    // Ten replies cover the nine texts and the photo. As nothing is written, each text item finds
    // a cleared buffer and empties its field; CardA must not survive under a card that could not
    // be read.
    for (int index = 0; index < 10; ++index)
        fake::script("GetCardInfo", writing(-6, {}));
    clickRead();

    for (int index = 0; index < 9; ++index)
        QCOMPARE(field(index)->text(), QString());
    QVERIFY(photoLabel()->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(photoLabel()->size(), QSize(160, 0));
}

// A second read replaces the whole card; a failed read, closing the reader and
// typing keep what is on screen until the next successful read.
void tst_ReadCard::lastCardStays()
{
    scriptRead(CardA, patternFile(QSize(170, 100), "PNG"));
    clickRead();
    scriptRead(CardB, patternFile(QSize(150, 90), "BMP"));
    clickRead();
    QCOMPARE(texts(), CardB);
    QCOMPARE(photoLabel()->pixmap(Qt::ReturnByValue).size(), QSize(150, 90));

    field(2)->setFocus();
    // Selecting everything makes the typed keys replace the item instead of being added to it, so
    // the field holds exactly "typed".
    field(2)->selectAll();
    QTest::keyClicks(field(2), "typed");
    fake::script("readCard", writing(-4, {}));
    clickRead();
    QTest::mouseClick(window->findChild<QPushButton *>("pushButton_3"), Qt::LeftButton);
    // Only field 2 may differ from CardB: neither the failed read nor the closing click may
    // restore or clear anything.
    QStringList expected = CardB;
    expected[2] = "typed";
    QCOMPARE(texts(), expected);
    QCOMPARE(photoLabel()->pixmap(Qt::ReturnByValue).size(), QSize(150, 90));

    // The successful read overwrites the typed text as well, since all nine fields are set again.
    scriptRead(CardA, patternFile(QSize(170, 100), "PNG"));
    clickRead();
    QCOMPARE(texts(), CardA);
}

QTEST_MAIN(tst_ReadCard)
#include "tst_readcard.moc"
