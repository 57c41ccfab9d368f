#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QTextCodec;

// Checks of what a reader library hands out against what the program relies on.
namespace contract {

// Whether bytes decode without a single invalid sequence.
bool validIn(QTextCodec *codec, const QByteArray &bytes);

// Empty when bytes are valid in the locale's encoding; otherwise says so, and
// sets validIn to the first of UTF-8 and GB18030 they are valid in, if either.
QString encodingProblem(QTextCodec *locale, const QByteArray &bytes, QString *validIn);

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
