#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// The bytes of a whole image file of the given format.
inline QByteArray imageFile(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    image.save(&buffer, format);
    return data;
}
