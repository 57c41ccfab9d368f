// A reader library for the benchmarks that answers at once: every read gives
// the same card, its texts and a 102 x 126 BMP photo prepared when it loads.

#include "samplecard.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstring>

namespace {

// The simulated reader's sample card, in UTF-8.
QByteArray makeItem(int index)
{
    return SampleCardItems[index].toUtf8();
}

const QByteArray Items[9] = {makeItem(0), makeItem(1), makeItem(2), makeItem(3), makeItem(4),
                             makeItem(5), makeItem(6), makeItem(7), makeItem(8)};

QByteArray makePhoto()
{
    QImage image(102, 126, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(200 - y, 210, 230 - x));
    }
    QByteArray bmp;
    QBuffer buffer(&bmp);
    image.save(&buffer, "BMP");
    return bmp.toBase64();
}

const QByteArray Photo = makePhoto();

void say(char *message, const char *text)
{
    std::strcpy(message, text);
}

} // namespace

extern "C" {

int OpenDevice(int, char *message)
{
    say(message, "ok");
    return 0;
}

int CloseDevice(char *message)
{
    say(message, "ok");
    return 0;
}

int getDeviceStatus(char *message)
{
    say(message, "ok");
    return 2;
}

int readCard(char *message)
{
    say(message, "ok");
    return 131001;
}

int GetCardInfo(int index, char *value, char *message)
{
    say(message, "ok");
    if (index >= 0 && index < 9)
        std::memcpy(value, Items[index].constData(), size_t(Items[index].size()) + 1);
    else if (index == 11)
        std::memcpy(value, Photo.constData(), size_t(Photo.size()) + 1);
    else
        value[0] = '\0';
    return 0;
}
}
