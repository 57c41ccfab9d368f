/*
 * Builds a real MainWindow against a fake reader library and compares its form and its button
 * presses with expected values. QtTest runs init and cleanup around each data row, so a row starts
 * with a reset fake and a new, unshown window. The static checks look up objects by their form
 * names and compare them with tables from the matching _data functions. The button tests first
 * script a reply in the fake, then click, then read back the recorded calls; the fake's state is
 * global, so that order matters.
 */
#include "fakereader.h"
#include "fieldnames.h"
#include "mainwindow.h"
#include "messagecapture.h"
#include "ui_mainwindow.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Describes a layout item as "widget NAME", "layout NAME" or
// "spacer W×H HPOLICY VPOLICY", so that a layout's contents compare as a list.
QString describe(QLayoutItem *item)
{
    // The three accessors return null unless the item is of their kind, so the first non-null one
    // settles it. A widget with a layout of its own still counts as a widget.
    if (QWidget *widget = item->widget())
        return "widget " + widget->objectName();
    if (QLayout *layout = item->layout())
        return "layout " + layout->objectName();
    if (QSpacerItem *spacer = item->spacerItem()) {
        const auto policyName = [](QSizePolicy::Policy policy) {
            return QString(QMetaEnum::fromType<QSizePolicy::Policy>().valueToKey(policy));
        };
        // A 40 by 20 spacer that grows sideways becomes "spacer 40x20 Expanding Minimum", the form
        // used in layouts_data().
        return QString("spacer %1x%2 %3 %4")
            .arg(spacer->sizeHint().width())
            .arg(spacer->sizeHint().height())
            .arg(policyName(spacer->sizePolicy().horizontalPolicy()),
                 policyName(spacer->sizePolicy().verticalPolicy()));
    }
    return "other";
}

// Records every text looked up through QCoreApplication::translate.
class RecordingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        // The disambiguation is reduced to whether the pointer was null. A plain lookup of 读证 by
        // the form is recorded as "MainWindow|读证|null|-1".
        lookups << QString("%1|%2|%3|%4")
                       .arg(context, QString::fromUtf8(sourceText), disambiguation ? "set" : "null")
                       .arg(n);
        // The prefix makes a looked-up text differ from its source, so a text set without
        // translation shows up in the comparison.
        return "T:" + QString::fromUtf8(sourceText);
    }
    // A QTranslator with no loaded file counts as empty, and installTranslator() returns false for
    // an empty one. The override lets the installation succeed.
    bool isEmpty() const override { return false; }

    // Mutable because translate() is const in the base class and must stay so to override it.
    mutable QStringList lookups;
};

} // namespace

// Makes QMargins known to QVariant's type system, which the test data columns and QFETCH rely on.
// It has to stand at global scope, before the first use in margins_data().
Q_DECLARE_METATYPE(QMargins)

class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void freshWindow();
    void layouts_data();
    void layouts();
    void margins_data();
    void margins();
    void widgets_data();
    void widgets();
    void textsAreTranslated();
    void setupUiKeepsAnObjectName();
    void deviceButtons_data();
    void deviceButtons();
    void deviceButtonsLeaveTheWindowAlone();

private:
    // Searches the window's children recursively. The result is null when the name is absent or
    // the object is not a T, so a wrong type fails like a missing object.
    template <typename T = QObject>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MessageCapture> construction;
};

void tst_Window::init()
{
    // Reset before the window is built, so that freshWindow() can tell whether construction itself
    // called the library.
    fake::reset();
    // The capture must exist before the window, because the warnings it looks for are issued while
    // the constructor sets up the form.
    construction = std::make_unique<MessageCapture>();
    window = std::make_unique<MainWindow>();
    // Every slot must find its signal; Qt only warns when a name is wrong.
    QVERIFY2(!construction->contains("QMetaObject::connectSlotsByName"),
             qPrintable(construction->texts().join('\n')));
    construction.reset();
}

void tst_Window::cleanup()
{
    // Runs after a failed test too, so no window outlives its row.
    window.reset();
}

