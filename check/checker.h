#pragma once

#include "report.h"

#include <QString>

// What the check was asked to do.
struct Options
{
    bool read = false;
    bool showData = false;
    int timeoutSeconds = 30;
    QString library;

    qint64 timeoutMs() const { return qint64(timeoutSeconds) * 1000; }
};

// Checks the library as the options say, into report. Returns the masker of
// the report's card data, which knows every item the library handed out.
Report::Masker checkLibrary(const Options &options, Report &report);

// The user the check runs as, "user NAME (uid N)": an operator may lack
// access that root has.
QString userName();
// That user's name alone, or empty.
QString loginName();
