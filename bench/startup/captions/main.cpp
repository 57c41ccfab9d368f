// The fair floor for start-up and memory: a bare window of the program's size
// that draws the program's Chinese captions and the sample card's texts, so
// that it pays for the CJK font as the program does, and nothing more. It
// quits once it is exposed.

#include "../exposure.h"
#include "samplecard.h"

#include <QApplication>
#include <QMainWindow>
#include <QPainter>

namespace {

const QStringList Captions = {"打开设备", "读证",     "关闭设备",     "姓名",
                              "性别",     "名族",     "生日",         "住址",
                              "身份证号", "签发机关", "有效开始日期", "有效结束日期"};

class Texts : public QWidget
{
public:
    // Measures its texts before it is shown, as the program's layout does with
    // its captions.
    Texts()
    {
        QSize size;
        for (const QString &text : Captions + SampleCardItems)
            size = size.expandedTo(fontMetrics().boundingRect(text).size());
        setMinimumSize(size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        int y = 24;
        for (const QString &text : Captions + SampleCardItems) {
            painter.drawText(12, y, text);
            y += 24;
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1058, 700);
    window.setCentralWidget(new Texts);
    exposure::Watcher watcher(&window, nullptr);
    window.show();
    return app.exec();
}