void tst_Window::freshWindow()
{
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(window->size(), QSize(1058, 700));

    QCOMPARE(window->centralWidget(), find<QWidget>("centralwidget"));
    QCOMPARE(window->centralWidget()->layout(), find<QLayout>("verticalLayout_4"));

    QMenuBar *menubar = find<QMenuBar>("menubar");
    QVERIFY(menubar);
    QCOMPARE(window->menuBar(), menubar);
    QCOMPARE(menubar->parent(), window.get());
    QCOMPARE(menubar->geometry(), QRect(0, 0, 1058, 23));
    QVERIFY(menubar->actions().isEmpty());

    QStatusBar *statusbar = find<QStatusBar>("statusbar");
    QVERIFY(statusbar);
    QCOMPARE(window->statusBar(), statusbar);
    QCOMPARE(statusbar->parent(), window.get());
    QCOMPARE(statusbar->currentMessage(), QString());

    QLabel *photo = find<QLabel>("label_10");
    QVERIFY(photo);
    QCOMPARE(photo->text(), QString());
    // The ReturnByValue overload yields a pixmap rather than a pointer; a null pixmap means no
    // picture is set.
    QVERIFY(photo->pixmap(Qt::ReturnByValue).isNull());
    // A width of 160 is reserved even without a picture, while the height has no minimum.
    QCOMPARE(photo->minimumSize(), QSize(160, 0));

    // Nothing reaches the reader library at start.
    QVERIFY(fake::calls().empty());
}

void tst_Window::layouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("items");

    const QString spacer = "spacer 40x20 Expanding Minimum";
    QTest::newRow("verticalLayout_4") << "verticalLayout_4" << QStringList{"layout verticalLayout"};
    QTest::newRow("verticalLayout")
        << "verticalLayout"
        << QStringList{"layout horizontalLayout_4", "layout horizontalLayout_3",
                       "spacer 20x40 Minimum Expanding"};
    QTest::newRow("horizontalLayout_4")
        << "horizontalLayout_4"
        << QStringList{"widget pushButton", "widget pushButton_2", "widget pushButton_3", spacer};
    QTest::newRow("horizontalLayout_3")
        << "horizontalLayout_3"
        << QStringList{"layout verticalLayout_2", "layout verticalLayout_3", "widget label_10",
                       spacer};
    // The first caption has no number: n = 1 gives "label", n = 2 gives "label_2", and so on up to
    // "label_9".
    QStringList captions;
    for (int n = 1; n <= 9; ++n)
        captions << (n == 1 ? QString("widget label") : QString("widget label_%1").arg(n));
    QTest::newRow("verticalLayout_2") << "verticalLayout_2" << captions;
    QStringList fields;
    for (const QString &name : FieldNames)
        fields << "widget " + name;
    // Index 5 puts the spacer between the fifth and sixth fields, so FieldNames[5] is item 6 of
    // the layout. The caption column has no such gap.
    fields.insert(5, spacer);
    QTest::newRow("verticalLayout_3") << "verticalLayout_3" << fields;
}

// Every layout holds exactly its items, in order, with stretch 0 and no alignment.
void tst_Window::layouts()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, items);

    // Looked up as a QBoxLayout because stretch() is not part of QLayout.
    auto *box = find<QBoxLayout>(layout);
    QVERIFY(box);
    QStringList found;
    for (int i = 0; i < box->count(); ++i) {
        found << describe(box->itemAt(i));
        QCOMPARE(box->stretch(i), 0);
        QCOMPARE(box->itemAt(i)->alignment(), Qt::Alignment());
        // A nested layout must also be owned by the layout that shows it.
        if (QLayout *nested = box->itemAt(i)->layout())
            QCOMPARE(nested->parent(), box);
    }
    // Comparing whole lists catches missing, extra and swapped items alike.
    QCOMPARE(found, items);
}

