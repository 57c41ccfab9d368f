#include "contract.h"

#include <QBuffer>
#include <QDate>
#include <QImageReader>
#include <QRegularExpression>
#include <QTextCodec>

namespace contract {

bool validIn(QTextCodec *codec, const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // A text cut inside a character leaves its first bytes pending, which Qt's
    // GB18030 codec counts nowhere: a line feed after them continues no
    // character, and turns them into an invalid one.
    const QString end = codec->toUnicode("\n", 1, &state);
    return state.invalidChars == 0 && state.remainingChars == 0 && end == "\n";
}

namespace {

bool cardCharacter(uint c)
{
    return (c >= 0x20 && c < 0x7f) || c == 0xb7 // ASCII, the middle dot of minority names
           || (c >= 0x2010 && c <= 0x2027)      // dashes and quotes
           || (c >= 0x2e80 && c <= 0x2fdf)      // radicals
           || (c >= 0x3000 && c <= 0x303f)      // CJK punctuation
           || (c >= 0x3400 && c <= 0x4dbf)      // ideographs, extension A
           || (c >= 0x4e00 && c <= 0x9fff)      // ideographs
           || (c >= 0xf900 && c <= 0xfaff)      // compatibility ideographs
           || (c >= 0xff01 && c <= 0xffef)      // full-width forms
           || (c >= 0x20000 && c <= 0x3ffff);   // ideographs, extensions B and on
}

bool hasIdeograph(const QString &text)
{
    for (const uint c : text.toUcs4()) {
        if ((c >= 0x3400 && c <= 0x9fff) || c >= 0x20000)
            return true;
    }
    return false;
}

// Whether bytes valid in codec read there as a card's Chinese text.
bool readsAsChinese(QTextCodec *codec, const QByteArray &bytes)
{
    if (!codec || !validIn(codec, bytes))
        return false;
    const QString text = codec->toUnicode(bytes);
    return hasIdeograph(text) && strayCharacters(text).isEmpty();
}

} // namespace

QStringList strayCharacters(const QString &text)
{
    QStringList stray;
    for (const uint c : text.toUcs4()) {
        if (cardCharacter(c))
            continue;
        const QString name = QString("U+%1").arg(c, 4, 16, QChar('0')).toUpper();
        if (!stray.contains(name))
            stray << name;
    }
    return stray;
}

QString encodingProblem(QTextCodec *locale, const QByteArray &bytes, QString *valid)
{
    valid->clear();
    const QString name = QString::fromLatin1(locale->name());
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec *gb18030 = QTextCodec::codecForName("GB18030");
    if (validIn(locale, bytes)) {
        // Most UTF-8 text is valid GB18030 as well, as other characters; the
        // reverse is rare, and reads as stray characters.
        QTextCodec *other = name == "UTF-8" ? gb18030 : utf8;
        const QString otherName = QString::fromLatin1(other->name());
        const bool localeReadsRight = name == "UTF-8"
                                          ? strayCharacters(locale->toUnicode(bytes)).isEmpty()
                                          : !readsAsChinese(utf8, bytes);
        if (localeReadsRight || !readsAsChinese(other, bytes))
            return QString();
        *valid = otherName;
        return QString("%1 text: valid %2, the locale's encoding, as well, but as other "
                       "characters")
            .arg(otherName, name);
    }
    // UTF-8 first: it is strict, while most byte strings pass as GB18030.
    for (QTextCodec *codec : {utf8, gb18030}) {
        const QString other = QString::fromLatin1(codec->name());
        if (name != other && validIn(codec, bytes)) {
            *valid = other;
            return QString("not valid %1, the locale's encoding, but valid %2").arg(name, other);
        }
    }
    QStringList others;
    for (const char *other : {"UTF-8", "GB18030"}) {
        if (name != other)
            others << other;
    }
    return QString("valid neither in %1, the locale's encoding, nor in %2")
        .arg(name, others.join(" or "));
}

QString idNumberProblem(const QString &id)
{
    static const QRegularExpression form("^[0-9]{17}[0-9X]$");
    if (!form.match(id).hasMatch())
        return QString("not 17 digits and a digit or X (%1 characters)").arg(id.size());
    if (!QDate::fromString(id.mid(6, 8), "yyyyMMdd").isValid())
        return "its digits 7 to 14 are no date of birth";
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += id[i].digitValue() * weights[i];
    const QChar expected = QLatin1Char("10X98765432"[sum % 11]);
    if (id[17] != expected)
        return QString("its check digit is %1, not %2").arg(id[17]).arg(expected);
    return QString();
}

Photo readPhoto(const QByteArray &base64)
{
    Photo photo;
    const auto decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    photo.base64 = decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
    // The program decodes leniently; so is the picture read here.
    QByteArray bytes = QByteArray::fromBase64(base64);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // The format is known only before the read.
    const QString format = QString::fromLatin1(reader.format());
    const QImage image = reader.read();
    if (image.isNull()) {
        photo.readerError = format.isEmpty() ? "no image format Qt knows" : reader.errorString();
        return photo;
    }
    photo.format = format;
    photo.size = image.size();
    return photo;
}

QString masked(int index, const QString &text)
{
    const auto stars = [](int count) { return QString(qMax(0, count), QChar('*')); };
    switch (index) {
    case 0: // name: its first character
        return text.left(1) + stars(text.size() - 1);
    case 3: // birth date: its year
        return text.left(4) + stars(text.size() - 4);
    case 4: // address: its first three characters
        return text.left(3) + stars(text.size() - 3);
    case 5: // ID number: its region and its last two characters
        return text.size() > 8 ? text.left(6) + stars(text.size() - 8) + text.right(2)
                               : stars(text.size());
    default: // sex, ethnic group, authority and dates identify no one
        return text;
    }
}

} // namespace contract
