/*
 * Judges one reader library and writes its findings into a Report, with remedies for the failures.
 * checkLibrary builds a Checker, which first examines the file on disk and its dependencies, then
 * has probedriver load and call the library and judges the records as they arrive in handle. What
 * the first stage learns, such as a wrong machine or a missing dependency, shapes the remedy given
 * when loading fails. The item texts gathered from the records feed the masker, so it has to be
 * made after the run.
 */
#include "checker.h"

#include "contract.h"
#include "dependencies.h"
#include "elffile.h"
#include "packages.h"
#include "probe.h"
#include "probedriver.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QTextCodec>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

// Indexed by GetCardInfo's index, 0 to 8. The photo's index 11 has no name here, so it must be
// turned aside before any lookup.
const char *const ItemNames[9] = {"name",      "sex",       "ethnic group", "birth date", "address",
                                  "ID number", "authority", "valid from",   "valid to"};

// What the probe said about one call.
struct Call
{
    QString entry;
    // For GetCardInfo this is the item's index, which handle has limited to 0 to 8 or 11.
    int arg = 0;
    int result = 0;
    double ms = 0;
    QByteArray message;
    // False when the buffer held no NUL, which text() reports as a fault.
    bool messageEnds = true;
    QByteArray value;
    bool valueEnds = true;
};

// The state of a single check. Flags and texts kept here link the file stage to the probe stage
// and one record to the next, so an object serves one run. The options and the report are held by
// reference and must outlive it.
class Checker
{
public:
    Checker(const Options &options, Report &report) : options(options), report(report) {}

    void run()
    {
        // False means there is no file that could be opened. A file of the wrong kind or machine
        // still goes to the probe, so that the loader's own message is reported too.
        if (!checkFile())
            return;
        runProbe();
    }

