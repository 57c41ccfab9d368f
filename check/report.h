#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>

// The check's report: one finding per line with its verdict, and the remedy of
// every failure on the line after it. It is kept until the check ends and then
// printed, so that card data a library puts into an early message is masked
// by items it hands out later.
class Report
{
public:
    enum Shown : quint8
    {
        Mask,    // may quote the library: masked when printed
        AsShown, // holds only what the check already masked
    };
    // Masks a line's card data; applied when the report is printed.
    using Masker = std::function<QString(const QString &)>;

    void ok(const QString &text, Shown shown = Mask);
    void warning(const QString &text, const QString &remedy = QString());
    void failure(const QString &text, const QString &remedy);
    int failureCount() const { return failures; }
    int warningCount() const { return warnings; }

    // Prints every finding, each through the masker unless it is AsShown.
    void print(const Masker &mask) const;
    // The same findings, masked alike, as a JSON array of objects with
    // "verdict", "text" and, where there is one, "remedy".
    QJsonArray toJson(const Masker &mask) const;

private:
    struct Finding
    {
        const char *verdict;
        QString text;
        QString remedy;
        Shown shown;
    };
    // A finding's text as printed: masked unless it is AsShown.
    static QString shown(const Finding &finding, const QString &text, const Masker &mask);

    QList<Finding> findings;
    int failures = 0;
    int warnings = 0;
};

// A text of the library's as the report shows it: control characters, which
// would move a terminal's cursor or change its colours, written as escapes.
QString printable(const QString &text);
// The same, in double quotes.
QString quoted(const QString &text);
