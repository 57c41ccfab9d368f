// idcard-reader-check: tells an integrator why a reader library does not load
// beside idcard-reader, and whether it keeps what the program relies on. It
// never loads the library into its own process: a child process forked from it
// loads and calls it, so that a library that crashes, hangs or writes past a
// buffer ends up as a line of the report.

#include "contract.h"
#include "elffile.h"
#include "localeencoding.h"
#include "packages.h"
#include "probe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const Usage =
    R"(Usage: idcard-reader-check [--read] [--show-data] [--timeout SECONDS] [LIBRARY]

Checks the reader library that idcard-reader loads, LIBRARY or by default
libTIRV_IDCard.so in this command's own directory, which is the program's.

Without --read it does not touch the reader: it reports whether the file is
there and readable, what kind of file it is, the dynamic loader's answer and
the library's dependencies, which of the five entry points it exports, and
what getDeviceStatus says.

  --read             with a card on the reader, also do what the program does
                     (OpenDevice, readCard, GetCardInfo for the nine items and
                     the photo, CloseDevice) and check every answer
  --show-data        show the card holder's data in full; by default it is
                     masked, enough to recognise a card, not to copy it
  --timeout SECONDS  how long one call may take before it counts as hanging
                     (default 30)
  --help             show this help and exit
  --version          show the version and exit

Exit status: 0 when nothing failed, 1 when something did, 2 for a usage error.
)";

const char *const ItemNames[9] = {"name",      "sex",       "ethnic group", "birth date", "address",
                                  "ID number", "authority", "valid from",   "valid to"};

struct Options
{
    bool read = false;
    bool showData = false;
    int timeoutSeconds = 30;
    QString library;

    qint64 timeoutMs() const { return qint64(timeoutSeconds) * 1000; }
};

int usageError(const QString &message)
{
    // The exit status tells a usage error even when standard error is gone.
    (void)std::fprintf(stderr, "idcard-reader-check: %s\nTry 'idcard-reader-check --help'.\n",
                       qPrintable(message));
    return 2;
}

// The report: one finding per line with its verdict, and the remedy of every
// failure on the line after it.
class Report
{
public:
    void ok(const QString &text) { line("ok", text); }
    void warning(const QString &text, const QString &remedy = QString())
    {
        line("warning", text, remedy);
        ++warnings;
    }
    void failure(const QString &text, const QString &remedy)
    {
        line("failure", text, remedy);
        ++failures;
    }
    int failureCount() const { return failures; }
    int warningCount() const { return warnings; }

private:
    static void line(const char *verdict, const QString &text, const QString &remedy = QString())
    {
        std::printf("%-8s %s\n", verdict, qPrintable(text));
        if (!remedy.isEmpty())
            std::printf("%-8s remedy: %s\n", "", qPrintable(remedy));
    }
    int failures = 0;
    int warnings = 0;
};

QString quoted(const QString &text)
{
    return "\"" + text + "\"";
}

// What the probe said about one call.
struct Call
{
    QString entry;
    int arg = 0;
    int result = 0;
    double ms = 0;
    QByteArray message;
    bool messageEnds = true;
    QByteArray value;
    bool valueEnds = true;
};

class Checker
{
public:
    Checker(const Options &options, Report &report) : options(options), report(report) {}

    void run()
    {
        if (!checkFile())
            return;
        runProbe();
    }

private:
    QString programDir() const { return QCoreApplication::applicationDirPath(); }
    QString libDir() const
    {
        return QFileInfo(programDir() + '/' + probe::ProgramLibDir).absoluteFilePath();
    }

    // The demonstration's simulated reader, where its package installs it.
    QString demoLibrary() const
    {
        return QFileInfo(programDir() + "/../demo/bin/libTIRV_IDCard.so").absoluteFilePath();
    }

