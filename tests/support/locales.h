#pragma once

#include <QByteArray>
#include <QString>

#include <locale.h>

// Why a test cannot run under a locale: empty when the locale is installed,
// else which one is missing and how to get it, so that a missing prerequisite
// never shows as a bare mismatch of texts.
inline QString missingLocale(const QByteArray &name)
{
    if (locale_t locale = newlocale(LC_ALL_MASK, name.constData(), nullptr)) {
        freelocale(locale);
        return QString();
    }
    const QString text = QString::fromLatin1(name);
    return QStringLiteral("the locale %1 is not installed; generate it with: localedef -i %2 -f %3 "
                          "%1 (scripts/test --quick installs all the tests need)")
        .arg(text, text.section('.', 0, 0), text.section('.', 1));
}