// The values are in QMargins order: left, top, right, bottom. QMargins(0, 0, 30, 0) therefore
// means 30 pixels on the right.
void tst_Window::margins_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QMargins>("expected");

    QTest::newRow("verticalLayout") << "verticalLayout" << QMargins(0, 0, 0, 0);
    QTest::newRow("horizontalLayout_4") << "horizontalLayout_4" << QMargins(10, 0, 0, 0);
    QTest::newRow("horizontalLayout_3") << "horizontalLayout_3" << QMargins(0, 0, 30, 0);
    QTest::newRow("verticalLayout_2") << "verticalLayout_2" << QMargins(10, 0, 0, 0);
    QTest::newRow("verticalLayout_3") << "verticalLayout_3" << QMargins(0, 0, 0, 0);
}

void tst_Window::margins()
{
    QFETCH(QString, layout);
    QFETCH(QMargins, expected);

    auto *box = find<QLayout>(layout);
    QVERIFY(box);
    QCOMPARE(box->contentsMargins(), expected);
}

void tst_Window::widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("buddy");

    QTest::newRow("pushButton") << "pushButton"
                                << "QPushButton"
                                << "打开设备"
                                << "";
    QTest::newRow("pushButton_2") << "pushButton_2"
                                  << "QPushButton"
                                  << "读证"
                                  << "";
    QTest::newRow("pushButton_3") << "pushButton_3"
                                  << "QPushButton"
                                  << "关闭设备"
                                  << "";
    const QStringList captions = {"姓名",     "性别",     "名族",         "生日",        "住址",
                                  "身份证号", "签发机关", "有效开始日期", "有效结束日期"};
    // Captions and FieldNames are paired by index, so both must keep card order. For n = 6 the row
    // expects label_6 to read 身份证号 and to have FieldNames[5] as buddy.
    for (int n = 1; n <= 9; ++n) {
        const QString label = n == 1 ? QString("label") : QString("label_%1").arg(n);
        QTest::newRow(qPrintable(label))
            << label << "QLabel" << captions[n - 1] << FieldNames[n - 1];
        QTest::newRow(qPrintable(FieldNames[n - 1])) << FieldNames[n - 1] << "QLineEdit"
                                                     << ""
                                                     << "";
    }
    QTest::newRow("label_10") << "label_10"
                              << "QLabel"
                              << ""
                              << "";
}

// The widgets are children of the central widget, with their texts; the fields
// keep all of Qt's defaults, so the operator can type into them. Each caption
// has its field as buddy, which names the field for screen readers.
void tst_Window::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(QString, buddy);

    QWidget *widget = find<QWidget>(name);
    QVERIFY(widget);
    // The class name is that of the object itself, so a subclass would fail here although a cast
    // would accept it.
    QCOMPARE(QString(widget->metaObject()->className()), className);
    // Layouts never become widget parents: a widget in a nested layout still belongs to the widget
    // the outermost layout is set on.
    QCOMPARE(widget->parent(), find<QWidget>("centralwidget"));
    // Buttons, labels and line edits all have a "text" property, so one check serves the three
    // classes.
    QCOMPARE(widget->property("text").toString(), text);
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->buddy() ? label->buddy()->objectName() : QString(), buddy);
    if (auto *field = qobject_cast<QLineEdit *>(widget)) {
        QVERIFY(!field->isReadOnly());
        QCOMPARE(field->inputMask(), QString());
        QVERIFY(!field->validator());
        // A new QLineEdit supplies the default length, which keeps the number out of the test.
        QCOMPARE(field->maxLength(), QLineEdit().maxLength());
    }
}

