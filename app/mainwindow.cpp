#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "readerdll.h"

#include <QPixmap>

#include <cstring>

namespace {
constexpr int MessageSize = 200;
constexpr int ValueSize = 65536;
// Only this much of the value buffer is cleared before each text item.
constexpr int ClearedBytes = 200;
constexpr int ReadSuccess = 131001;
constexpr int PhotoIndex = 11;

// An item runs to its first NUL, and never past the value buffer when a library
// leaves none.
QByteArray item(const char *value)
{
    return QByteArray(value, int(qstrnlen(value, ValueSize)));
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
}

MainWindow::~MainWindow()
{
    delete ui;
}

// Open-device command: the result and the message reach only the call log.
void MainWindow::on_pushButton_clicked()
{
    char message[MessageSize];
    std::memset(message, 0, sizeof message);
    OpenDevice(-1, message);
}

// Close-device command: the result and the message reach only the call log.
void MainWindow::on_pushButton_3_clicked()
{
    char message[MessageSize];
    std::memset(message, 0, sizeof message);
    CloseDevice(message);
}

// Read-card command: on a successful read, puts the nine text items into their
// fields and the photo into label_10. A failed read leaves the window as it was;
// the message buffer is shared by all calls of a run, for the call log alone.
void MainWindow::on_pushButton_2_clicked()
{
    char message[MessageSize];
    char value[ValueSize];
    std::memset(message, 0, sizeof message);
    std::memset(value, 0, sizeof value);

    if (readCard(message) != ReadSuccess)
        return;

    QLineEdit *const fields[] = {ui->lineEdit,   ui->lineEdit_2, ui->lineEdit_3,
                                 ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_6,
                                 ui->lineEdit_7, ui->lineEdit_8, ui->lineEdit_9};
    for (int index = 0; index < 9; ++index) {
        std::memset(value, 0, ClearedBytes);
        GetCardInfo(index, value, message);
        fields[index]->setText(QString::fromLocal8Bit(item(value)));
        // A line edit scrolls to the end of a new text; an item is read from its
        // start (an address begins with its province and city).
        fields[index]->setCursorPosition(0);
    }

    // The photo is asked for without clearing: a library that writes nothing
    // leaves the last text item to be decoded, which gives no picture.
    GetCardInfo(PhotoIndex, value, message);
    QPixmap photo;
    photo.loadFromData(QByteArray::fromBase64(item(value)));
    ui->label_10->setPixmap(photo);
    ui->label_10->resize(photo.width(), photo.height());
}
