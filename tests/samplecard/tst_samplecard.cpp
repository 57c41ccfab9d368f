#include "fieldnames.h"
#include "localeencoding.h"
#include "locales.h"
#include "mainwindow.h"
#include "messagecapture.h"
#include "readerdll.h"
#include "samplecard.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>
#include <vector>

// The window on the simulated reader that lies beside this program, run once
// under a UTF-8 and once under a GB18030 locale: the operator sees the same card
// under both.
namespace {

// Where the image sub lies inside the area of image, or a null point.
QPoint find(const QImage &image, const QImage &sub, const QRect &area)
{
    for (int y = area.top(); y + sub.height() <= area.bottom() + 1; ++y) {
        for (int x = area.left(); x + sub.width() <= area.right() + 1; ++x) {
            bool same = true;
            for (int sy = 0; same && sy < sub.height(); ++sy) {
                for (int sx = 0; same && sx < sub.width(); ++sx)
                    same =
                        (image.pixel(x + sx, y + sy) & 0xffffff) == (sub.pixel(sx, sy) & 0xffffff);
            }
            if (same)
                return QPoint(x, y);
        }
    }
    return QPoint();
}

// The number of pixels in area that stand out clearly from its last column,
// which a left-aligned text leaves as background.
int ink(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const int ground = qGray(image.pixel(area.right(), y));
        for (int x = area.left(); x < area.right(); ++x)
            count += qAbs(qGray(image.pixel(x, y)) - ground) > 60;
    }
    return count;
}

} // namespace

class tst_SampleCard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sampleCardOnScreen();
    void cardFileOnScreen();
    void nothingToRead_data();
    void nothingToRead();

private:
    void click(const char *button) const
    {
        QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
    }
    QStringList texts() const
    {
        QStringList list;
        for (const QString &name : FieldNames)
            list << window->findChild<QLineEdit *>(name)->text();
        return list;
    }
    QLabel *photoLabel() const { return window->findChild<QLabel *>("label_10"); }

    std::unique_ptr<MainWindow> window;
};

// The program's own set-up: decode library text in the locale's encoding.
void tst_SampleCard::initTestCase()
{
    const QString missing = missingLocale(qgetenv("LC_ALL"));
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    useLocaleEncoding();
    const QByteArray expected = qgetenv("IDCARD_TEST_CODEC");
    QCOMPARE(QTextCodec::codecForLocale()->name(), expected);
}

void tst_SampleCard::init()
{
    qunsetenv("IDCARD_SIM_CARD");
    window = std::make_unique<MainWindow>();
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Each test starts with the reader closed.
    click("pushButton_3");
}

void tst_SampleCard::cleanup()
{
    window.reset();
    qunsetenv("IDCARD_SIM_CARD");
}

// "打开设备" then "读证" shows the sample card: its nine items in the fields and its
// photo, pixel for pixel, in label_10 as the window draws itself.
void tst_SampleCard::sampleCardOnScreen()
{
    MessageCapture capture;
    click("pushButton");
    click("pushButton_2");
    QCOMPARE(texts(), SampleCardItems);
    QVERIFY(capture.contains("readCard ,message= \"读卡成功\" ,res= 131001"));
    QVERIFY(capture.contains(
        "GetCardInfo index= 0 ,value= \"李示例\" ,message= \"取信息成功\" ,res= 0"));

    std::vector<char> value(65536);
    std::vector<char> message(200);
    QCOMPARE(GetCardInfo(11, value.data(), message.data()), 0);
    const QImage photo = QImage::fromData(QByteArray::fromBase64(value.data()));
    QCOMPARE(photo.size(), QSize(102, 126));
    QCOMPARE(photoLabel()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(photo.format()),
             photo);

    // Let the layout settle as it would on screen, without a text cursor.
    QTest::qWait(20);
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    const QImage shot = window->grab().toImage();
    const QRect label(photoLabel()->mapTo(window.get(), QPoint()), photoLabel()->size());
    QVERIFY2(!find(shot, photo, label).isNull(), "the photo is not drawn inside label_10");
    for (const QString &name : FieldNames) {
        auto *field = window->findChild<QLineEdit *>(name);
        const QRect area(field->mapTo(window.get(), QPoint(4, 4)), field->size() - QSize(8, 8));
        QVERIFY2(ink(shot, area) > 25, qPrintable(name + " shows no text"));
    }
}

// A card file given to the reader shows that card.
void tst_SampleCard::cardFileOnScreen()
{
    QTemporaryDir dir;
    QImage image(120, 150, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 90));
    QVERIFY(image.save(dir.filePath("face.png"), "PNG"));
    const QStringList items = {
        "王样例",     "男",       "蒙古", "19751231", "测试省某县某村", "990101197512310038",
        "某县公安局", "20050101", "长期"};
    const QStringList keys = {"name", "sex",       "nation",     "birth",   "address",
                              "id",   "authority", "valid_from", "valid_to"};
    QFile card(dir.filePath("card.txt"));
    QVERIFY(card.open(QIODevice::WriteOnly));
    for (int i = 0; i < 9; ++i)
        card.write((keys[i] + "=" + items[i] + "\n").toUtf8());
    card.write("photo=face.png\n");
    card.close();
    qputenv("IDCARD_SIM_CARD", QFile::encodeName(card.fileName()));

    click("pushButton");
    click("pushButton_2");
    QCOMPARE(texts(), items);
    QCOMPARE(photoLabel()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(image.format()),
             image);
    QCOMPARE(photoLabel()->size(), QSize(160, 150));
}

void tst_SampleCard::nothingToRead_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("buttons");

    QTest::newRow("读证 before 打开设备") << "" << QStringList{"pushButton_2"};
    QTest::newRow("读证 after 关闭设备")
        << "" << QStringList{"pushButton", "pushButton_3", "pushButton_2"};
    QTest::newRow("no card on the reader") << "none" << QStringList{"pushButton", "pushButton_2"};
    QTest::newRow("a card file that is not there")
        << "/nonexistent/card.txt" << QStringList{"pushButton", "pushButton_2"};
}

// Without a card to read, nothing on screen changes; only the log tells.
void tst_SampleCard::nothingToRead()
{
    QFETCH(QString, card);
    QFETCH(QStringList, buttons);

    if (!card.isEmpty())
        qputenv("IDCARD_SIM_CARD", card.toUtf8());
    MessageCapture capture;
    for (const QString &button : buttons)
        click(qPrintable(button));
    for (const QString &text : texts())
        QCOMPARE(text, QString());
    QVERIFY(photoLabel()->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(capture.contains("readCard ,message= "));
    QVERIFY(!capture.contains("131001"));
    QVERIFY(!capture.contains("GetCardInfo"));
}

QTEST_MAIN(tst_SampleCard)
#include "tst_samplecard.moc"
