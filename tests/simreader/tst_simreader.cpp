/*
 * Tests a card reader library through its C entry points, loaded at run time with dlopen instead
 * of linked. Steps written as text, such as "OpenDevice -1", go through one helper that finds the
 * entry point, passes it guarded buffers and hands back copies of what it wrote. The environment
 * variable named by SIM_CARD_ENV chooses the card: unset for the built-in sample, "none" for an
 * empty reader, or the path of a card file. The usual order is to set the variable, open the
 * device, read the card and then ask for items by index.
 */
#include "guardedbuffer.h"
#include "locales.h"
#include "samplecard.h"
#include "simreader.h"

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtEndian>
#include <QtTest>

#include <clocale>
#include <cstring>
#include <dlfcn.h>
#include <langinfo.h>
#include <memory>

namespace {

// The 17 leading digits are weighted and summed, and the sum modulo 11 picks the expected last
// character. For 990101198511200010 the sum is 265, 265 % 11 is 1, and position 1 of the table is
// '0', which matches. A remainder of 2 asks for a capital X; a small x does not match.
bool idCheckDigitIsRight(const QString &id)
{
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    // Must come before the indexing below, which reaches id[17].
    if (id.size() != 18)
        return false;
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += id[i].digitValue() * weights[i];
    return id[17] == QLatin1Char("10X98765432"[sum % 11]);
}

// The simulated reader, loaded afresh for each test so that each starts with a
// closed reader and no card read.
class Reader
{
public:
    struct Answer
    {
        int result;
        QByteArray message; // up to the NUL
        QByteArray value;   // up to the NUL, GetCardInfo only
    };

    // The buffers start full of bytes that are no text and are never cleared
    // between calls, so each text must end in a NUL of its own.
    Reader() : handle(dlopen(SIMREADER_PATH, RTLD_NOW | RTLD_LOCAL)), message(200), value(65536)
    {
        std::memset(message.data(), 'm', message.size());
        std::memset(value.data(), 'x', value.size());
    }
    ~Reader()
    {
        // The handle is null when dlopen failed, and then there is nothing to close.
        if (handle)
            dlclose(handle);
    }
    // To be checked before call(): with glibc a null handle means RTLD_DEFAULT, so dlsym would
    // search the test program itself rather than report the failed load.
    bool isLoaded() const { return handle; }

    // Runs "OpenDevice PORT", "CloseDevice", "getDeviceStatus", "readCard" or
    // "GetCardInfo INDEX" with buffers of exactly the contract's sizes that end
    // at an inaccessible page, so any write past them faults.
    Answer call(const QString &step)
    {
        const QStringList words = step.split(' ');
        const QByteArray name = words[0].toLatin1();
        // A step without an argument has no second word; value(1) then gives an empty string and
        // arg becomes 0, which those calls do not use.
        const int arg = words.value(1).toInt();
        // The name is looked up exactly as the step spells it, so the capitals in a step matter. A
        // wrong name ends the whole run, since this helper returns an Answer and cannot use
        // QVERIFY.
        void *entry = dlsym(handle, name.constData());
        if (!entry)
            qFatal("no entry point %s", name.constData());

        int result;
        // The casts must match the library's real signatures, as nothing checks them. GetCardInfo
        // takes the value buffer before the message buffer; CloseDevice, getDeviceStatus and
        // readCard take the message alone.
        if (name == "OpenDevice")
            result = reinterpret_cast<int (*)(int, char *)>(entry)(arg, message.data());
        else if (name == "GetCardInfo")
            result = reinterpret_cast<int (*)(int, char *, char *)>(entry)(arg, value.data(),
                                                                           message.data());
        else
            result = reinterpret_cast<int (*)(char *)>(entry)(message.data());

        // The search is bounded by the buffer's 200 bytes, so a missing NUL is reported here
        // instead of faulting on the guard page in the copy below.
        const void *end = std::memchr(message.data(), 0, 200);
        if (!end)
            qFatal("%s left no NUL in the message buffer", name.constData());
        // The text is copied out, so an earlier Answer stays as it was when later calls overwrite
        // the shared buffers.
        Answer answer{result, QByteArray(message.data()), QByteArray()};
        if (name == "GetCardInfo") {
            // Checked whatever the result code, so a failing GetCardInfo must end its value with a
            // NUL too.
            if (!std::memchr(value.data(), 0, value.size()))
                qFatal("GetCardInfo left no NUL in the value buffer");
            answer.value = QByteArray(value.data());
        }
        return answer;
    }

private:
    void *handle;
    // With pages of 4096 bytes, the 200 bytes start at offset 3896 of a two-page mapping, and byte
    // 200 is the first of the inaccessible page.
    GuardedBuffer message;
    // 65536 bytes, so the longest text that fits is 65535 bytes and a NUL.
    GuardedBuffer value;
};

} // namespace