    // The file itself, before anything loads it.
    bool checkFile()
    {
        const QString &path = options.library;
        const QFileInfo file(path);
        if (!file.exists()) {
            QString remedy = "put the vendor's libTIRV_IDCard.so there: the program loads it from "
                             "its own directory, " +
                             programDir();
            const QString demo = demoLibrary();
            if (QFileInfo::exists(demo))
                remedy += "; to check the demonstration's simulated reader instead, run "
                          "idcard-reader-check " +
                          demo;
            report.failure("no file at " + path, remedy);
            return false;
        }
        if (file.isDir()) {
            report.failure(path + " is a directory",
                           "remove it and put the vendor's libTIRV_IDCard.so there instead");
            return false;
        }
        if (!file.isReadable()) {
            report.failure(path + " is not readable for this user",
                           "make it readable for every operator: chmod a+r " + path);
            return false;
        }
        report.ok(QString("file %1 exists and is readable (%2 bytes)")
                      .arg(file.absoluteFilePath())
                      .arg(file.size()));

        const ElfFile own = readElfFile("/proc/self/exe");
        const QString ownKind = machineName(own.machine, own.is64);
        library = readElfFile(path);
        if (!library.isElf) {
            fileProblem = true;
            report.failure("the file is no ELF shared object",
                           "get the vendor's libTIRV_IDCard.so for Linux on " + ownKind);
        } else if (library.machine != own.machine || library.is64 != own.is64) {
            fileProblem = true;
            QString remedy = "get the vendor's " + ownKind +
                             " build of libTIRV_IDCard.so: a library for another machine "
                             "cannot be loaded";
            const QString otherPackage =
                otherPackageRemedy(library, own, QFileInfo::exists(demoLibrary()));
            if (!otherPackage.isEmpty())
                remedy += "; " + otherPackage;
            report.failure("the file is a " + machineName(library.machine, library.is64) +
                               " ELF object; the program is " + ownKind,
                           remedy);
        } else if (!library.sharedObject) {
            fileProblem = true;
            report.failure("the file is an ELF object of the right machine, but no shared object",
                           "get the vendor's libTIRV_IDCard.so, a shared library");
        } else {
            report.ok("the file is a " + machineName(library.machine, library.is64) +
                      " ELF shared object, as the program is");
        }
        if (!library.error.isEmpty())
            report.warning("its dependencies could not be read: " + library.error);
        return true;
    }

    // Appends what a polled pipe has to give; its end closes open.
    static void drain(const pollfd &pipe, QByteArray &into, bool &open)
    {
        if (!pipe.revents)
            return;
        char chunk[65536];
        const ssize_t n = read(pipe.fd, chunk, sizeof chunk);
        open = n > 0;
        if (n > 0)
            into.append(chunk, int(n));
    }

