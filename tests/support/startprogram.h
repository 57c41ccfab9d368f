#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <signal.h>
#include <unistd.h>

// This process's environment for a program of this build, with the locale in
// place of the caller's (LANG, LANGUAGE and every LC_ variable), then the
// given NAME=VALUE settings.
inline QProcessEnvironment programEnvironment(const QByteArray &locale,
                                              const QStringList &settings = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_"))
            environment.remove(name);
    }
    environment.insert("LC_ALL", locale);
    for (const QString &setting : settings)
        environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
    return environment;
}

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

// A process in a process group of its own, so that a test that gives up on it
// ends all it started too (the check's probe, a launcher's program) instead of
// leaving them behind as orphans.
class GroupedProcess : public QProcess
{
public:
    ~GroupedProcess() override { endGroup(); }

    // Kills the whole group and waits for the process itself.
    void endGroup()
    {
        if (state() != QProcess::NotRunning && processId() > 0)
            ::kill(-pid_t(processId()), SIGKILL);
        waitForFinished();
    }

protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};