// Every visible text is looked up in context "MainWindow"; the photo label's
// empty text is not.
void tst_Window::textsAreTranslated()
{
    RecordingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    translator.lookups.clear(); // Qt's own lookup on installing
    // A second window is needed because the fixture's own was built before the translator was
    // installed.
    MainWindow translated;
    QCoreApplication::removeTranslator(&translator);

    // The list gives the order of the lookups as well: title, buttons, then captions. A repeated
    // or additional lookup fails too.
    QStringList expected;
    for (const char *source :
         {"MainWindow", "打开设备", "读证", "关闭设备", "姓名", "性别", "名族", "生日", "住址",
          "身份证号", "签发机关", "有效开始日期", "有效结束日期"})
        expected << QString("MainWindow|%1|null|-1").arg(QString::fromUtf8(source));
    QCOMPARE(translator.lookups, expected);
    QCOMPARE(translated.windowTitle(), QStringLiteral("T:MainWindow"));
    QCOMPARE(translated.findChild<QPushButton *>("pushButton_2")->text(), QStringLiteral("T:读证"));
    // Had the empty text been looked up, it would now read "T:".
    QCOMPARE(translated.findChild<QLabel *>("label_10")->text(), QString());
}

void tst_Window::setupUiKeepsAnObjectName()
{
    // A plain QMainWindow that is already named shows that setupUi() names only a window without a
    // name. The form holds pointers; the widgets belong to the window.
    QMainWindow plain;
    plain.setObjectName("Kept");
    Ui::MainWindow form;
    form.setupUi(&plain);
    QCOMPARE(plain.objectName(), QStringLiteral("Kept"));
    QCOMPARE(form.pushButton->parent(), form.centralwidget);
}

// The entry is used twice: as the key under which the reply is scripted and as the name expected
// in the recorded calls.
void tst_Window::deviceButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("entry");

    QTest::newRow("打开设备 calls OpenDevice") << "pushButton"
                                               << "OpenDevice";
    QTest::newRow("关闭设备 calls CloseDevice") << "pushButton_3"
                                                << "CloseDevice";
    QTest::newRow("读证 calls readCard") << "pushButton_2"
                                         << "readCard";
}

// A real click reaches the library once per press, with port -1 for opening and
// a freshly zeroed 200-byte buffer each time, though the previous press's
// library filled all 200 bytes and left no NUL.
void tst_Window::deviceButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, entry);

    fake::Reply full;
    full.result = -1;
    full.writesMessage = true;
    // Filling the whole message is what gives the second press its meaning: a buffer reused
    // without clearing would arrive full of 'x'.
    full.message = std::string(fake::MessageSize, 'x');
    fake::script(entry.toStdString(), full);

    auto *pushButton = find<QPushButton>(button);
    QVERIFY(pushButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);

    QCOMPARE(int(fake::calls().size()), 2);
    for (const fake::Call &call : fake::calls()) {
        QCOMPARE(QString::fromStdString(call.entry), entry);
        // The expected string is built with a count, so all its NUL bytes take part in the
        // comparison.
        QCOMPARE(call.messageAtEntry, std::string(fake::MessageSize, '\0'));
        if (entry == "OpenDevice")
            QCOMPARE(call.port, -1);
    }
}

// Whatever the library answers, the device commands change nothing on screen,
// and what the operator typed stays.
void tst_Window::deviceButtonsLeaveTheWindowAlone()
{
    fake::Reply failure;
    failure.result = -6;
    failure.writesMessage = true;
    // The length is explicit because a std::string made from a bare literal stops at the first
    // NUL. Four characters of three UTF-8 bytes each make 12, and the NUL makes 13.
    failure.message = std::string("设备故障\0", 13);
    fake::script("OpenDevice", failure);
    fake::script("CloseDevice", failure);

    auto *typed = find<QLineEdit>("lineEdit_5");
    typed->setFocus();
    QTest::keyClicks(typed, "typed");

    QTest::mouseClick(find<QPushButton>("pushButton"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("pushButton_3"), Qt::LeftButton);

    // Shows that both clicks reached the library; otherwise the unchanged window below would prove
    // nothing.
    QCOMPARE(int(fake::calls().size()), 2);
    QCOMPARE(typed->text(), QStringLiteral("typed"));
    QCOMPARE(find<QStatusBar>("statusbar")->currentMessage(), QString());
    QCOMPARE(window->findChildren<QDialog *>().size(), 0);
    for (const QString &name : FieldNames)
        QCOMPARE(find<QLineEdit>(name)->text(), name == "lineEdit_5" ? "typed" : "");
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
