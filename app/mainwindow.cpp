#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "readerdll.h"

#include <cstring>

namespace {
constexpr int MessageSize = 200;
}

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

// Read-card command.
void MainWindow::on_pushButton_2_clicked() {}