// QtTest runs init() and cleanup() around each data row as well as each plain test, so rows do not
// share a reader. A slot ending in _data fills the table for the slot of the same name.
class tst_SimReader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void states_data();
    void states();
    void sampleCard();
    void cardFile_data();
    void cardFile();
    void exampleCardFile();
    void failedReadKeepsTheEarlierCard();
    void secondCardLeavesNothingOfTheFirst();
    void encodings_data();
    void encodings();

private:
    std::unique_ptr<Reader> reader;
};

// The variable is cleared before loading, so a value inherited from the shell cannot replace the
// sample card. If the load check fails, QtTest skips the test body.
void tst_SimReader::init()
{
    qunsetenv(SIM_CARD_ENV);
    reader = std::make_unique<Reader>();
    QVERIFY2(reader->isLoaded(), dlerror());
}

// Also runs after a failed test, so neither the loaded library nor a card setting reaches the next
// one.
void tst_SimReader::cleanup()
{
    reader.reset();
    qunsetenv(SIM_CARD_ENV);
}

// A step reads "CALL = CODE", and the steps of a row run in order on one reader. An empty card
// leaves the variable unset. The status codes seen here are 0 for a closed reader, 1 for an open
// one without a card and 2 with a card present.
void tst_SimReader::states_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("read before open") << "" << QStringList{"getDeviceStatus = 0", "readCard = -3"};
    QTest::newRow("open, card present, read")
        << "" << QStringList{"OpenDevice -1 = 0", "getDeviceStatus = 2", "readCard = 131001"};
    QTest::newRow("read after close") << ""
                                      << QStringList{"OpenDevice -1 = 0", "CloseDevice = 0",
                                                     "getDeviceStatus = 0", "readCard = -3"};
    QTest::newRow("opening twice") << "" << QStringList{"OpenDevice -1 = 0", "OpenDevice -1 = 0"};
    QTest::newRow("closing a closed reader") << "" << QStringList{"CloseDevice = -3"};
    // The failed open must leave the reader closed, which the two later steps show.
    QTest::newRow("a port other than automatic")
        << "" << QStringList{"OpenDevice 1001 = -2", "getDeviceStatus = 0", "readCard = -3"};
    QTest::newRow("no card on the reader")
        << "none"
        << QStringList{"OpenDevice -1 = 0", "getDeviceStatus = 1", "readCard = -4",
                       "GetCardInfo 0 = -8"};
    QTest::newRow("items before any read")
        << "" << QStringList{"GetCardInfo 0 = -8", "GetCardInfo 11 = -8"};
    // Items are 0 to 8 and 11. The indices between and beside them give -9 even with a card read,
    // unlike the -8 for a valid index before any read.
    QTest::newRow("indices that are no item")
        << "" << QStringList{"OpenDevice -1 = 0",  "readCard = 131001",   "GetCardInfo -1 = -9",
                             "GetCardInfo 9 = -9", "GetCardInfo 10 = -9", "GetCardInfo 12 = -9",
                             "GetCardInfo 8 = 0",  "GetCardInfo 11 = 0"};
    // GetCardInfo depends on a card having been read, not on the reader still being open.
    QTest::newRow("the card read stays after closing")
        << ""
        << QStringList{"OpenDevice -1 = 0", "readCard = 131001", "CloseDevice = 0",
                       "GetCardInfo 5 = 0"};
}

