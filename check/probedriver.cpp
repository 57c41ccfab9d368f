#include "probedriver.h"

#include "probe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace probedriver {
namespace {

// How much of the library's own output the report keeps: its end, where a
// crashing library leaves its last words.
constexpr int SaidKept = 4096;
// The probe's records go to the first free descriptor from here on, above
// those a library opens, closes or redirects in its first moves.
constexpr int RecordFdFloor = 100;
// How often the wait for the probe's end looks again.
constexpr int PollMs = 50;

void closeBoth(const int (&fds)[2])
{
    close(fds[0]);
    close(fds[1]);
}

// Appends what the library wrote, keeping the end; false once it is closed.
bool drainSaid(int fd, End &end)
{
    char chunk[16384];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    end.said.append(chunk, int(n));
    end.saidBytes += n;
    if (end.said.size() > 2 * SaidKept)
        end.said = end.said.right(SaidKept);
    return true;
}

// The processes of the probe's group but the probe itself, as "name (pid N)".
QStringList groupMembers(pid_t group)
{
    QStringList members;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool number = false;
        const int id = pid.toInt(&number);
        if (!number || id == group)
            continue;
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 2 && rest[2].toInt() == group)
            members << QString("%1 (pid %2)")
                           .arg(QString::fromLocal8Bit(line.mid(open + 1, close - open - 1)))
                           .arg(id);
    }
    return members;
}

// The child's side: records to a descriptor of their own, the library's
// standard output and standard error to the other pipe, nothing to read.
[[noreturn]] void startProbe(const QByteArray &library, bool read, const int (&records)[2],
                             const int (&said)[2])
{
    setpgid(0, 0);
    const int recordFd = fcntl(records[1], F_DUPFD_CLOEXEC, RecordFdFloor);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (recordFd < 0 || nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 ||
        dup2(said[1], STDOUT_FILENO) < 0 || dup2(said[1], STDERR_FILENO) < 0)
        _exit(probe::RecordLostExit);
    close(nothing);
    closeBoth(records);
    closeBoth(said);
    _exit(probe::run(library.constData(), read, recordFd));
}

} // namespace

End run(const QByteArray &library, bool read, qint64 timeoutMs, const Handler &handler)
{
    End end;
    int records[2], said[2];
    if (pipe2(records, O_CLOEXEC) != 0) {
        end.error = QString::fromLocal8Bit(std::strerror(errno));
        return end;
    }
    if (pipe2(said, O_CLOEXEC) != 0) {
        end.error = QString::fromLocal8Bit(std::strerror(errno));
        closeBoth(records);
        return end;
    }
    // The child must not inherit the report's unwritten lines. A failed
    // write leaves the stream's error flag set, which the check answers.
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0)
        startProbe(library, read, records, said);
    close(records[1]);
    close(said[1]);
    if (pid < 0) {
        end.error = QString::fromLocal8Bit(std::strerror(errno));
        close(records[0]);
        close(said[0]);
        return end;
    }
    // Either side may set the group first; the other's call then fails harmlessly.
    setpgid(pid, pid);

    QByteArray pending;
    QDeadlineTimer deadline(timeoutMs);
    bool recordsOpen = true, saidOpen = true, done = false, timedOut = false;
    while (!done && recordsOpen) {
        if (deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        pollfd fds[2] = {{records[0], POLLIN, 0}, {saidOpen ? said[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, int(qMin<qint64>(deadline.remainingTime(), PollMs))) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            saidOpen = drainSaid(said[0], end);
        if (fds[0].revents) {
            char chunk[65536];
            const ssize_t n = ::read(records[0], chunk, sizeof chunk);
            if (n > 0)
                pending.append(chunk, int(n));
            else if (n == 0 || errno != EINTR)
                recordsOpen = false;
        }
        int at;
        while (!done && (at = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> fields = pending.left(at).split('\t');
            pending.remove(0, at + 1);
            bool restart = false;
            handler(fields, restart);
            if (restart)
                deadline.setRemainingTime(timeoutMs);
            done = fields[0] == "done";
        }
    }

    // Records that end without the last one: the probe is ending, or the
    // library closed them and goes on, which the call's deadline bounds.
    int status = 0;
    bool reaped = false;
    while (!done && !timedOut && !(reaped = waitpid(pid, &status, WNOHANG) == pid)) {
        if (deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        pollfd fd = {saidOpen ? said[0] : -1, POLLIN, 0};
        if (poll(&fd, 1, PollMs) > 0)
            saidOpen = drainSaid(said[0], end);
    }
    if (!reaped) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Whatever the library started ends with the probe, and is named first.
    end.leftovers = groupMembers(pid);
    kill(-pid, SIGKILL);
    // What is left in the pipe; a process outside the group may hold it open.
    pollfd fd = {said[0], POLLIN, 0};
    while (saidOpen && poll(&fd, 1, 0) > 0)
        saidOpen = drainSaid(said[0], end);
    close(records[0]);
    close(said[0]);
    if (end.said.size() > SaidKept)
        end.said = end.said.right(SaidKept);

    if (done) {
        end.kind = End::Done;
    } else if (timedOut) {
        end.kind = End::TimedOut;
    } else if (WIFSIGNALED(status)) {
        end.kind = End::Signalled;
        end.code = WTERMSIG(status);
    } else {
        end.kind = End::Exited;
        end.code = WEXITSTATUS(status);
    }
    return end;
}

} // namespace probedriver