    // Runs the probe in a child process forked from this one, reading its
    // records as they come and giving each call its time.
    void runProbe()
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            report.failure(QString("the check could not start its probe: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))),
                           "try again; the machine may be out of resources");
            return;
        }
        // The child must not inherit the report's unwritten lines. A failed
        // write leaves the stream's error flag set, which main answers.
        (void)std::fflush(stdout);
        (void)std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            _exit(probe::run(QFile::encodeName(options.library).constData(), options.read));
        }
        close(out[1]);
        close(err[1]);
        if (pid < 0) {
            close(out[0]);
            close(err[0]);
            report.failure("the check could not start its probe", "try again");
            return;
        }

        QByteArray pending, errors;
        QString inside = "loading the library";
        QDeadlineTimer deadline(options.timeoutMs());
        bool done = false, timedOut = false, outOpen = true, errOpen = true;
        while (!done && !timedOut && (outOpen || errOpen)) {
            pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
            poll(fds, 2, 50);
            drain(fds[0], pending, outOpen);
            drain(fds[1], errors, errOpen);
            int end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QList<QByteArray> fields = pending.left(end).split('\t');
                pending.remove(0, end + 1);
                handle(fields, inside, deadline);
                done = done || fields[0] == "done";
            }
            timedOut = !done && deadline.hasExpired();
        }
        // A hanging call, or whatever the library left running after the last
        // record (its threads, say), ends here.
        if (done || timedOut)
            kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(out[0]);
        close(err[0]);
        if (timedOut) {
            report.failure(
                QString("%1 did not return within %2 s").arg(inside).arg(options.timeoutSeconds),
                "the library hangs there; give this report to the vendor");
            return;
        }
        if (done)
            return;
        const QByteArray said = errors.trimmed();
        const QString lastSaid =
            said.isEmpty() ? QString() : ": " + QString::fromLocal8Bit(said).section('\n', -1);
        if (WIFSIGNALED(status)) {
            const int signal = WTERMSIG(status);
            report.failure(QString("%1 crashed with signal %2 (%3)%4")
                               .arg(inside)
                               .arg(signal)
                               .arg(QString::fromLocal8Bit(strsignal(signal)))
                               .arg(lastSaid),
                           "the library crashes there; give this report to the vendor");
        } else if (WEXITSTATUS(status) == probe::RecordLostExit) {
            report.failure(inside + " closed the standard output that the check's probe reports "
                                    "through",
                           "the check cannot judge the rest of this library; give this report "
                           "to the vendor");
        } else if (WEXITSTATUS(status) != probe::OverrunExit) {
            report.failure(QString("%1 ended the process with exit code %2%3")
                               .arg(inside)
                               .arg(WEXITSTATUS(status))
                               .arg(lastSaid),
                           "the library ends the process there; give this report to the vendor");
        }
    }

    void handle(const QList<QByteArray> &fields, QString &inside, QDeadlineTimer &deadline)
    {
        const QByteArray &kind = fields[0];
        const auto field = [&](int i) { return fields.value(i); };
        if (kind == "dependency") {
            checkDependency(QString::fromUtf8(field(1)), QString::fromUtf8(field(2)));
        } else if (kind == "loaderror") {
            report.failure(
                "the dynamic loader does not load it: " + QString::fromLocal8Bit(field(1)),
                !missing.isEmpty() ? "put the missing dependencies where the loader looks (above)"
                : fileProblem      ? "get the right file (above)"
                                   : "give the dynamic loader's message to the vendor");
        } else if (kind == "loaded") {
            report.ok("the dynamic loader loads it");
            inside = "the library";
        } else if (kind == "export") {
            checkExport(QString::fromLatin1(field(1)), field(2) == "1");
        } else if (kind == "enter") {
            inside = QString::fromLatin1(field(1));
            if (inside == "GetCardInfo")
                inside += " for index " + QString::fromLatin1(field(2));
            deadline.setRemainingTime(options.timeoutMs());
        } else if (kind == "return") {
            Call call;
            call.entry = QString::fromLatin1(field(1));
            call.arg = field(2).toInt();
            call.result = field(3).toInt();
            call.ms = double(field(4).toLongLong()) / 1000.0;
            call.message = QByteArray::fromHex(field(5));
            call.messageEnds = field(6) == "1";
            call.value = QByteArray::fromHex(field(7));
            call.valueEnds = field(8) == "1";
            checkCall(call);
            inside = "the library";
            deadline.setRemainingTime(options.timeoutMs());
        } else if (kind == "overrun") {
            const bool message = field(2) == "message";
            report.failure(QString("%1 writes past the end of its %2-byte %3 buffer")
                               .arg(inside)
                               .arg(message ? probe::MessageSize : probe::ValueSize)
                               .arg(message ? "message" : "value"),
                           "this corrupts the program's memory; give this report to the vendor");
        }
    }

    void checkDependency(const QString &name, const QString &path)
    {
        if (path != "-") {
            report.ok("dependency " + name + ": " + path);
            return;
        }
        missing << name;
        if (library.runpath.isEmpty()) {
            report.failure("dependency " + name + " cannot be found",
                           "put " + name + " into " + libDir() +
                               ", which the program searches for its reader library's "
                               "dependencies");
        } else {
            report.failure("dependency " + name + " cannot be found",
                           "the library names its own search path (RUNPATH " +
                               library.runpath.join(':') +
                               "), which takes the place of the program's " + libDir() + ": put " +
                               name + " into one of its directories");
        }
    }

    void checkExport(const QString &name, bool exported)
    {
        if (exported)
            report.ok("exports " + name);
        else if (name == "getDeviceStatus")
            report.warning("does not export getDeviceStatus, which the program never calls; the "
                           "check cannot ask for the reader's status");
        else
            report.failure("does not export " + name,
                           "the program needs all of OpenDevice, CloseDevice, readCard and "
                           "GetCardInfo (nm -D --defined-only lists what the library exports); "
                           "ask the vendor for a library with these entry points");
    }

    // A text the library handed out: terminated, and valid in the locale's
    // encoding as the program decodes it.
    QString text(const QString &what, const QByteArray &bytes, bool ends, int size,
                 bool *wellEncoded = nullptr)
    {
        if (!ends) {
            report.failure(QString("%1 has no NUL within its %2-byte buffer").arg(what).arg(size),
                           "the library must end every text with a NUL inside the buffer (the "
                           "program cuts it at the buffer's end); give this report to the vendor");
        }
        QTextCodec *codec = QTextCodec::codecForLocale();
        QString valid;
        const QString problem = contract::encodingProblem(codec, bytes, &valid);
        if (wellEncoded)
            *wellEncoded = problem.isEmpty();
        if (!problem.isEmpty()) {
            report.failure(what + " is " + problem,
                           valid.isEmpty()
                               ? "the library's text is in no encoding the program can show; "
                                 "give this report to the vendor"
                               : "start the program under a " + valid +
                                     " locale: from the desktop menu set IDCARD_LOCALE=" +
                                     (valid == "GB18030" ? "zh_CN.GB18030" : "zh_CN.UTF-8") +
                                     " in the session's environment, or run LC_ALL=" +
                                     (valid == "GB18030" ? "zh_CN.GB18030" : "zh_CN.UTF-8") +
                                     " idcard-reader");
        }
        return codec->toUnicode(bytes);
    }

    void checkCall(const Call &call)
    {
        const bool item = call.entry == "GetCardInfo";
        const QString name = item ? QString("GetCardInfo(%1)").arg(call.arg)
                                  : call.entry + (call.entry == "OpenDevice" ? "(-1)" : QString());
        const QString message =
            text(name + "'s message", call.message, call.messageEnds, probe::MessageSize);
        const QString took = call.ms < 1 ? QString("%1 us").arg(qRound(call.ms * 1000))
                                         : QString("%1 ms").arg(call.ms, 0, 'f', 1);
        const QString answer = QString("%1 gave %2 in %3, message %4")
                                   .arg(name)
                                   .arg(call.result)
                                   .arg(took)
                                   .arg(quoted(message));
        if (call.entry == "readCard" && call.result != probe::ReadSuccess) {
            report.failure(answer + "; no card was read, so no item could be checked",
                           "lay a card on the reader and run the check again; the message "
                           "says why the read failed");
        } else if (item) {
            report.ok(answer);
            checkItem(call);
        } else if (call.entry == "readCard" || call.result == 0) {
            report.ok(answer);
        } else {
            // The program looks at no result but readCard's.
            report.warning(answer);
        }
    }

    void checkItem(const Call &call)
    {
        if (call.arg == 11) {
            checkPhoto(call);
            return;
        }
        const QString what = QString("item %1 (%2)").arg(call.arg).arg(ItemNames[call.arg]);
        bool wellEncoded = false;
        const QString value =
            text(what, call.value, call.valueEnds, probe::ValueSize, &wellEncoded);
        const QString shown = options.showData ? value : contract::masked(call.arg, value);
        if (value.isEmpty())
            report.warning(what + " is empty");
        else if (wellEncoded)
            report.ok(what + ": " + quoted(shown));
        if (call.arg == 5 && !value.isEmpty()) {
            const QString problem = contract::idNumberProblem(value);
            if (problem.isEmpty())
                report.ok("the ID number has the resident ID form and a right check digit");
            else
                report.failure("the ID number is wrong: " + problem,
                               "the program shows it as the library gives it; check the card, "
                               "and give this report to the vendor");
        }
    }

    void checkPhoto(const Call &call)
    {
        if (!call.valueEnds) {
            report.failure(
                QString("the photo has no NUL within its %1-byte buffer").arg(probe::ValueSize),
                "give this report to the vendor");
        }
        const contract::Photo photo = contract::readPhoto(call.value);
        if (!photo.base64)
            report.failure("the photo is no valid standard Base64 text",
                           "the program decodes it leniently and may show no picture; give this "
                           "report to the vendor");
        if (photo.format.isEmpty()) {
            report.failure("Qt cannot read the photo as an image: " + photo.readerError,
                           "the program shows no photo; give this report to the vendor");
        } else {
            report.ok(QString("the photo is a %1 image of %2 x %3 pixels, which Qt reads")
                          .arg(photo.format.toUpper())
                          .arg(photo.size.width())
                          .arg(photo.size.height()));
        }
    }

    const Options &options;
    Report &report;
    ElfFile library;
    bool fileProblem = false;
    QStringList missing;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    useLocaleEncoding();
    Options options;
    const QStringList arguments = app.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == "--help") {
            return std::fputs(Usage, stdout) == EOF ? 1 : 0;
        } else if (argument == "--version") {
            std::printf("idcard-reader-check %s\n", IDCARD_VERSION);
            return 0;
        } else if (argument == "--read") {
            options.read = true;
        } else if (argument == "--show-data") {
            options.showData = true;
        } else if (argument == "--timeout") {
            bool number = false;
            options.timeoutSeconds = arguments.value(++i).toInt(&number);
            if (!number || options.timeoutSeconds <= 0)
                return usageError("--timeout needs a number of seconds greater than 0");
        } else if (argument.startsWith('-') && argument != "-") {
            return usageError("unknown option '" + argument + "'");
        } else if (!options.library.isEmpty()) {
            return usageError("only one LIBRARY may be given");
        } else {
            options.library = argument;
        }
    }
    // An absolute path, so that the loader takes this very file: a bare name
    // would send it searching its own paths.
    options.library = options.library.isEmpty()
                          ? QCoreApplication::applicationDirPath() + "/libTIRV_IDCard.so"
                          : QFileInfo(options.library).absoluteFilePath();

    std::printf("idcard-reader-check: the reader library %s%s\n\n", qPrintable(options.library),
                options.read ? ", with a read of the card on the reader" : "");
    Report report;
    Checker(options, report).run();

    const int failures = report.failureCount(), warnings = report.warningCount();
    std::printf("\n%d failure%s, %d warning%s\n", failures, failures == 1 ? "" : "s", warnings,
                warnings == 1 ? "" : "s");
    std::printf("idcard-reader-check %s, Qt %s, locale %s, codeset %s, the program decodes "
                "the library's text as %s\n",
                IDCARD_VERSION, qVersion(), std::setlocale(LC_CTYPE, nullptr), nl_langinfo(CODESET),
                QTextCodec::codecForLocale()->name().constData());
    // A report cut short (a full disk, a closed pipe) must not pass for a whole one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        (void)std::fprintf(stderr, "idcard-reader-check: the report could not be written\n");
        return 1;
    }
    return report.failureCount() > 0 ? 1 : 0;
}