// Every call answers with its code and a short Chinese message, and a failed
// GetCardInfo leaves an empty value.
void tst_SimReader::states()
{
    QFETCH(QString, card);
    QFETCH(QStringList, steps);

    if (!card.isEmpty())
        qputenv(SIM_CARD_ENV, card.toUtf8());
    for (const QString &step : steps) {
        // The split is at " = " with its spaces: "OpenDevice -1 = 0" gives the call "OpenDevice
        // -1" and the code 0.
        const QString call = step.section(" = ", 0, 0);
        const int expected = step.section(" = ", 1).toInt();
        const Reader::Answer answer = reader->call(call);
        QVERIFY2(answer.result == expected,
                 qPrintable(QString("%1 gave %2").arg(call).arg(answer.result)));
        const QString message = QString::fromUtf8(answer.message);
        // Decoding replaces invalid bytes, so encoding again and comparing catches a message that
        // is not valid UTF-8. This needs the tests to run under a UTF-8 locale.
        QVERIFY2(!message.isEmpty() && message.toUtf8() == answer.message, qPrintable(call));
        QVERIFY2(message.contains(QRegularExpression("\\p{Han}")), qPrintable(message));
        // The buffer still holds its filling or an earlier item, so an empty result proves that
        // this call wrote a NUL at its start.
        if (call.startsWith("GetCardInfo") && expected != 0)
            QCOMPARE(answer.value, QByteArray());
    }
}

void tst_SimReader::sampleCard()
{
    QCOMPARE(reader->call("OpenDevice -1").result, 0);
    QCOMPARE(reader->call("readCard").result, SIM_READ_OK);
    QStringList items;
    for (int index = 0; index < 9; ++index)
        items << QString::fromUtf8(reader->call(QString("GetCardInfo %1").arg(index)).value);
    QCOMPARE(items, SampleCardItems);

    QVERIFY(idCheckDigitIsRight(items[5]));
    // Characters 7 to 14 of the ID number repeat the birth date: in 990101198511200010 they are
    // 19851120.
    QVERIFY(items[5].mid(6, 8) == items[3]);
    const QDate birth = QDate::fromString(items[3], "yyyyMMdd");
    const QDate start = QDate::fromString(items[7], "yyyyMMdd");
    const QDate end = QDate::fromString(items[8], "yyyyMMdd");
    QVERIFY(birth.isValid() && start.isValid() && end.isValid());
    QVERIFY(birth < start);
    QCOMPARE(end, start.addYears(20));

    const QByteArray base64 = reader->call("GetCardInfo 11").value;
    // fromBase64 skips characters outside the alphabet, so only encoding again shows that the text
    // had no line breaks or other strays.
    QCOMPARE(QByteArray::fromBase64(base64).toBase64(), base64);
    const QByteArray bmp = QByteArray::fromBase64(base64);
    QVERIFY(bmp.startsWith("BM"));
    // A BMP header keeps the file's size as a little-endian number at offset 2; it must match the
    // decoded length, so a cut photo fails.
    QCOMPARE(qFromLittleEndian<quint32>(bmp.constData() + 2), quint32(bmp.size()));
    // QBuffer takes a non-const pointer, but QImageReader opens the device for reading only, so
    // the bytes stay unchanged.
    QBuffer device(const_cast<QByteArray *>(&bmp));
    QImageReader imageReader(&device);
    QCOMPARE(imageReader.format(), QByteArray("bmp"));
    const QImage photo = imageReader.read();
    QCOMPARE(photo.size(), QSize(102, 126));
    // A drawn photo: more than a plain ground.
    QVERIFY(photo.pixel(51, 50) != photo.pixel(20, 30));
}

