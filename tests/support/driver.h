#pragma once

#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

// The side of the tests that start the program with the driver
// (tests/shipped/driver.cpp) preloaded: the settings that tell it what to
// press, and the report it leaves.
namespace driver {

// The exit code the driver ends the event loop with, which main must return.
constexpr int ExitCode = 37;

// Has the driver press the buttons, given by object name, and report to the file.
inline void configure(QProcessEnvironment &environment, const QString &buttons,
                      const QString &report)
{
    environment.insert("IDCARD_DRIVE", buttons);
    environment.insert("IDCARD_DRIVE_REPORT", report);
    environment.insert("IDCARD_DRIVE_EXIT", QString::number(ExitCode));
    // In the sanitizer build the preloaded driver comes before the sanitizer's
    // runtime, which is harmless here.
    environment.insert("ASAN_OPTIONS",
                       environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
}

// The report's lines as key and value: "field lineEdit_5" maps to its text.
inline QMap<QString, QString> report(const QString &path)
{
    QMap<QString, QString> map;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return map;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        const bool field = line.startsWith("field ");
        const int split = line.indexOf(' ', field ? 6 : 0);
        if (split > 0)
            map.insert(line.left(split), line.mid(split + 1));
    }
    return map;
}

} // namespace driver
