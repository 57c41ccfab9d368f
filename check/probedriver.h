#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Runs the probe (probe.h) in a child process of its own and in a process group
// of its own, and hands each of its records to the caller as it comes. The
// records come through a pipe of their own, on a descriptor that the library
// does not know; whatever the library writes to standard output and standard
// error is collected apart. Every wait has the call's deadline, and every
// process of the probe ends before run returns.
namespace probedriver {

struct End
{
    enum Kind : quint8
    {
        Done,       // the probe's last record came
        TimedOut,   // a call did not return within the timeout
        Signalled,  // the process ended on a signal
        Exited,     // the process ended without its last record
        NotStarted, // the check could not start it
    };
    Kind kind = NotStarted;
    int code = 0;          // the signal or the exit code
    QString error;         // why it did not start
    QByteArray said;       // what the library wrote to stdout and stderr, its end kept
    qint64 saidBytes = 0;  // how much it wrote in all
    QStringList leftovers; // processes of the library that outlived the probe
};

// Gets each record, its fields split at tabs, and may reset the deadline of
// the call that follows.
using Handler = std::function<void(const QList<QByteArray> &fields, bool &restartDeadline)>;

End run(const QByteArray &library, bool read, qint64 timeoutMs, const Handler &handler);

} // namespace probedriver