void tst_SimReader::cardFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");

    QImage image(40, 50, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");

    const QByteArray good = "# a test card\n"
                            "name = 王测试\n"
                            "sex=男\n"
                            "nation=回\n"
                            "birth=19851120\n"
                            "\n"
                            "address=测试省某市某路1号\r\n"
                            "id=990101198511200015\n"
                            "authority=某市公安局\n"
                            "valid_from=20150101\n"
                            "valid_to=20350101\n"
                            "photo=photo.img\n";
    // Edits a copy, so the rows stay independent. A pattern not found leaves the card good, so the
    // patterns must follow changes to the text above.
    auto replaced = [&](const QByteArray &from, const QByteArray &to) {
        QByteArray text = good;
        return text.replace(from, to);
    };

    QTest::newRow("a good card file") << good << png << int(SIM_READ_OK) << "读卡成功";
    // A null array, not merely an empty one, tells cardFile() to write no files.
    QTest::newRow("no such file") << QByteArray() << png << int(SIM_CARD_FILE_UNREADABLE)
                                  << "无法读取";
    QTest::newRow("a line without =")
        << replaced("sex=男", "sex 男") << png << int(SIM_CARD_FILE_BAD) << "第3行缺少";
    QTest::newRow("an unknown key")
        << replaced("nation=", "nationality=") << png << int(SIM_CARD_FILE_BAD) << "第4行的键未知";
    QTest::newRow("a key twice") << good + "sex=女\n"
                                 << png << int(SIM_CARD_FILE_BAD) << "第13行的键重复";
    QTest::newRow("a key missing")
        << replaced("valid_to=20350101\n", "") << png << int(SIM_CARD_FILE_BAD) << "缺少valid_to";
    QTest::newRow("text that is no UTF-8")
        << replaced("王测试", "\xcd\xf5") << png << int(SIM_CARD_FILE_BAD) << "第2行的值无效";
    // The length is given because the constructor would otherwise stop at the NUL and yield an
    // empty replacement.
    QTest::newRow("a NUL byte") << replaced("男", QByteArray("\0", 1)) << png
                                << int(SIM_CARD_FILE_BAD) << "空字节";
    // 65535 bytes and the NUL fill the 65536-byte buffer exactly; the next row is one byte longer.
    QTest::newRow("an item that fills the value buffer")
        << replaced("王测试", QByteArray(65535, 'a')) << png << int(SIM_READ_OK) << "读卡成功";
    QTest::newRow("an item too long for the value buffer")
        << replaced("王测试", QByteArray(65536, 'a')) << png << int(SIM_CARD_FILE_BAD)
        << "第2行的值无效";
    QTest::newRow("a photo name too long to be a path")
        << replaced("photo.img", QByteArray(5000, 'p')) << png << int(SIM_CARD_FILE_BAD)
        << "第12行的值无效";
    QTest::newRow("no photo file") << replaced("photo.img", "nowhere.png") << png
                                   << int(SIM_CARD_FILE_BAD) << "照片文件无法读取";
    QTest::newRow("a photo that is no image")
        << good << QByteArray("just text") << int(SIM_CARD_FILE_BAD) << "不是BMP、PNG或JPEG";
    // Base64 turns 3 bytes into 4, so 49152 bytes become 65536 characters and leave no room for
    // the NUL.
    QTest::newRow("a photo too large for the value buffer")
        << good << png + QByteArray(49152 - png.size(), '\0') << int(SIM_CARD_FILE_BAD)
        << "照片文件过大";
    // 49149 bytes become 65532 characters, which fit with the NUL. One byte more would start
    // another group of four and reach 65536. The zeros after the PNG data must not make the photo
    // invalid.
    QTest::newRow("the largest photo that fits")
        << good << png + QByteArray(49149 - png.size(), '\0') << int(SIM_READ_OK) << "读卡成功";
}

