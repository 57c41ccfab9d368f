// The cost of one click of "读证" through the program's own slot, on a reader
// library that answers at once with a whole card and a 102 x 126 BMP photo,
// against its floor: the same QTest::mouseClick on a plain button in the same
// window, whose slot does the least the command must do (the eleven library
// calls, the nine setText, Base64, loadFromData, setPixmap and the photo
// label's resize) without logging. That slot alone, without a click, is kept
// for reference. Each figure is the median over
// many iterations, all measured side by side, interleaved, in the same run.
//
//   idcard-bench-readcost [ITERATIONS]      (default 2000)

#include "fieldnames.h"
#include "localeencoding.h"
#include "mainwindow.h"

#include "../median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

using ReadCardFn = int (*)(char *);
using GetCardInfoFn = int (*)(int, char *, char *);

struct Library
{
    ReadCardFn readCard;
    GetCardInfoFn getCardInfo;
};

// The library calls alone, as the command makes them.
__attribute__((noinline)) void libraryCalls(const Library &library, char *message, char *value)
{
    library.readCard(message);
    for (int index = 0; index < 9; ++index) {
        std::memset(value, 0, 200);
        library.getCardInfo(index, value, message);
    }
    library.getCardInfo(11, value, message);
}

// The floor click's slot: the command's work and nothing else.
__attribute__((noinline)) void floorCommand(const Library &library, QLineEdit *const *fields,
                                            QLabel *photoLabel)
{
    char message[200];
    char value[65536];
    std::memset(message, 0, sizeof message);
    std::memset(value, 0, sizeof value);
    if (library.readCard(message) != 131001)
        return;
    for (int index = 0; index < 9; ++index) {
        std::memset(value, 0, 200);
        library.getCardInfo(index, value, message);
        fields[index]->setText(QString::fromLocal8Bit(value));
    }
    library.getCardInfo(11, value, message);
    QPixmap photo;
    photo.loadFromData(QByteArray::fromBase64(value));
    photoLabel->setPixmap(photo);
    photoLabel->resize(photo.width(), photo.height());
}

template <typename F>
double timeUs(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    useLocaleEncoding();
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    auto *read = window.findChild<QPushButton *>("pushButton_2");
    QLineEdit *fields[9];
    for (int i = 0; i < 9; ++i)
        fields[i] = window.findChild<QLineEdit *>(FieldNames[i]);

    // The first click loads the library; the floor then uses the same one.
    qInstallMessageHandler(dropMessage);
    QTest::mouseClick(read, Qt::LeftButton);
    QLibrary lib(QCoreApplication::applicationDirPath() + "/libTIRV_IDCard.so");
    Library library{reinterpret_cast<ReadCardFn>(lib.resolve("readCard")),
                    reinterpret_cast<GetCardInfoFn>(lib.resolve("GetCardInfo"))};
    if (!library.readCard || !library.getCardInfo) {
        std::fprintf(stderr, "no reader library beside the benchmark\n");
        return 1;
    }
    if (window.findChild<QLabel *>("label_10")->pixmap(Qt::ReturnByValue).size() !=
        QSize(102, 126)) {
        std::fprintf(stderr, "the click did not show the photo\n");
        return 1;
    }

    // The floor's plain button, in the same window beside the program's own.
    auto *photoLabel = window.findChild<QLabel *>("label_10");
    QPushButton floorButton("floor", read->parentWidget());
    floorButton.setGeometry(read->geometry().translated(0, 600));
    floorButton.show();
    QObject::connect(&floorButton, &QPushButton::clicked,
                     [&] { floorCommand(library, fields, photoLabel); });
    QCoreApplication::processEvents();

    // Qt's default handler writes the call log to standard error, here a null one.
    const int savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);

    std::vector<double> clickDropped, clickDefault, floorClick, floor, calls, slot;
    static char message[200], value[65536];
    for (int i = 0; i < iterations; ++i) {
        qInstallMessageHandler(dropMessage);
        clickDropped.push_back(timeUs([&] { QTest::mouseClick(read, Qt::LeftButton); }));
        QCoreApplication::processEvents();

        qInstallMessageHandler(nullptr);
        dup2(null, STDERR_FILENO);
        clickDefault.push_back(timeUs([&] { QTest::mouseClick(read, Qt::LeftButton); }));
        dup2(savedStderr, STDERR_FILENO);
        QCoreApplication::processEvents();

        floorClick.push_back(timeUs([&] { QTest::mouseClick(&floorButton, Qt::LeftButton); }));
        QCoreApplication::processEvents();

        floor.push_back(timeUs([&] { floorCommand(library, fields, photoLabel); }));
        QCoreApplication::processEvents();
        calls.push_back(timeUs([&] { libraryCalls(library, message, value); }));

        // The slot without the click around it, to tell the two apart.
        qInstallMessageHandler(dropMessage);
        slot.push_back(
            timeUs([&] { QMetaObject::invokeMethod(&window, "on_pushButton_2_clicked"); }));
        QCoreApplication::processEvents();
    }
    close(null);

    const double dropped = median(clickDropped), written = median(clickDefault);
    const double floorClicked = median(floorClick), bare = median(floor);
    const double library_ = median(calls);
    std::printf("One click of 读证, median of %d iterations each, side by side\n", iterations);
    std::printf("  click, call log dropped by a handler        %8.1f us\n", dropped);
    std::printf("  click, call log to a null stderr            %8.1f us\n", written);
    std::printf("  floor: click of a plain button, same work   %8.1f us\n", floorClicked);
    std::printf("  ratio click (dropped) / floor click         %8.2f    (goal: at most 1.15)\n",
                dropped / floorClicked);
    std::printf("  ratio click (null stderr) / floor click     %8.2f    (goal: at most 1.40)\n",
                written / floorClicked);
    std::printf("For reference\n");
    std::printf("  the slot alone, call log dropped            %8.1f us\n", median(slot));
    std::printf("  the floor's slot alone, no click            %8.1f us\n", bare);
    std::printf("  the eleven library calls alone              %8.1f us\n", library_);
    std::printf("  the tool's own time, click (null stderr) less library calls %6.1f us "
                "(goal: under 1000 us)\n",
                written - library_);
    return 0;
}