    // Masks every item that is masked in its own line wherever it turns up,
    // the longest first, so that an item inside another is masked with it.
    Report::Masker masker() const
    {
        if (options.showData)
            return [](const QString &text) { return text; };
        QList<QPair<QString, QString>> secrets;
        for (auto item = items.cbegin(); item != items.cend(); ++item) {
            // An item counts as secret only if masked() changes it. One that its own line shows in
            // full needs no hiding elsewhere.
            const QString shown = contract::masked(item.key(), item.value());
            if (shown != item.value())
                secrets.append({item.value(), shown});
        }
        // Were "12" replaced before "41250", the longer text would no longer match and its other
        // digits would stay readable.
        std::sort(secrets.begin(), secrets.end(),
                  [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        // The pairs are captured by value, so the masker stays usable after the Checker is gone,
        // as it is once checkLibrary returns.
        return [secrets](const QString &text) {
            QString masked = text;
            for (const auto &secret : secrets)
                masked.replace(secret.first, secret.second);
            return masked;
        };
    }

private:
    QString programDir() const { return QCoreApplication::applicationDirPath(); }
    QString libDir() const
    {
        // The dependency search and the remedies share this path, so the advice names the
        // directory that was searched.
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
        // exists() follows the link, so a dangling one must be caught here; further down it would
        // be reported as no file at all.
        if (file.isSymLink() && !file.exists()) {
            report.failure(path + " is a symbolic link to " + file.symLinkTarget() +
                               ", which is not there",
                           "put the vendor's libTIRV_IDCard.so there, or point the link at it");
            return false;
        }
        // Without search permission on a directory, exists() is false for the files in it, so this
        // test has to come before the one for a missing file.
        const QString closed = closedDirectory(path);
        if (!closed.isEmpty()) {
            report.failure("the directory " + closed + " cannot be searched by " + userName() +
                               ", so the check cannot open " + path,
                           "let every operator search it: chmod a+x " + closed);
            return false;
        }
        if (!file.exists()) {
            QString remedy = "put the vendor's libTIRV_IDCard.so there: the program loads it from "
                             "its own directory, " +
                             programDir();
            // The simulated reader is mentioned only where it is installed, so the remedy never
            // names a path that is not there.
            const QString demo = demoLibrary();
            if (QFileInfo::exists(demo))
                remedy += "; to check the demonstration's simulated reader instead, run "
                          "idcard-reader-check " +
                          demo;
            report.failure("no file at " + path, remedy);
            return false;
        }
        // A directory passes exists(), and often isReadable() as well, so it needs a test of its
        // own.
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

        // This is the running check itself. Its machine and word size are taken as the program's;
        // the program's own file is not read.
        const ElfFile own = readElfFile("/proc/self/exe");
        const QString ownKind = machineName(own.machine, own.is64);
        library = readElfFile(path);
        if (!library.isElf) {
            // From here on a fault sets fileProblem instead of returning: the probe still runs,
            // and a loader error then points back to this finding.
            fileProblem = true;
            report.failure("the file is no ELF shared object",
                           "get the vendor's libTIRV_IDCard.so for Linux on " + ownKind);
        } else if (library.machine != own.machine || library.is64 != own.is64) {
            fileProblem = true;
            QString remedy = "get the vendor's " + ownKind +
                             " build of libTIRV_IDCard.so: a library for another machine "
                             "cannot be loaded";
            // This may come back empty, and then the remedy stays as it is.
            const QString otherPackage =
                otherPackageRemedy(library, own, QFileInfo::exists(demoLibrary()));
            if (!otherPackage.isEmpty())
                remedy += "; " + otherPackage;
            report.failure("the file is a " + machineName(library.machine, library.is64) +
                               " ELF object; the program is " + ownKind,
                           remedy);
        } else if (!library.sharedObject) {
            // An ELF file may also be a relocatable object or a core dump, which the dynamic
            // loader cannot load even on the right machine.
            fileProblem = true;
            report.failure("the file is an ELF object of the right machine, but no shared object",
                           "get the vendor's libTIRV_IDCard.so, a shared library");
        } else {
            report.ok("the file is a " + machineName(library.machine, library.is64) +
                      " ELF shared object, as the program is");
        }
        // This is only a warning, because the probe shows afterwards whether the loader accepts
        // the library.
        if (!library.error.isEmpty())
            report.warning("its dependencies could not be read: " + library.error);
        // The dependencies of a library for another machine are that
        // machine's: the loader of this one would never look for them.
        if (!fileProblem) {
            for (const Dependency &dependency :
                 dependencyTree(file.absoluteFilePath(), library, libDir()))
                checkDependency(dependency);
        }
        return true;
    }

    // Runs the probe and judges its records as they come, then how it ended.
    void runProbe()
    {
        // Says what was running, in case the probe stops without another record. handle sets it to
        // the entry point at "enter" and back to "the library" at "return", so a hang while the
        // third item is read is reported as "GetCardInfo for index 2 did not return within ...".
        QString inside = "loading the library";
        const probedriver::End end =
            probedriver::run(QFile::encodeName(options.library), options.read, options.timeoutMs(),
                             [&](const QList<QByteArray> &fields, bool &restartDeadline) {
                                 restartDeadline = handle(fields, inside);
                             });
        switch (end.kind) {
        case probedriver::End::NotStarted:
            report.failure("the check could not start its probe: " + end.error,
                           "try again; the machine may be out of resources");
            // Nothing ran, so there are no leftovers and no output to report. The other endings
            // break out of the switch and reach those lines.
            return;
        case probedriver::End::TimedOut:
            report.failure(
                QString("%1 did not return within %2 s").arg(inside).arg(options.timeoutSeconds),
                "the library hangs there; give this report to the vendor");
            break;
        case probedriver::End::Signalled:
            // end.code is a signal number in this case, and an exit code under Exited.
            report.failure(QString("%1 crashed with signal %2 (%3)%4")
                               .arg(inside)
                               .arg(end.code)
                               .arg(QString::fromLocal8Bit(strsignal(end.code)))
                               .arg(lastSaid(end)),
                           "the library crashes there; give this report to the vendor");
            break;
        case probedriver::End::Exited:
            // An overrun ends the probe, and has its own line.
            if (overrun)
                break;
            // A library may itself call exit with this very number, and the code alone cannot tell
            // the two apart, so the line names both.
            if (end.code == probe::RecordLostExit)
                report.failure(inside +
                                   " took away the descriptor that the check's probe "
                                   "reports through (or ended the process with exit code " +
                                   QString::number(end.code) + ")",
                               "the check cannot judge the rest of this library; give this "
                               "report to the vendor");
            else
                report.failure(QString("%1 ended the process with exit code %2%3")
                                   .arg(inside)
                                   .arg(end.code)
                                   .arg(lastSaid(end)),
                               "the library ends the process there; give this report to the "
                               "vendor");
            break;
        // The findings were reported as their records came, so a normal end adds none.
        case probedriver::End::Done:
            break;
        }
        if (!end.leftovers.isEmpty())
            report.warning("the library started processes that still ran after the probe's "
                           "last call, which the check ended: " +
                               printable(end.leftovers.join(", ")),
                           "the program leaves them running; ask the vendor what they are for");
        if (end.saidBytes > 0)
            report.ok(QString("the library wrote %1 bytes to standard output and standard error, "
                              "which the program passes on; the last line: %2")
                          .arg(end.saidBytes)
                          .arg(quoted(lastLine(end))));
    }

    // The last line the library wrote; the report masks it.
    static QString lastLine(const probedriver::End &end)
    {
        // Trimming comes first: "a\nb\n" becomes "a\nb", whose last section is "b". With the
        // closing newline left in place the last section would be empty.
        return QString::fromLocal8Bit(end.said.trimmed()).section('\n', -1);
    }
    static QString lastSaid(const probedriver::End &end)
    {
        // Brings its own ": ", so callers append it without a test. Output made only of white
        // space adds nothing.
        return end.said.trimmed().isEmpty() ? QString() : ": " + quoted(lastLine(end));
    }

    // One record of the probe; true when the deadline of the next call starts
    // now. A record that does not parse is a finding of its own.
    bool handle(const QList<QByteArray> &fields, QString &inside)
    {
        // Read without a bounds check, so a record must have at least one field.
        const QByteArray &kind = fields[0];
        const auto field = [&](int i) { return fields.value(i); };
        // Returns false, so that a caller can report and leave in one statement. The cut at 200
        // bytes bounds what stray output can add to the report, and Latin-1 gives every byte a
        // character, whatever was written.
        const auto malformed = [&] {
            report.failure("a record of the check's probe is malformed: " +
                               quoted(QString::fromLatin1(fields.join(' ').left(200))),
                           "the library may write to descriptors it did not open; the check "
                           "cannot judge it; give this report to the vendor");
            return false;
        };
        // The counts include the kind itself. A "return" has nine: kind, entry point, argument,
        // result, microseconds, message in hex, its NUL flag, value in hex and its NUL flag.
        static const QHash<QByteArray, int> FieldCounts = {
            {"loaderror", 2}, {"loaded", 1},  {"export", 3}, {"enter", 3},
            {"return", 9},    {"overrun", 3}, {"done", 1}};
        // An unknown kind gives -1, which no list size equals, so the same test refuses it.
        if (FieldCounts.value(kind, -1) != fields.size())
            return malformed();
        if (kind == "loaderror") {
            // At most one of the two flags is set, since checkFile skips the dependencies of a
            // file it has already faulted.
            report.failure("the dynamic loader does not load it: " +
                               QString::fromLocal8Bit(field(1)),
                           dependencyProblem ? "mend the dependencies above"
                           : fileProblem     ? "get the right file (above)"
                                             : "give the dynamic loader's message to the vendor");
        } else if (kind == "loaded") {
            report.ok("the dynamic loader loads it");
            // A crash between two calls is laid to the library as a whole, not to the step before
            // it.
            inside = "the library";
        } else if (kind == "export") {
            // The library may write into the stream of records, so names and flags are checked
            // before a line is built from them.
            if (!probe::isEntry(field(1)) || (field(2) != "0" && field(2) != "1"))
                return malformed();
            checkExport(QString::fromLatin1(field(1)), field(2) == "1");
        } else if (kind == "enter") {
            bool number = false;
            const int arg = field(2).toInt(&number);
            if (!probe::isEntry(field(1)) || !number)
                return malformed();
            inside = QString::fromLatin1(field(1));
            if (inside == "GetCardInfo")
                inside += " for index " + QString::number(arg);
            // Each call gets a full time limit of its own. "loaded" and "export" return false and
            // leave the running deadline alone.
            return true;
        } else if (kind == "return") {
            Call call;
            // One slot each for the argument, the result and the time, and the last for both hex
            // fields. A failed conversion gives 0, which is also a proper value, so the flags must
            // be kept.
            bool numbers[4] = {};
            call.entry = QString::fromLatin1(field(1));
            call.arg = field(2).toInt(&numbers[0]);
            call.result = field(3).toInt(&numbers[1]);
            // The record holds microseconds: "1500" becomes 1.5 ms.
            call.ms = double(field(4).toLongLong(&numbers[2])) / 1000.0;
            // fromHex skips characters that are no hex digits, so a field is accepted only if it
            // survives the way there and back. "4F" returns as "4f" and is refused, and so is an
            // odd number of digits.
            numbers[3] = QByteArray::fromHex(field(5)).toHex() == field(5) &&
                         QByteArray::fromHex(field(7)).toHex() == field(7);
            const bool flags =
                (field(6) == "0" || field(6) == "1") && (field(8) == "0" || field(8) == "1");
            // checkItem uses the argument as an index into ItemNames, so a value such as 9 must
            // not get through. For the other entry points the argument is not limited.
            const bool item = call.entry == "GetCardInfo";
            if (!probe::isEntry(field(1)) || !numbers[0] || !numbers[1] || !numbers[2] ||
                !numbers[3] || !flags ||
                (item && !((call.arg >= 0 && call.arg < 9) || call.arg == 11)))
                return malformed();
            call.message = QByteArray::fromHex(field(5));
            call.messageEnds = field(6) == "1";
            call.value = QByteArray::fromHex(field(7));
            call.valueEnds = field(8) == "1";
            checkCall(call);
            inside = "the library";
            return true;
        } else if (kind == "overrun") {
            // Anything but "message" is taken for the value buffer. The call is named from inside,
            // which still holds the entry point last entered.
            const bool message = field(2) == "message";
            // Keeps runProbe from reporting the probe's exit as a second failure.
            overrun = true;
            report.failure(QString("%1 writes past the end of its %2-byte %3 buffer")
                               .arg(inside)
                               .arg(message ? probe::MessageSize : probe::ValueSize)
                               .arg(message ? "message" : "value"),
                           "this corrupts the program's memory; give this report to the vendor");
        }
        // "done" also ends here, with nothing to report.
        return false;
    }
    // Gives one object of the dependency tree its line. States with a known path are settled in
    // the switch; a name found nowhere goes on to the end, where the remedy depends on whose
    // library it seems to be.
    void checkDependency(const Dependency &dependency)
    {
        const QString &name = dependency.name;
        const QString what = dependency.depth == 1
                                 ? "dependency " + name
                                 : "dependency " + name + " of " + dependency.neededBy;
        // Each object of the system's has its own dependencies in the system.
        if (dependency.state == Dependency::Found) {
            // Only system objects at depth 2 and beyond pass without a line. A direct dependency,
            // or one from outside the system, is listed.
            if (dependency.depth == 1 || !dependency.system)
                report.ok(what + ": " + dependency.path);
            return;
        }
        // Set for indirect dependencies too, as the loader needs the whole tree. A later loader
        // error then refers the reader to these lines.
        dependencyProblem = true;
        const QString user = userName();
        switch (dependency.state) {
        // Cannot occur here, having returned above. As the switch has no default label, a compiler
        // can still warn about a state that is not listed.
        case Dependency::Found:
            break;
        case Dependency::Unreadable:
            report.failure(what + ": " + dependency.path + " is not readable for " + user,
                           "make it readable for every operator: chmod a+r " + dependency.path);
            return;
        case Dependency::ClosedDirectory:
            report.failure(what + ": the directory " + dependency.path + " cannot be searched by " +
                               user,
                           "let every operator search it: chmod a+x " + dependency.path);
            return;
        case Dependency::DanglingLink:
            report.failure(what + ": " + dependency.path + " is a symbolic link to " +
                               dependency.target + ", which is not there",
                           "put " + name + "'s file there, as " + dependency.target +
                               ", or point the link at it");
            return;
        case Dependency::Missing:
            break;
        }
        // An empty answer means that no system package is known for the name, and the remedies
        // further down apply.
        const QString package = systemPackage(name);
        const QString architecture = debianArchitecture(library);
        if (!package.isEmpty()) {
            // A package "libx" and the architecture "amd64" give "libx:amd64", so that apt
            // installs the build matching the library's machine.
            const QString full = architecture.isEmpty() ? package : package + ':' + architecture;
            report.failure(what + " cannot be found",
                           name + " is a library of the system, in Debian's package " + full +
                               ": install it, as root: apt install " + full);
            return;
        }
        const QString orSystem = "; if it is no file of the vendor's but a library of the system, "
                                 "find its package with apt-file search " +
                                 name + " (as root: apt install apt-file; apt-file update)";
        // The loader looks up an object's dependencies in that object's own RUNPATH if it has one,
        // and then ignores the RPATH of the objects that loaded it. The program's directory is
        // therefore good advice only when this list is empty.
        if (dependency.runpath.isEmpty()) {
            report.failure(what + " cannot be found",
                           "put " + name + " into " + libDir() +
                               ", which the program searches for its reader library's "
                               "dependencies" +
                               orSystem);
        } else {
            report.failure(what + " cannot be found",
                           "the object that needs it names its own search path (RUNPATH " +
                               dependency.runpath.join(':') +
                               "), which takes the place of the program's " + libDir() + ": put " +
                               name + " into one of its directories" + orSystem);
        }
    }

    // Only getDeviceStatus may be missing at the price of a warning. Any other name is a failure,
    // because the window's commands call it.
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
                 bool *wellEncoded = nullptr, bool programShows = true)
    {
        // A text the program never shows harms nothing there.
        const auto fault = [&](const QString &finding, const QString &remedy) {
            // Only checkCall passes false, for getDeviceStatus's message.
            if (programShows)
                report.failure(finding, remedy);
            else
                report.warning(finding + ", which the program never asks for", remedy);
        };
        // The missing NUL and the encoding are judged apart, so one text can bring two findings.
        if (!ends) {
            fault(QString("%1 has no NUL within its %2-byte buffer").arg(what).arg(size),
                  "the library must end every text with a NUL inside the buffer (the program "
                  "cuts it at the buffer's end); give this report to the vendor");
        }
        // The program's fromLocal8Bit decodes with this codec as well, so the verdict holds for
        // the locale the check runs under. The same bytes may pass under zh_CN.GB18030 and fail
        // under a UTF-8 locale.
        QTextCodec *codec = QTextCodec::codecForLocale();
        QString valid;
        const QString problem = contract::encodingProblem(codec, bytes, &valid);
        // Callers that have no use for the answer, as for messages, pass null.
        if (wellEncoded)
            *wellEncoded = problem.isEmpty();
        if (!problem.isEmpty()) {
            // valid names an encoding that the bytes do fit, if one was found. Only then can
            // another locale be the remedy.
            fault(what + " is " + problem,
                  valid.isEmpty() ? "the library's text is in no encoding the program can show; "
                                    "give this report to the vendor"
                                  : localeRemedy(valid));
        }
        // Decoded even after a fault, so that the caller still has a text to quote and to mask.
        return codec->toUnicode(bytes);
    }

    // How to start the program under a locale of the encoding, and to make
    // that locale where the machine lacks it, in steps that a later
    // locale-gen keeps.
    static QString localeRemedy(const QString &encoding)
    {
        // Every encoding other than GB18030 is given the UTF-8 locale.
        const QString locale = encoding == "GB18030" ? "zh_CN.GB18030" : "zh_CN.UTF-8";
        QString remedy = "start the program under a " + encoding +
                         " locale: from the desktop menu set IDCARD_LOCALE=" + locale +
                         " in the session's environment, or run LC_ALL=" + locale +
                         " idcard-reader";
        // newlocale returns null when the machine lacks the locale. Trying it this way leaves the
        // locale of the process as it is, but the object made belongs to this code and has to be
        // freed.
        if (locale_t made = newlocale(LC_ALL_MASK, locale.toLatin1().constData(), nullptr)) {
            freelocale(made);
            return remedy;
        }
        // For GB18030 the line to add reads "zh_CN.GB18030 GB18030": the locale, a space and its
        // character set.
        return remedy + "; this machine lacks the locale " + locale +
               ": as root, apt install locales, add the line \"" + locale + ' ' + encoding +
               "\" to /etc/locale.gen and run locale-gen";
    }

    // Judges a finished call: first its message, then its result. Only readCard's result can be a
    // failure, as it is the one result the program acts on.
    void checkCall(const Call &call)
    {
        const bool item = call.entry == "GetCardInfo";
        // Gives "GetCardInfo(3)", "OpenDevice(-1)" or plain "readCard". The -1 is fixed text,
        // matching the port the program passes.
        const QString name = item ? QString("GetCardInfo(%1)").arg(call.arg)
                                  : call.entry + (call.entry == "OpenDevice" ? "(-1)" : QString());
        const bool status = call.entry == "getDeviceStatus";
        // The read shares one message buffer, as the program's does: a call
        // that writes no message leaves the one before it, whose fault is
        // told once, where it was made.
        const bool inherited = !call.messageEnds && call.message == unended;
        // Must follow the comparison, which needs the message of the call before. A message that
        // ends empties it, so a later one without a NUL counts as a new fault.
        unended = call.messageEnds ? QByteArray() : call.message;
        const QString message =
            text(name + "'s message", call.message, call.messageEnds || inherited,
                 probe::MessageSize, nullptr, !status);
        // 0.25 ms is written as "250 us" and 12.34 ms as "12.3 ms".
        const QString took = call.ms < 1 ? QString("%1 us").arg(qRound(call.ms * 1000))
                                         : QString("%1 ms").arg(call.ms, 0, 'f', 1);
        // The message goes in with the last arg(), so a percent sign in the library's text cannot
        // be taken for a placeholder.
        const QString answer = QString("%1 gave %2 in %3, message %4")
                                   .arg(name)
                                   .arg(call.result)
                                   .arg(took)
                                   .arg(quoted(message));
        if (call.entry == "readCard" && call.result != probe::ReadSuccess) {
            report.failure(answer + "; the program reads the items only after " +
                               QString::number(probe::ReadSuccess) +
                               ", so no item could be checked",
                           "lay a card on the reader and run the check again; the message "
                           "says why the read failed");
        } else if (item) {
            // The result of GetCardInfo appears in the line but is not judged, since the program
            // ignores it. What counts is the value.
            report.ok(answer);
            checkItem(call);
        } else if (call.entry == "readCard" || call.result == 0) {
            // For readCard only ReadSuccess is left by now; the other entry points come here with
            // 0.
            report.ok(answer);
        } else if (status) {
            report.warning(answer + "; what it gives is the vendor's own to define, and the "
                                    "program never calls it",
                           "the vendor's documentation tells what " + QString::number(call.result) +
                               " means; a reader that is not plugged in may give it");
        } else if (call.entry == "OpenDevice") {
            // The program looks at no result but readCard's; a failed open
            // shows in the read that follows.
            const bool root = getuid() == 0;
            // Root is not held back by the permissions of the device file, so its remedy turns to
            // the plug and the port. For anyone else, access is the first thing to rule out, and a
            // second run as root does that.
            report.warning(answer + (root ? QString() : ", run as " + userName()),
                           root ? "the message says why; a reader that is not plugged in, or "
                                  "that port -1 does not select, is a common cause"
                                : "an operator's access to the reader's device is a common "
                                  "cause: run the same check as root (sudo idcard-reader-check "
                                  "--read); if OpenDevice gives 0 there, give the operators "
                                  "access to the device, by the vendor's udev rule or by the "
                                  "group that owns it (ls -l /dev/bus/usb/*/* /dev/ttyUSB* "
                                  "/dev/hidraw* show the devices' groups)");
        } else {
            // Left for calls such as CloseDevice, whose result the program does not look at.
            report.warning(answer);
        }
    }

    void checkItem(const Call &call)
    {
        // Must come before the lookup in ItemNames, which ends at index 8.
        if (call.arg == 11) {
            checkPhoto(call);
            return;
        }
        const QString what = QString("item %1 (%2)").arg(call.arg).arg(ItemNames[call.arg]);
        bool wellEncoded = false;
        const QString value =
            text(what, call.value, call.valueEnds, probe::ValueSize, &wellEncoded);
        // The item's line is masked here, by the rule for its own index.
        const QString shown = options.showData ? value : contract::masked(call.arg, value);
        // Empty texts stay out of the map: QString::replace finds an empty search text between all
        // characters, and would scatter the replacement through every line.
        if (!value.isEmpty())
            items[call.arg] = value;
        // These are the name and the ID number. The other seven items bring only a warning when
        // they are empty.
        if (value.isEmpty() && (call.arg == 0 || call.arg == 5))
            report.failure(what + " is empty",
                           "every card has a name and an ID number: the library did not read "
                           "them; lay the card on the reader again, and if it stays empty, give "
                           "this report to the vendor");
        else if (value.isEmpty())
            report.warning(what + " is empty");
        else if (wellEncoded)
            report.ok(what + ": " + quoted(shown), Report::AsShown);
        // Judged only for a well-encoded item, since bytes decoded in the wrong encoding produce
        // odd characters by themselves. The line lists the first five at most.
        const QStringList stray = contract::strayCharacters(value);
        if (wellEncoded && !stray.isEmpty())
            report.warning(
                what + " holds characters that no card's text does: " + stray.mid(0, 5).join(' '),
                "the program shows them as they are, perhaps as boxes; give this "
                "report to the vendor");
        // An empty number already has its failure above. One that is badly encoded is still
        // judged, and may bring a second finding.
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
        // No return follows, so that the Base64 text and the image are judged as well, and one
        // photo may bring several findings.
        if (!call.valueEnds) {
            report.failure(
                QString("the photo has no NUL within its %1-byte buffer").arg(probe::ValueSize),
                "give this report to the vendor");
        }
        const contract::Photo photo = contract::readPhoto(call.value);
        // The program's fromBase64 skips characters outside the alphabet, so a picture may still
        // come out of a faulty text. For that reason the image is looked at in either case.
        if (!photo.base64)
            report.failure("the photo is no valid standard Base64 text",
                           "the program decodes it leniently and may show no picture; give this "
                           "report to the vendor");
        // An empty format stands for an image that could not be read; the size is used only when
        // there is a format.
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
    // Filled by checkFile. checkDependency takes the architecture for its package names from it.
    ElfFile library;
    // The file is no ELF shared object for this machine, so its dependencies were not examined.
    bool fileProblem = false;
    // The probe reported a write past a buffer, which explains its exit.
    bool overrun = false;
    // The items read so far, by index, which the library's own output is masked by.
    QMap<int, QString> items;
    // At least one dependency, direct or not, cannot be used by this user.
    bool dependencyProblem = false;
    // The last call's message when it had no NUL.
    QByteArray unended;
};

} // namespace

// Empty when the user id has no entry in the user database, as can happen in a container.
QString loginName()
{
    // The entry lies in storage owned by the C library, which a later lookup may overwrite. It is
    // copied into a QString at once and must not be freed.
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString userName()
{
    const QString name = loginName();
    // Gives "user operator (uid 1000)", or "user without a name (uid 1000)" when the login name is
    // empty.
    return QString("user %1 (uid %2)")
        .arg(name.isEmpty() ? QString("without a name") : name)
        .arg(getuid());
}

// The masker is made after the run because the items it hides are known only then. Made earlier,
// it would leave every text unchanged.
Report::Masker checkLibrary(const Options &options, Report &report)
{
    Checker checker(options, report);
    checker.run();
    return checker.masker();
}