// A card file gives that card; any fault in it is a clear failure, never a
// crash, and no card is taken from it.
void tst_SimReader::cardFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, photo);
    QFETCH(int, result);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The files close at the end of this block, which flushes them before the library reads them.
    if (!contents.isNull()) {
        QFile card(dir.filePath("card.txt"));
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write(contents);
        QFile image(dir.filePath("photo.img"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(photo);
    }
    qputenv(SIM_CARD_ENV, QFile::encodeName(dir.filePath("card.txt")));

    QCOMPARE(reader->call("OpenDevice -1").result, 0);
    const Reader::Answer read = reader->call("readCard");
    QCOMPARE(read.result, result);
    QVERIFY2(QString::fromUtf8(read.message).contains(message), read.message.constData());
    if (result != SIM_READ_OK) {
        // No card was read before the fault, so the reader must still report that it has none.
        QCOMPARE(reader->call("GetCardInfo 0").result, SIM_NOT_READ);
        return;
    }
    const QString name = QString::fromUtf8(reader->call("GetCardInfo 0").value);
    QVERIFY(name == "王测试" || name == QString(65535, 'a'));
    // The address line ends in CR LF, so this also shows that the CR is not kept in the value.
    QCOMPARE(QString::fromUtf8(reader->call("GetCardInfo 4").value), QString("测试省某市某路1号"));
    QCOMPARE(QString::fromUtf8(reader->call("GetCardInfo 8").value), QString("20350101"));
    // The photo comes back byte for byte, still as PNG and with any padding, not converted to BMP.
    QCOMPARE(QByteArray::fromBase64(reader->call("GetCardInfo 11").value), photo);
}

// The example card file that the documentation shows reads as written there.
void tst_SimReader::exampleCardFile()
{
    qputenv(SIM_CARD_ENV, EXAMPLE_CARD_PATH);
    QCOMPARE(reader->call("OpenDevice -1").result, 0);
    QCOMPARE(reader->call("readCard").result, int(SIM_READ_OK));
    const QStringList expected = {"张样例",
                                  "男",
                                  "汉",
                                  "19851120",
                                  "样本省示范市演示区例子街1号",
                                  "990101198511200010",
                                  "示范市公安局演示分局",
                                  "20180301",
                                  "20380301"};
    for (int index = 0; index < expected.size(); ++index) {
        const Reader::Answer item = reader->call("GetCardInfo " + QByteArray::number(index));
        QCOMPARE(item.result, 0);
        QCOMPARE(QString::fromUtf8(item.value), expected[index]);
    }
    QVERIFY(idCheckDigitIsRight(expected[5]));
    const QImage photo =
        QImage::fromData(QByteArray::fromBase64(reader->call("GetCardInfo 11").value));
    QCOMPARE(photo.size(), QSize(102, 126));
}

// Reads the sample card first, then a faulty file through the same open reader. The variable is
// changed after loading, so it must take effect at the next readCard.
void tst_SimReader::failedReadKeepsTheEarlierCard()
{
    QCOMPARE(reader->call("OpenDevice -1").result, 0);
    QCOMPARE(reader->call("readCard").result, SIM_READ_OK);
    const QByteArray photo = reader->call("GetCardInfo 11").value;

    QTemporaryDir dir;
    QFile card(dir.filePath("card.txt"));
    QVERIFY(card.open(QIODevice::WriteOnly));
    // Two valid lines come before the broken one, so a reader that stored items while parsing
    // would show the new name or sex below.
    card.write("name=半张卡\nsex=男\nbroken line\n");
    // The file object lives on to the end of the test, so it must be closed here for its contents
    // to be on disk when readCard runs.
    card.close();
    qputenv(SIM_CARD_ENV, QFile::encodeName(card.fileName()));
    QCOMPARE(reader->call("readCard").result, SIM_CARD_FILE_BAD);

    QCOMPARE(QString::fromUtf8(reader->call("GetCardInfo 0").value), SampleCardItems[0]);
    QCOMPARE(QString::fromUtf8(reader->call("GetCardInfo 1").value), SampleCardItems[1]);
    QCOMPARE(reader->call("GetCardInfo 11").value, photo);
}

// Two cards read in one session into the same buffers: every item of the
// second, shorter card comes out whole, with no byte of the first after it.
void tst_SimReader::secondCardLeavesNothingOfTheFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile image(dir.filePath("photo.bmp"));
    QVERIFY(image.open(QIODevice::WriteOnly));
    QImage(4, 4, QImage::Format_RGB32).save(&image, "BMP");
    image.close();
    // Must return nothing, as a failing QVERIFY leaves the lambda with a bare return.
    const auto writeCard = [&](const QString &file, const QStringList &items) {
        // In the order of the item indices 0 to 8, so items[i] written under keys[i] is what
        // GetCardInfo i must return.
        static const char *const keys[] = {"name", "sex",       "nation",     "birth",   "address",
                                           "id",   "authority", "valid_from", "valid_to"};
        QFile card(dir.filePath(file));
        QVERIFY(card.open(QIODevice::WriteOnly));
        for (int i = 0; i < 9; ++i)
            card.write(QByteArray(keys[i]) + '=' + items[i].toUtf8() + '\n');
        card.write("photo=photo.bmp\n");
    };
    const QStringList first = {"欧阳长长长长名字",
                               "男",
                               "维吾尔",
                               "19801231",
                               "某某省某某市某某区某某街道某某路一百二十三号",
                               "990101198012310016",
                               "某某市公安局某某分局",
                               "20101231",
                               "长期"};
    // No item is longer in UTF-8 than its counterpart above, so a missing NUL would let the first
    // card's bytes show. Short values such as "1990" and "99" must be accepted as they are.
    const QStringList second = {"王五", "女", "汉", "1990", "某路", "99", "某局", "2020", "2040"};
    writeCard("first.txt", first);
    writeCard("second.txt", second);

    QCOMPARE(reader->call("OpenDevice -1").result, 0);
    qputenv(SIM_CARD_ENV, QFile::encodeName(dir.filePath("first.txt")));
    QCOMPARE(reader->call("readCard").result, SIM_READ_OK);
    for (int i = 0; i < 9; ++i)
        QCOMPARE(QString::fromUtf8(reader->call(QString("GetCardInfo %1").arg(i)).value), first[i]);
    qputenv(SIM_CARD_ENV, QFile::encodeName(dir.filePath("second.txt")));
    QCOMPARE(reader->call("readCard").result, SIM_READ_OK);
    for (int i = 0; i < 9; ++i)
        QCOMPARE(QString::fromUtf8(reader->call(QString("GetCardInfo %1").arg(i)).value),
                 second[i]);
}

