/*
 * Findings are appended raw in call order, and both outputs walk that same list without changing
 * it, passing text and remedy through one masking helper. Nothing here escapes a finding: callers
 * apply the free functions at the end before adding foreign text.
 */
#include "report.h"

#include <QJsonObject>

#include <cstdio>

void Report::ok(const QString &text, Shown shown)
{
    // The verdict is stored as a bare pointer, so it must outlive the report, as a string literal
    // does.
    findings.append({"ok", text, QString(), shown});
}

void Report::warning(const QString &text, const QString &remedy)
{
    findings.append({"warning", text, remedy, Mask});
    ++warnings;
}

void Report::failure(const QString &text, const QString &remedy)
{
    findings.append({"failure", text, remedy, Mask});
    ++failures;
}

QString Report::shown(const Finding &finding, const QString &text, const Masker &mask)
{
    return finding.shown == AsShown ? text : mask(text);
}

void Report::print(const Masker &mask) const
{
    for (const Finding &finding : findings) {
        // Padding to eight columns lines up the texts, since "failure" has seven letters; the
        // remedy line pads an empty verdict likewise.
        std::printf("%-8s %s\n", finding.verdict, qPrintable(shown(finding, finding.text, mask)));
        if (!finding.remedy.isEmpty())
            std::printf("%-8s remedy: %s\n", "", qPrintable(shown(finding, finding.remedy, mask)));
    }
}

QJsonArray Report::toJson(const Masker &mask) const
{
    QJsonArray array;
    for (const Finding &finding : findings) {
        QJsonObject object{{"verdict", finding.verdict},
                           {"text", shown(finding, finding.text, mask)}};
        if (!finding.remedy.isEmpty())
            object.insert("remedy", shown(finding, finding.remedy, mask));
        array.append(object);
    }
    return array;
}

QString printable(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code == '\n')
            shown += "\\n";
        else if (code == '\r')
            shown += "\\r";
        else if (code == '\t')
            shown += "\\t";
        else if (code < 0x20 || (code >= 0x7f && code < 0xa0))
            shown += QString("\\x%1").arg(code, 2, 16, QChar('0'));
        else if ((code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069))
            shown += QString("\\u%1").arg(code, 4, 16, QChar('0')); // turns the text's direction
        else
            shown += c;
    }
    return shown;
}

QString quoted(const QString &text)
{
    return "\"" + printable(text) + "\"";
}
