#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

class QTextCodec;

// Checks of what a reader library hands out against what the program relies on.
namespace contract {

// Whether bytes decode without a single invalid sequence.
bool validIn(QTextCodec *codec, const QByteArray &bytes);

// Empty when the program, decoding bytes in the locale's encoding, shows the
// text as it was written; otherwise says why not, and sets validIn to the
// encoding that reads it right, UTF-8 or GB18030, if one does. Bytes valid in
// both read right in the one whose characters are a card's.
QString encodingProblem(QTextCodec *locale, const QByteArray &bytes, QString *validIn);

// The characters of a text that no card's text holds (controls, private use,
// the replacement character, scripts other than Chinese and ASCII), as U+XXXX.
QStringList strayCharacters(const QString &text);

// Empty for a well-formed 18-character resident ID number with a right check
// digit; otherwise what is wrong with it.
QString idNumberProblem(const QString &id);

struct Photo
{
    bool base64 = false; // valid standard Base64
    QString format;      // as Qt's image reader names it; empty when unreadable
    QSize size;
    QString readerError;
};
Photo readPhoto(const QByteArray &base64);

// A card holder's item as the report shows it without --show-data: enough to
// recognise a card, not to copy it.
QString masked(int index, const QString &text);

} // namespace contract
