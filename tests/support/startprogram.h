#pragma once

#include <QProcess>
#include <QStringList>

// Starts a program of this build as the tests start it: directly, or through
// the emulator that CTest runs the tests with in a cross build (the machine
// may have no registration that would start a foreign program by itself).
inline QStringList programCommand(const QString &program, const QStringList &arguments = {})
{
    const QString emulator = QStringLiteral(IDCARD_TEST_EMULATOR);
    QStringList command = emulator.isEmpty() ? QStringList() : QStringList{emulator};
    return command << program << arguments;
}

inline void startProgram(QProcess &process, const QString &program,
                         const QStringList &arguments = {})
{
    const QStringList command = programCommand(program, arguments);
    process.start(command.first(), command.mid(1));
}
