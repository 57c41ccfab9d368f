#pragma once

#include <QTextCodec>

#include <cstring>
#include <langinfo.h>

// Qt built with ICU takes the 8-bit encoding of every Linux locale to be UTF-8,
// while a reader library hands out text in the locale's real encoding (GB18030
// under zh_CN.GB18030, say). So the program takes the encoding from the locale
// itself; the C locale keeps Qt's UTF-8. Call once the application object has
// set the locale up.
inline void useLocaleEncoding()
{
    const char *codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return;
    if (QTextCodec *codec = QTextCodec::codecForName(codeset))
        QTextCodec::setCodecForLocale(codec);
}