// The codec name must equal what nl_langinfo reports for the locale, since encodings() compares
// the two.
void tst_SimReader::encodings_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("codec");

    QTest::newRow("UTF-8") << QByteArray("C.UTF-8") << QByteArray("UTF-8");
    QTest::newRow("GB18030") << QByteArray("zh_CN.GB18030") << QByteArray("GB18030");
}

// Texts and messages come in the encoding of the caller's locale.
void tst_SimReader::encodings()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, codec);

    const QString missing = missingLocale(locale);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY(std::setlocale(LC_ALL, locale.constData()));
    // Copied into a byte array, because the string nl_langinfo returns may be overwritten by a
    // later setlocale.
    const QByteArray codeset = nl_langinfo(CODESET);
    const QTextCodec *encoding = QTextCodec::codecForName(codec);
    QVERIFY(encoding);

    // All calls run under the chosen locale, and the comparisons wait until it is reset: a failing
    // QCOMPARE returns at once and would leave this locale set for whatever runs next.
    const Reader::Answer open = reader->call("OpenDevice -1");
    const Reader::Answer read = reader->call("readCard");
    const Reader::Answer name = reader->call("GetCardInfo 0");
    const Reader::Answer address = reader->call("GetCardInfo 4");
    std::setlocale(LC_ALL, "");

    QCOMPARE(codeset, codec);
    QCOMPARE(open.message, encoding->fromUnicode(QString("设备打开成功")));
    QCOMPARE(read.message, encoding->fromUnicode(QString("读卡成功")));
    QCOMPARE(name.value, encoding->fromUnicode(SampleCardItems[0]));
    QCOMPARE(address.value, encoding->fromUnicode(SampleCardItems[4]));
    // Decoding back shows that the encoding could hold the whole address; a character replaced on
    // the way out would pass the comparison above but not this one.
    QCOMPARE(encoding->toUnicode(address.value), SampleCardItems[4]);
}

// Runs with a QCoreApplication and so needs no display; QImage works without a GUI application.
QTEST_GUILESS_MAIN(tst_SimReader)
#include "tst_simreader.moc"
