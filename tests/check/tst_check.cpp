/*
 * Builds a small installation in a temporary folder, runs the real checking program in it and
 * compares its printed report and exit status with what a case expects. Installed owns the folder,
 * and its setUp turns a case's name into files, links or permissions; runCheck starts the program
 * and returns a Result. The table-driven tests go through runCase, which also demands a remedy
 * after every failure line, while the others call the same helpers directly. A case must lay out
 * its library before it runs the check, and the folder lives as long as its Installed object.
 */
#include "locales.h"
#include "startprogram.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <elf.h>
#include <unistd.h>

// idcard-reader-check as built, started as a process from a folder laid out
// as installed: bin/ with the check and a reader library beside it, lib/ for
// the library's dependencies. Each case checks the verdict lines, their
// remedies and the exit status.
namespace {

// Clears the section headers' place in a 64-bit ELF object's header.
bool withoutSectionHeaders(const QString &path)
{
    // Reads the file, changes its header in memory and writes everything back. ReadWrite opens the
    // file without truncating it.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    // Refuses a file too short for the header, and a 32-bit one, whose fields lie at other
    // offsets.
    if (data.size() < int(sizeof(Elf64_Ehdr)) || data[EI_CLASS] != ELFCLASS64)
        return false;
    // The header is copied out and back because the bytes of the array are not an Elf64_Ehdr
    // object that could be accessed in place.
    Elf64_Ehdr header;
    std::memcpy(&header, data.constData(), sizeof header);
    // Offset, count and name index must go together: a count without an offset would point at a
    // table that is not there. The program headers, which the loader needs, stay as they are.
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = 0;
    std::memcpy(data.data(), &header, sizeof header);
    // Reading left the position at the end, so without the seek the data would be appended. The
    // size is unchanged, so the write covers the old content exactly.
    return file.seek(0) && file.write(data) == data.size();
}

// An ELF header alone, of the given class and machine: enough for the check
// to name what it is, and for the loader to refuse it.
QByteArray elfHeader(bool is64, int machine)
{
    // The header's size depends on the class, 64 bytes or 52, and what is not set below stays
    // zero.
    QByteArray header(is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr), '\0');
    std::memcpy(header.data(), ELFMAG, SELFMAG);
    header[EI_CLASS] = is64 ? ELFCLASS64 : ELFCLASS32;
    header[EI_DATA] = ELFDATA2LSB;
    header[EI_VERSION] = EV_CURRENT;
    // The two fields are 16 bits wide and are copied in the host's byte order, which has to be the
    // little-endian one that EI_DATA declares.
    const quint16 type = ET_DYN, machineField = quint16(machine);
    // The 32-bit structure gives the offsets for both classes: up to these fields the two headers
    // are laid out alike, with the type at byte 16 and the machine at byte 18.
    std::memcpy(header.data() + offsetof(Elf32_Ehdr, e_type), &type, sizeof type);
    std::memcpy(header.data() + offsetof(Elf32_Ehdr, e_machine), &machineField,
                sizeof machineField);
    return header;
}

// One throwaway installation per case. A test creates it, asks isValid, lays out a library with
// setUp and passes it to runCheck; the folder goes when the object does.
class Installed
{
public:
    // The results of these steps are not looked at here. isValid sees a failure later, because
    // without bin/ or the copy there is no check to find.
    Installed()
    {
        QDir(dir.path()).mkpath("bin");
        QDir(dir.path()).mkpath("lib");
        QDir(dir.path()).mkpath("elsewhere");
        QFile::copy(CHECK_PATH, check());
    }
    bool isValid() const { return dir.isValid() && QFile::exists(check()); }
    // Lets every user reach the check; QTemporaryDir makes its folder private.
    bool openToAll() const
    {
        // setPermissions replaces the whole set, so the owner's rights are listed again. Others
        // get read and search but no write.
        return QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther);
    }
    QString check() const { return dir.filePath("bin/idcard-reader-check"); }
    QString library() const { return dir.filePath("bin/libTIRV_IDCard.so"); }
    QString libDir() const { return dir.filePath("lib"); }
    // Where the check is started from, and a library may lie away from bin/.
    QString elsewhere() const { return dir.filePath("elsewhere"); }

    // Lays out what the case names as the reader library.
    bool setUp(const QString &kind)
    {
        // The fake libraries are built into the same folder as the faulty reader, so its path
        // leads to the others.
        const QString tests = QFileInfo(FAULTYREADER_PATH).absolutePath();
        if (kind == "no file")
            return true;
        if (kind == "directory")
            return QDir(dir.path()).mkpath("bin/libTIRV_IDCard.so");
        // The rest of the name, after the six characters of "write:", is the file's content in
        // hex, which lets a text column carry binary data. An empty content counts as written too.
        if (kind.startsWith("write:")) {
            QFile file(library());
            return file.open(QIODevice::WriteOnly) &&
                   file.write(QByteArray::fromHex(kind.mid(6).toLatin1())) >= 0;
        }
        if (kind == "simulated reader")
            return QFile::copy(SIMREADER_PATH, library());
#ifdef OTHER_X86_READER
        // This branch exists only where a library for the other x86 word size was built; elsewhere
        // the name falls through to the false at the end.
        if (kind == "other x86 reader")
            return QFile::copy(OTHER_X86_READER, library());
#endif
        // The demonstration's package, installed beside the program.
        if (kind == "demonstration")
            return QDir(dir.path()).mkpath("demo/bin") &&
                   QFile::copy(SIMREADER_PATH, dir.filePath("demo/bin/libTIRV_IDCard.so"));
        if (kind == "faulty reader")
            return QFile::copy(FAULTYREADER_PATH, library());
        // Only elsewhere: a check that looked beside itself would find nothing.
        if (kind == "faulty reader elsewhere")
            return QFile::copy(FAULTYREADER_PATH, elsewhere() + "/libTIRV_IDCard.so");
        if (kind == "dependency missing")
            return QFile::copy(tests + "/libfakereader-with-dependency.so", library());
        // The dependency goes into lib/ and not beside the library, so the cases built on this one
        // also show that lib/ is searched.
        if (kind == "dependency in lib")
            return QFile::copy(tests + "/libfakereader-with-dependency.so", library()) &&
                   QFile::copy(tests + "/libfakereader-dependency.so",
                               libDir() + "/libfakereader-dependency.so");
        // The loader reads the program headers alone; a library may come
        // without section headers.
        if (kind == "dependency missing, no section headers")
            return setUp("dependency missing") && withoutSectionHeaders(library());
        if (kind == "system dependency missing")
            return QFile::copy(tests + "/libfakereader-with-system-dependency.so", library());
        // The library needs the middle one, and that needs a leaf which is not copied. The break
        // is thus one level below what the library itself asks for.
        if (kind == "nested dependency missing")
            return QFile::copy(tests + "/libfakereader-with-nested-dependency.so", library()) &&
                   QFile::copy(tests + "/libfakereader-middle.so",
                               libDir() + "/libfakereader-middle.so");
        // QFile::link takes the target first and the link's name second. The target is relative,
        // so it counts from the link's own folder, and nothing there has that name.
        if (kind == "dependency a dangling link")
            return QFile::copy(tests + "/libfakereader-with-dependency.so", library()) &&
                   QFile::link("libfakereader-dependency.so.1.2",
                               libDir() + "/libfakereader-dependency.so");
        if (kind == "library a dangling link")
            return QFile::link("libTIRV_IDCard.so.1", library());
        // For an operator other than root: no access for others.
        const auto closed = [](const QString &path) {
            // Takes all rights from everyone but the owner. For a folder this also removes the
            // search right, so nothing inside can be reached by another user.
            return QFile::setPermissions(path,
                                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        // The files must exist before their rights go, hence the nested setUp. With an empty set
        // not even the owner may read the file, so the case also holds for tests run by an
        // ordinary user.
        if (kind == "dependency unreadable")
            return setUp("dependency in lib") &&
                   QFile::setPermissions(libDir() + "/libfakereader-dependency.so", {});
        if (kind == "lib closed")
            return setUp("dependency in lib") && closed(libDir());
        if (kind == "library unreadable")
            return setUp("faulty reader") && QFile::setPermissions(library(), {});
        if (kind == "library folder closed")
            return setUp("faulty reader elsewhere") && closed(elsewhere());
        // The name after the eight characters of "without " picks the variant: "without readCard"
        // copies libfakereader-without-readCard.so.
        if (kind.startsWith("without "))
            return QFile::copy(tests + "/libfakereader-without-" + kind.mid(8) + ".so", library());
        // A name that matches nothing is an error, so a misspelt row fails in its test instead of
        // running without a library.
        return false;
    }

private:
    QTemporaryDir dir;
};

// What one run left behind. The lines are the decoded standard output split at line feeds, so a
// report that ends in a line feed has an empty last element.
struct Result
{
    // Stays -1 when the check did not finish in time or died from a signal, so it matches none of
    // the expected exit statuses.
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// The operator that a permission test runs the check as: nobody, when the
// tests run as root, whom no permission stops.
constexpr uid_t Nobody = 65534;

// Runs the check to its end and collects its output. The environment entries are given as
// NAME=value, and an empty working directory keeps that of the test. With asOperator the check
// runs under a user whom permissions stop.
Result runCheck(const Installed &installed, const QStringList &arguments,
                const QStringList &environment, const QByteArray &locale = "C.UTF-8",
                const QString &workingDirectory = QString(), bool asOperator = false)
{
    QProcessEnvironment env = programEnvironment(locale, environment);
    // The check needs no display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    GroupedProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDirectory);
    // Only root can and must change the user. When the tests run as somebody else, permissions
    // already apply to them and the check starts directly.
    if (asOperator && geteuid() == 0) {
        const QString id = QString::number(Nobody);
        // User and group are both set, and the supplementary groups dropped, so that no right of
        // root's groups remains. The "--" keeps setpriv from reading the check's own arguments as
        // options.
        process.start("setpriv",
                      QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--"} +
                          programCommand(installed.check(), arguments));
    } else {
        startProgram(process, installed.check(), arguments);
    }
    Result result;
    // A check still running after two minutes gives the untouched Result: exit code -1 and no
    // lines.
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The report comes in the encoding of the locale the check ran under. Decoded accordingly, it
    // can be compared with the same Chinese texts under either one.
    QTextCodec *codec = QTextCodec::codecForName(locale.contains("GB18030") ? "GB18030" : "UTF-8");
    result.lines = codec->toUnicode(process.readAllStandardOutput()).split('\n');
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Whether the lines hold each expected text, in this order, each inside a line.
bool containsInOrder(const QStringList &lines, const QStringList &expected, QString *missing)
{
    // The search position only moves forward. Stepping past a match keeps two expected texts from
    // being met by one line, so a failure and its remedy must stand on two lines, in that order.
    // On success, missing is left alone.
    int at = 0;
    for (const QString &text : expected) {
        while (at < lines.size() && !lines[at].contains(text))
            ++at;
        if (at == lines.size()) {
            *missing = text;
            return false;
        }
        ++at;
    }
    return true;
}

// The start of a remedy's line.
const QString Remedy = "         remedy: ";

// The columns of a table of libraries, which runCase runs.
void addCaseColumns()
{
    // The order and the types here are what the rows in library_data and operatorAccess_data must
    // stream, and the names are what runCase fetches.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("exitCode");
}

// One row of a table of libraries: the check run as the test's own user, or
// as an operator whom permissions stop.
void runCase(bool asOperator)
{
    // QFETCH reads the current row of the running test, so it works from this shared function as
    // well as from a slot.
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);

    Installed installed;
    QVERIFY(installed.isValid());
    // QTemporaryDir's folder is private to its owner; without this step another user could not
    // even start the check.
    QVERIFY(!asOperator || installed.openToAll());
    QVERIFY(installed.setUp(setup));
    // The rows are written before the folder exists, so they use words in capitals as
    // placeholders. With LIBRARY replaced, "LIBRARY.1" becomes the library's path with .1 at its
    // end. An expected text must not use these words for anything else.
    for (QString &argument : arguments)
        argument.replace("ELSEWHERE", installed.elsewhere());
    for (QString &text : expected)
        text.replace("LIBRARY", installed.library())
            .replace("LIBDIR", installed.libDir())
            .replace("ELSEWHERE", installed.elsewhere());
    // The operator starts it where a closed folder is no obstacle.
    const Result result = runCheck(installed, arguments, environment, "C.UTF-8",
                                   asOperator ? "/" : installed.elsewhere(), asOperator);
    const QString report = result.lines.join('\n');
    QString missing;
    // Shows the first text that was not found together with the whole report, since the row's name
    // alone would not tell where the two part.
    QVERIFY2(containsInOrder(result.lines, expected, &missing),
             qPrintable("no line with \"" + missing + "\" in:\n" + report + result.errors));
    QVERIFY2(result.exitCode == exitCode, qPrintable(report));
    // Every failure comes with its remedy.
    for (int i = 0; i < result.lines.size(); ++i) {
        // value() gives an empty string behind the end of the list, so a failure on the very last
        // line fails the test instead of being read out of range.
        if (result.lines[i].startsWith("failure "))
            QVERIFY2(result.lines.value(i + 1).startsWith("         remedy: "),
                     qPrintable(result.lines[i]));
    }
    // The report names whom it ran as.
    const uid_t user = asOperator && geteuid() == 0 ? Nobody : geteuid();
    QVERIFY2(report.contains(QString("; run as user ")) &&
                 report.contains(QString(" (uid %1)\n").arg(user)),
             qPrintable(report));
}

} // namespace

// The QtTest class of the check. Slots ending in _data fill the tables of their namesakes. No test
// depends on another, since each run gets an installation of its own.
class tst_Check : public QObject
{
    Q_OBJECT

private slots:
    void library_data();
    void library();
    void cardData();
    void systemDependency();
    void localeMissing();
    void operatorAccess_data();
    void operatorAccess();
    void cardDataInLibraryText();
    void noProcessLeft();
    void json_data();
    void json();
    void otherX86Library_data();
    void otherX86Library();
    void machineNames_data();
    void machineNames();
    void reportNotWritten();
    void usage_data();
    void usage();
};

// Each row gives the layout, the arguments, extra environment, the texts to find in order and the
// exit status: 1 as soon as there is a failure, 0 when there are warnings at most. Rows on the
// faulty reader choose its misbehaviour through the IDCARD_ variables.
void tst_Check::library_data()
{
    addCaseColumns();
    const QString remedy = Remedy;
    // The reference case. The word size comes from the test's own build, so a pointer of 8 bytes
    // expects "64-bit".
    QTest::newRow("the simulated reader keeps every rule")
        << "simulated reader" << QStringList{"--read"} << QStringList()
        << QStringList{QString("ok       the file is a %1-bit").arg(QT_POINTER_SIZE * 8),
                       "ok       the dynamic loader loads it",
                       "ok       exports GetCardInfo",
                       "ok       readCard gave 131001",
                       "ok       the ID number has the resident ID form and a right check digit",
                       "ok       the photo is a BMP image of 102 x 126 pixels",
                       "0 failures, 0 warnings",
                       "locale C.UTF-8, codeset UTF-8"}
        << 0;
    QTest::newRow("no file") << "no file" << QStringList() << QStringList()
                             << QStringList{"failure  no file at ",
                                            remedy + "put the vendor's libTIRV_IDCard.so there"}
                             << 1;
    QTest::newRow("a directory") << "directory" << QStringList() << QStringList()
                                 << QStringList{"is a directory", remedy + "remove it"} << 1;
    // Two failures are expected, the kind of file and the loader's refusal. The second remedy
    // points back to the first, since one right file settles both.
    QTest::newRow("a text file")
        << "write:" + QString::fromLatin1(QByteArray("This is no library.\n").toHex())
        << QStringList() << QStringList()
        << QStringList{"failure  the file is no ELF shared object",
                       remedy + "get the vendor's libTIRV_IDCard.so for Linux",
                       "failure  the dynamic loader does not load it: ",
                       remedy + "get the right file (above)"}
        << 1;
    // The text stops at "the program is" because what follows depends on the machine that the
    // tests were built for; machineNames checks that part.
    QTest::newRow("a 32-bit ARM library")
        << "write:" + QString::fromLatin1(elfHeader(false, EM_ARM).toHex()) << QStringList()
        << QStringList()
        << QStringList{"failure  the file is a 32-bit ARM (armhf or armel) ELF object; the "
                       "program is",
                       remedy + "get the vendor's", "failure  the dynamic loader does not load it"}
        << 1;
    QTest::newRow("a 64-bit RISC-V library")
        << "write:" + QString::fromLatin1(elfHeader(true, EM_RISCV).toHex()) << QStringList()
        << QStringList()
        << QStringList{"failure  the file is a 64-bit RISC-V ELF object; the program is",
                       remedy + "get the vendor's", "failure  the dynamic loader does not load it"}
        << 1;
    // The last expected text is the loader's own wording, so the check's search and the loader
    // must agree on what is missing.
    QTest::newRow("a dependency that cannot be found")
        << "dependency missing" << QStringList() << QStringList()
        << QStringList{"failure  dependency libfakereader-dependency.so cannot be found",
                       remedy + "put libfakereader-dependency.so into LIBDIR, which the program "
                                "searches for its reader library's dependencies",
                       "libfakereader-dependency.so: cannot open shared object file"}
        << 1;
    // withoutSectionHeaders edits 64-bit headers only, so the row would fail in its layout step on
    // a 32-bit build.
    if (QT_POINTER_SIZE == 8) {
        QTest::newRow("a dependency that cannot be found, in a library without section headers")
            << "dependency missing, no section headers" << QStringList() << QStringList()
            << QStringList{"failure  dependency libfakereader-dependency.so cannot be found",
                           "libfakereader-dependency.so: cannot open shared object file"}
            << 1;
    }
    // The library's direct dependency is fine and is shown with its path. The failure names the
    // missing file and the one that asks for it, without which the operator would look at the
    // wrong library.
    QTest::newRow("a dependency of a dependency that cannot be found")
        << "nested dependency missing" << QStringList() << QStringList()
        << QStringList{"ok       dependency libfakereader-middle.so: "
                       "LIBDIR/libfakereader-middle.so",
                       "failure  dependency libfakereader-leaf.so of "
                       "LIBDIR/libfakereader-middle.so cannot be found",
                       remedy + "put libfakereader-leaf.so into LIBDIR, which the program "
                                "searches for its reader library's dependencies; if it is no "
                                "file of the vendor's but a library of the system, find its "
                                "package with apt-file search libfakereader-leaf.so",
                       "failure  the dynamic loader does not load it: libfakereader-leaf.so",
                       remedy + "mend the dependencies above"}
        << 1;
    // The link's relative target is reported as a full path in LIBDIR, so the remedy can name the
    // exact place of the missing file.
    QTest::newRow("a dependency that is a dangling link")
        << "dependency a dangling link" << QStringList() << QStringList()
        << QStringList{"failure  dependency libfakereader-dependency.so: "
                       "LIBDIR/libfakereader-dependency.so is a symbolic link to "
                       "LIBDIR/libfakereader-dependency.so.1.2, which is not there",
                       remedy + "put libfakereader-dependency.so's file there, as "
                                "LIBDIR/libfakereader-dependency.so.1.2, or point the link at it"}
        << 1;
    QTest::newRow("a library that is a dangling link")
        << "library a dangling link" << QStringList() << QStringList()
        << QStringList{"failure  LIBRARY is a symbolic link to LIBRARY.1, which is not there",
                       remedy + "put the vendor's libTIRV_IDCard.so there"}
        << 1;
    QTest::newRow("a dependency in ../lib is found")
        << "dependency in lib" << QStringList() << QStringList()
        << QStringList{"ok       dependency libfakereader-dependency.so: "
                       "LIBDIR/libfakereader-dependency.so",
                       "ok       the dynamic loader loads it", "0 failures"}
        << 0;
    // These four are the entries whose absence is a failure. getDeviceStatus has a row of its own,
    // where it gives a warning and exit status 0.
    for (const char *entry : {"OpenDevice", "CloseDevice", "readCard", "GetCardInfo"}) {
        QTest::addRow("no %s", entry)
            << QString("without ") + entry << QStringList() << QStringList()
            << QStringList{QString("failure  does not export ") + entry,
                           remedy + "the program needs all of"}
            << 1;
    }
    QTest::newRow("no getDeviceStatus, which the program does not need")
        << "without getDeviceStatus" << QStringList() << QStringList()
        << QStringList{"warning  does not export getDeviceStatus", "0 failures, 1 warning"} << 0;
    // Needs --read, or readCard would not be called. With IDCARD_BREAK_IN alone the faulty reader
    // crashes in the named entry. The line for OpenDevice shows that what came before the crash is
    // kept.
    QTest::newRow("readCard crashes")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_BREAK_IN=readCard"}
        << QStringList{"ok       OpenDevice(-1) gave 0",
                       "failure  readCard crashed with signal 11 (Segmentation fault)",
                       remedy + "the library crashes there"}
        << 1;
    QTest::newRow("getDeviceStatus crashes, without --read")
        << "faulty reader" << QStringList() << QStringList{"IDCARD_BREAK_IN=getDeviceStatus"}
        << QStringList{"failure  getDeviceStatus crashed with signal 11"} << 1;
    // Five seconds stay far below the two minutes that runCheck waits, so it is the check that
    // ends the hang and reports it.
    QTest::newRow("GetCardInfo hangs")
        << "faulty reader" << QStringList{"--read", "--timeout", "5"}
        << QStringList{"IDCARD_BREAK_IN=GetCardInfo", "IDCARD_BREAK_HOW=hang"}
        << QStringList{"ok       readCard gave 131001",
                       "failure  GetCardInfo for index 0 did not return within 5 s",
                       remedy + "the library hangs there"}
        << 1;
    QTest::newRow("a message without NUL")
        << "faulty reader" << QStringList{"--read"}
        << QStringList{"IDCARD_FAULT=message-without-nul"}
        << QStringList{"failure  readCard's message has no NUL within its 200-byte buffer",
                       remedy + "the library must end every text with a NUL"}
        << 1;
    // GetCardInfo leaves readCard's text in the buffer here. The count of one failure shows that
    // the leftover is not held against GetCardInfo as well.
    QTest::newRow("a message without NUL, left in the buffer by GetCardInfo")
        << "faulty reader" << QStringList{"--read"}
        << QStringList{"IDCARD_FAULT=message-without-nul,info-keeps-message"}
        << QStringList{"failure  readCard's message has no NUL within its 200-byte buffer",
                       "ok       GetCardInfo(0) gave 0", "1 failure, 0 warnings"}
        << 1;
    QTest::newRow("an item without NUL")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=item-without-nul"}
        << QStringList{"failure  item 1 (sex) has no NUL within its 65536-byte buffer"} << 1;
    // The message still ends within reach here; what is wrong is the write behind the buffer, so
    // it is a finding apart from the missing NUL.
    QTest::newRow("a write past the message buffer")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=message-overrun"}
        << QStringList{"failure  readCard writes past the end of its 200-byte message buffer",
                       remedy + "this corrupts the program's memory"}
        << 1;
    QTest::newRow("a write past the value buffer")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=value-overrun"}
        << QStringList{"failure  GetCardInfo for index 2 writes past the end of its 65536-byte "
                       "value buffer"}
        << 1;
    // The check must do more than reject the bytes: it tries them as GB18030, and since they fit,
    // the remedy can name the locale to start under.
    QTest::newRow("GB18030 text under a UTF-8 locale")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=gb18030-text"}
        << QStringList{"failure  item 0 (name) is not valid UTF-8, the locale's encoding, but "
                       "valid GB18030",
                       remedy + "start the program under a GB18030 locale: from the desktop menu "
                                "set IDCARD_LOCALE=zh_CN.GB18030"}
        << 1;
    QTest::newRow("a photo that is no image")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=photo-not-image"}
        << QStringList{"failure  Qt cannot read the photo as an image",
                       remedy + "the program shows no photo"}
        << 1;
    QTest::newRow("a photo that is no Base64")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=photo-not-base64"}
        << QStringList{"failure  the photo is no valid standard Base64 text"} << 1;
    // What a library does with its standard output and standard error is
    // its own affair: the probe reports through a descriptor of its own.
    QTest::newRow("a library that closes standard output")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=close-stdout"}
        << QStringList{"ok       CloseDevice gave 0", "0 failures, 0 warnings"} << 0;
    // Unlike the row before it, this library acts while it is being loaded, before any entry point
    // is called.
    QTest::newRow("a library that points standard output at /dev/null when loaded")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=silence-stdout"}
        << QStringList{"ok       the dynamic loader loads it", "ok       CloseDevice gave 0",
                       "0 failures, 0 warnings"}
        << 0;
    // The library's text looks like a record of the probe, "export", "OpenDevice" and "0" between
    // tabs, and must not be taken for one. It has no line feed, so the whole text is the last
    // line: 14 characters up to "export", 19 through the 0 and 8 for " reading" make the 41 bytes.
    QTest::newRow("a library that writes without a newline, and the check's own records")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=chatter"}
        << QStringList{"ok       exports OpenDevice",
                       "ok       readCard gave 131001",
                       "ok       item 8 (valid to)",
                       "ok       CloseDevice gave 0",
                       "ok       the library wrote 41 bytes to standard output and standard "
                       "error, which the program passes on; the last line: \"vendor debug: "
                       "export\\tOpenDevice\\t0 reading\"",
                       "0 failures, 0 warnings"}
        << 0;
    // The library's last words follow; an emulator running the check adds its own.
    QTest::newRow("a library that writes the probe's last record and crashes")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=fake-done"}
        << QStringList{"failure  readCard crashed with signal 11 (Segmentation fault): \""} << 1;
    // Closing the descriptors also cuts off the probe's reports. The check must not take that for
    // the end of the process, but wait out the 3 seconds and name the call that is stuck.
    QTest::newRow("a library that closes every descriptor and waits")
        << "faulty reader" << QStringList{"--read", "--timeout", "3"}
        << QStringList{"IDCARD_BREAK_IN=readCard", "IDCARD_BREAK_HOW=close-all"}
        << QStringList{"ok       OpenDevice(-1) gave 0",
                       "failure  readCard did not return within 3 s"}
        << 1;
    // Shown raw, these sequences would clear the operator's terminal and colour it, and the
    // carriage return would overwrite the line.
    QTest::newRow("control characters in a message are shown as escapes")
        << "faulty reader" << QStringList{"--read"}
        << QStringList{"IDCARD_FAULT=control-characters"}
        << QStringList{"us, message \"ok \\x1b[2J\\x1b[31mred\\rover\"", "0 failures"} << 0;
    // LC_ALL in the environment column puts the check under GB18030, while runCheck still decodes
    // its output as UTF-8. The expected texts are plain ASCII, which reads the same in both.
    QTest::newRow("UTF-8 text under a GB18030 locale")
        << "faulty reader" << QStringList{"--read"} << QStringList{"LC_ALL=zh_CN.GB18030"}
        << QStringList{"failure  item 0 (name) is UTF-8 text: valid GB18030, the locale's "
                       "encoding, as well, but as other characters",
                       remedy + "start the program under a UTF-8 locale: from the desktop menu "
                                "set IDCARD_LOCALE=zh_CN.UTF-8"}
        << 1;
    // 0 is no success here: the program goes on to the items only after 131001, so the check has
    // nothing further to verify and exits with 1.
    QTest::newRow("readCard giving 0, which the program takes for no card")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=read-gives-0"}
        << QStringList{"us, message \"ok\"; the program reads the items only after 131001, so "
                       "no item could be checked",
                       remedy + "lay a card on the reader"}
        << 1;
    QTest::newRow("an empty name")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=empty-name"}
        << QStringList{"failure  item 0 (name) is empty",
                       remedy + "every card has a name and an ID number"}
        << 1;
    QTest::newRow("a private-use character in the name")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=private-use-name"}
        << QStringList{"warning  item 0 (name) holds characters that no card's text does: U+E000",
                       "0 failures, 1 warning"}
        << 0;
    // Two warnings from one call, one for the text's encoding and one for the result 3. Since the
    // program does not call this entry, neither makes the run fail.
    QTest::newRow("getDeviceStatus giving 3 and a message in no encoding")
        << "faulty reader" << QStringList() << QStringList{"IDCARD_FAULT=status-fails"}
        << QStringList{"warning  getDeviceStatus's message is valid neither in UTF-8, the "
                       "locale's encoding, nor in GB18030, which the program never asks for",
                       "\"; what it gives is the vendor's own to define, and the program never "
                       "calls it",
                       remedy + "the vendor's documentation tells what 3 means",
                       "0 failures, 2 warnings"}
        << 0;
    // A failed OpenDevice followed by a successful read is a warning and no failure, because the
    // read shows that the reader works.
    QTest::newRow("OpenDevice failing, which the read shows")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=open-fails"}
        << QStringList{"warning  OpenDevice(-1) gave -2 in ", "ok       readCard gave 131001",
                       "0 failures, 1 warning"}
        << 0;
    // 2147484 seconds are 2147484000 milliseconds, 353 more than an int holds. If the product
    // wrapped round, the timeout would be over at once and the calls would be reported as hanging.
    QTest::newRow("a timeout that does not fit in milliseconds of an int")
        << "faulty reader" << QStringList{"--read", "--timeout", "2147484"} << QStringList()
        << QStringList{"ok       CloseDevice gave 0", "0 failures, 0 warnings"} << 0;
    // For the digits 99010119900101001 the weighted sum is 234; divided by 11 it leaves 3, and the
    // digit that belongs to 3 is 9.
    QTest::newRow("a wrong check digit")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=wrong-check-digit"}
        << QStringList{"failure  the ID number is wrong: its check digit is 0, not 9"} << 1;
    // The loader searches its library path for a name without a slash. Here the name has to mean
    // the file in the working directory, which runCase sets to ELSEWHERE.
    QTest::newRow("a bare file name is the file in the working directory")
        << "faulty reader elsewhere" << QStringList{"libTIRV_IDCard.so"} << QStringList()
        << QStringList{"the reader library ELSEWHERE/libTIRV_IDCard.so",
                       "ok       the dynamic loader loads it", "0 failures, 0 warnings"}
        << 0;
    QTest::newRow("the library given by path")
        << "faulty reader elsewhere" << QStringList{"ELSEWHERE/libTIRV_IDCard.so"} << QStringList()
        << QStringList{"the reader library ELSEWHERE/libTIRV_IDCard.so",
                       "ok       getDeviceStatus gave 0", "0 failures, 0 warnings"}
        << 0;
    // A library that calls exit() inside a call: the check must not take the
    // process's end for the end of the probe.
    for (const char *entry : {"OpenDevice", "readCard", "GetCardInfo", "CloseDevice"}) {
        // The check names the item for GetCardInfo, the first being index 0; the other entries
        // stand by their name alone. qstrcmp gives 0 for equal names, so the suffix goes to
        // GetCardInfo.
        const QString inside =
            QString(entry) + (qstrcmp(entry, "GetCardInfo") ? "" : " for index 0");
        // Without a number, "exit" ends the process with code 3; the rows below choose the code as
        // exit:N.
        QTest::addRow("exit() in %s", entry)
            << "faulty reader" << QStringList{"--read"}
            << QStringList{QString("IDCARD_BREAK_IN=") + entry, "IDCARD_BREAK_HOW=exit"}
            << QStringList{"failure  " + inside + " ended the process with exit code 3",
                           remedy + "the library ends the process there"}
            << 1;
    }
    // The exit codes the probe itself ends with prove nothing.
    QTest::newRow("exit(86), the probe's code after an overrun, in readCard")
        << "faulty reader" << QStringList{"--read"}
        << QStringList{"IDCARD_BREAK_IN=readCard", "IDCARD_BREAK_HOW=exit:86"}
        << QStringList{"failure  readCard ended the process with exit code 86"} << 1;
    // This code cannot be told apart from the probe's own, so the message gives both readings
    // instead of settling on one.
    QTest::newRow("exit(87), the probe's code for a lost record, in readCard")
        << "faulty reader" << QStringList{"--read"}
        << QStringList{"IDCARD_BREAK_IN=readCard", "IDCARD_BREAK_HOW=exit:87"}
        << QStringList{"failure  readCard took away the descriptor that the check's probe "
                       "reports through (or ended the process with exit code 87)"}
        << 1;
    // An exit code of 0 looks like success, yet the probe did not get to its end, so this is a
    // failure as well.
    QTest::newRow("exit(0) in readCard")
        << "faulty reader" << QStringList{"--read"}
        << QStringList{"IDCARD_BREAK_IN=readCard", "IDCARD_BREAK_HOW=exit:0"}
        << QStringList{"failure  readCard ended the process with exit code 0"} << 1;
    QTest::newRow("exit() in getDeviceStatus, without --read")
        << "faulty reader" << QStringList()
        << QStringList{"IDCARD_BREAK_IN=getDeviceStatus", "IDCARD_BREAK_HOW=exit"}
        << QStringList{"failure  getDeviceStatus ended the process with exit code 3"} << 1;
}

void tst_Check::library()
{
    // Runs the row as the user of the tests, started from the folder ELSEWHERE.
    runCase(false);
}

// The card holder's data is masked unless asked for, under each locale's
// encoding; GB18030 text under a GB18030 locale is right.
void tst_Check::cardData()
{
    Installed installed;
    QVERIFY(installed.isValid());
    QVERIFY(installed.setUp("simulated reader"));
    // One installation serves both locales. runCheck decodes according to the locale, so the
    // expected texts below are the same for both.
    for (const QByteArray locale : {"C.UTF-8", "zh_CN.GB18030"}) {
        // A machine without the locale fails here with the reason, instead of further down with a
        // puzzling difference in the text.
        const QString missing = missingLocale(locale);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const Result masked = runCheck(installed, {"--read"}, {}, locale);
        const QString report = masked.lines.join('\n');
        QCOMPARE(masked.exitCode, 0);
        // Of the name, the first character stays and the two others become asterisks.
        QVERIFY2(report.contains("item 0 (name): \"李**\""), qPrintable(report));
        // Of the 18 digits, the first six and the last two stay, with ten asterisks between them.
        // The hidden part holds the date of birth.
        QVERIFY2(report.contains("item 5 (ID number): \"990101**********45\""), qPrintable(report));
        QVERIFY2(report.contains("item 4 (address): \"示例省"), qPrintable(report));
        // Searched for in the whole report and not just in the items' own lines. The birth date is
        // looked for by itself, because it also stands in the ID number, as digits 7 to 14.
        for (const char *secret : {"李示例", "990101199003071245", "测试路88号", "19900307"})
            QVERIFY2(!report.contains(QString::fromUtf8(secret)), secret);

        // The counterpart: the full data appears on request, which also shows that the searches
        // above looked for the right texts.
        const Result shown = runCheck(installed, {"--read", "--show-data"}, {}, locale);
        QCOMPARE(shown.exitCode, 0);
        QVERIFY(shown.lines.join('\n').contains("item 0 (name): \"李示例\""));
        QVERIFY(shown.lines.join('\n').contains("item 5 (ID number): \"990101199003071245\""));
    }
}

// A library of the system's is installed from Debian, not copied by hand.
void tst_Check::systemDependency()
{
    Installed installed;
    QVERIFY(installed.isValid());
    QVERIFY(installed.setUp("system dependency missing"));
    const Result result = runCheck(installed, {}, {});
    const QString report = result.lines.join('\n');
    // Where the library is installed the case cannot arise, and the check's own report tells so.
    // Skipping keeps this apart from a pass.
    if (report.contains("ok       dependency libusb-1.0.so.0: "))
        QSKIP("this machine has libusb-1.0.so.0, which the case needs missing");
    // Qt's names for the processor on the left, Debian's on the right. On an amd64 build the
    // package becomes libusb-1.0-0:amd64.
    const QHash<QString, QString> architectures = {
        {"x86_64", "amd64"}, {"i386", "i386"}, {"arm64", "arm64"}};
    const QString package = "libusb-1.0-0:" + architectures.value(QSysInfo::buildCpuArchitecture());
    QString missing;
    // The line for libstdc++ comes after the failure, so the check has to go on with the remaining
    // dependencies once one is missing.
    QVERIFY2(containsInOrder(result.lines,
                             {"failure  dependency libusb-1.0.so.0 cannot be found",
                              "         remedy: libusb-1.0.so.0 is a library of the system, in "
                              "Debian's package " +
                                  package + ": install it, as root: apt install " + package,
                              "ok       dependency libstdc++.so.6: "},
                             &missing),
             qPrintable(missing + " in:\n" + report));
    QCOMPARE(result.exitCode, 1);
}

// The locale that the remedy names, where the machine lacks it, comes with
// the steps that make it.
void tst_Check::localeMissing()
{
    Installed installed;
    QVERIFY(installed.isValid());
    QVERIFY(installed.setUp("faulty reader"));
    // A machine with C.UTF-8 alone.
    QTemporaryDir locales;
    // LOCPATH, set below, makes glibc look for locales in the given folder instead of the
    // machine's own. With a copy of C.utf8 alone in it, zh_CN.GB18030 is missing here even where
    // it is installed.
    const QString utf8 = "/usr/lib/locale/C.utf8";
    if (!QFileInfo::exists(utf8))
        QSKIP("this machine keeps C.UTF-8 elsewhere");
    QVERIFY(QDir(locales.path()).mkpath("C.utf8"));
    for (const QString &file : QDir(utf8).entryList(QDir::Files))
        QVERIFY(QFile::copy(utf8 + '/' + file, locales.filePath("C.utf8/" + file)));
    const Result result =
        runCheck(installed, {"--read"}, {"IDCARD_FAULT=gb18030-text", "LOCPATH=" + locales.path()});
    const QString report = result.lines.join('\n');
    // The remedy has two parts, the locale to start under and the steps that create it. Without
    // the second, the advice could not be followed on such a machine.
    QVERIFY2(report.contains("remedy: start the program under a GB18030 locale") &&
                 report.contains("; this machine lacks the locale zh_CN.GB18030: as root, apt "
                                 "install locales, add the line \"zh_CN.GB18030 GB18030\" to "
                                 "/etc/locale.gen and run locale-gen"),
             qPrintable(report));
    QCOMPARE(result.exitCode, 1);
}

// Uses the same columns as library_data, but the rows run through runCase(true), so the check is
// not root here. Each remedy changes the rights for every operator, not just for the user of this
// run.
void tst_Check::operatorAccess_data()
{
    addCaseColumns();
    const QString remedy = Remedy;
    QTest::newRow("a dependency the operator cannot read")
        << "dependency unreadable" << QStringList() << QStringList()
        << QStringList{"failure  dependency libfakereader-dependency.so: "
                       "LIBDIR/libfakereader-dependency.so is not readable for user ",
                       remedy + "make it readable for every operator: chmod a+r "
                                "LIBDIR/libfakereader-dependency.so"}
        << 1;
    // The dependency itself is readable; what blocks the way is its folder. The report must
    // therefore name LIBDIR and ask for the search right, a+x, where the row above asks for a+r on
    // the file.
    QTest::newRow("a lib folder the operator cannot search")
        << "lib closed" << QStringList() << QStringList()
        << QStringList{"failure  dependency libfakereader-dependency.so: the directory LIBDIR "
                       "cannot be searched by user ",
                       remedy + "let every operator search it: chmod a+x LIBDIR"}
        << 1;
    QTest::newRow("a library the operator cannot read")
        << "library unreadable" << QStringList() << QStringList()
        << QStringList{"failure  LIBRARY is not readable for this user",
                       remedy + "make it readable for every operator: chmod a+r LIBRARY"}
        << 1;
    // The library is given by path, away from bin/, so that closing its folder does not also shut
    // off the check. runCase starts the check in / for the same reason.
    QTest::newRow("a library in a folder the operator cannot search")
        << "library folder closed" << QStringList{"ELSEWHERE/libTIRV_IDCard.so"} << QStringList()
        << QStringList{"failure  the directory ELSEWHERE cannot be searched by user ",
                       remedy + "let every operator search it: chmod a+x ELSEWHERE"}
        << 1;
    // No permission is taken away in this row; the library itself reports the failure. The remedy
    // then suggests a run as root, which tells a matter of rights from a fault of the reader.
    QTest::newRow("OpenDevice failing for an operator")
        << "faulty reader" << QStringList{"--read"} << QStringList{"IDCARD_FAULT=open-fails"}
        << QStringList{"warning  OpenDevice(-1) gave -2 in ",
                       remedy + "an operator's access to the reader's device is a common cause: "
                                "run the same check as root (sudo idcard-reader-check --read)",
                       "0 failures, 1 warning"}
        << 0;
}

// What keeps an operator other than root from the library, named as what it
// is, with the file or folder and the user.
void tst_Check::operatorAccess()
{
    // Root's tests run these rows as nobody, anybody else's as the user of the tests.
    runCase(true);
}

// Items inside a message, and in what the library writes before it crashes,
// are masked as in their own lines, although the message came first.
void tst_Check::cardDataInLibraryText()
{
    Installed installed;
    QVERIFY(installed.isValid());
    QVERIFY(installed.setUp("faulty reader"));
    // Two faults at once, joined by a comma: card data in the message, and card data on standard
    // error before a crash.
    const QStringList faults{"IDCARD_FAULT=data-in-message,data-on-stderr"};
    const Result masked = runCheck(installed, {"--read"}, faults);
    const QString report = masked.lines.join('\n');
    QCOMPARE(masked.exitCode, 1);
    // An emulator running the check has the last word after a crash.
    const bool emulated = !QStringLiteral(IDCARD_TEST_EMULATOR).isEmpty();
    // Under an emulator this is empty, and the expected texts then ask for the start of the line
    // alone. The two-character name keeps its first character, and the number keeps six digits and
    // two.
    const QString lastWords = emulated ? "" : "\"closing the card of 测* 990101**********19\"";
    QString missing;
    // The message line comes before the items in the report, so the check must hold back its text
    // until it knows what to mask in it.
    QVERIFY2(containsInOrder(
                 masked.lines,
                 {"us, message \"OK 测* 990101**********19\"",
                  "failure  CloseDevice crashed with signal 11 (Segmentation fault): " + lastWords,
                  "the last line: " + lastWords},
                 &missing),
             qPrintable(missing + " in:\n" + report));
    // The name stands as a word of its own in the library's texts; the
    // authority's and the address's lines show its characters by right.
    for (const char *secret : {" 测试 ", "990101199001010019", "19900101", "测试路1号"})
        QVERIFY2(!report.contains(QString::fromUtf8(secret)), secret);

    // With the data shown, the message holds the full name and number, so the masked form above is
    // the check's doing and not the library's.
    const Result shown = runCheck(installed, {"--read", "--show-data"}, faults);
    QVERIFY(shown.lines.join('\n').contains("message \"OK 测试 990101199001010019\""));
}

// A process the library starts is named, and ends with the check.
void tst_Check::noProcessLeft()
{
    Installed installed;
    QVERIFY(installed.isValid());
    QVERIFY(installed.setUp("faulty reader"));
    // The library's helper process writes its number here, which tells the test independently of
    // the report which process to look for.
    const QString pidFile = installed.elsewhere() + "/helper.pid";
    const Result result = runCheck(installed, {"--read"},
                                   {"IDCARD_FAULT=helper", "IDCARD_HELPER_PID_FILE=" + pidFile});
    const QString report = result.lines.join('\n');
    QFile file(pidFile);
    // A missing file means that no helper was started, and the rest of the test would then prove
    // nothing.
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(report));
    const QByteArray pid = file.readAll().trimmed();
    // Named by the process's own name, which an emulator running the check
    // replaces with its own.
    QString missing;
    QVERIFY2(containsInOrder(result.lines,
                             {"warning  the library started processes that still ran after the "
                              "probe's last call, which the check ended: ",
                              "remedy: the program leaves them running", "0 failures, 1 warning"},
                             &missing),
             qPrintable(missing + " in:\n" + report));
    // The number ties the warning to this very helper and not to some other process.
    QVERIFY2(report.contains(" (pid " + QString::fromLatin1(pid) + ")\n"), qPrintable(report));
    QCOMPARE(result.exitCode, 0);
    // Gone, or a zombie until whoever adopted it reaps it.
    const auto running = [&] {
        // The state letter follows the process's name, which stands in parentheses, so ") Z "
        // marks a zombie. If the file cannot be opened, the process is gone.
        QFile stat("/proc/" + pid + "/stat");
        return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
    };
    // A killed process takes a moment to go, so the test asks again for up to 5 seconds instead of
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 5000);
}

// A row gives the locale, the encoding that the check must say the program decodes, and the number
// of failures. The library's text is the same in every row, so the difference comes from the
// locale.
void tst_Check::json_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("decodes");
    QTest::addColumn<int>("failures");

    // The library's UTF-8 text fails only where the program decodes GB18030.
    QTest::newRow("C") << QByteArray("C") << "UTF-8" << 0;
    QTest::newRow("zh_CN.UTF-8") << QByteArray("zh_CN.UTF-8") << "UTF-8" << 0;
    QTest::newRow("zh_CN.GB18030") << QByteArray("zh_CN.GB18030") << "GB18030" << 6;
}

// --json prints the text report's findings as one UTF-8 JSON document, masked
// alike, under every locale.
void tst_Check::json()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, decodes);
    QFETCH(int, failures);

    const QString missingOne = missingLocale(locale);
    QVERIFY2(missingOne.isEmpty(), qPrintable(missingOne));
    Installed installed;
    QVERIFY(installed.isValid());
    QVERIFY(installed.setUp("faulty reader"));
    const QStringList faults{"IDCARD_FAULT=data-in-message,open-fails"};
    // The text report of the same library under the same locale is what the JSON findings are
    // compared with further down.
    const Result text = runCheck(installed, {"--read"}, faults, locale);

    // Started by hand and not through runCheck, which would decode the output by the locale. The
    // JSON document is UTF-8 under each of them, so its raw bytes are needed.
    QProcessEnvironment env = programEnvironment(locale, faults);
    GroupedProcess process;
    process.setProcessEnvironment(env);
    startProgram(process, installed.check(), {"--read", "--json"});
    QVERIFY(process.waitForFinished(120000));
    const QByteArray output = process.readAllStandardOutput();
    QJsonParseError error{};
    // If parsing fails, the object is empty. The next line looks at the error first, so the report
    // shows what was wrong and not just absent fields.
    const QJsonObject document = QJsonDocument::fromJson(output, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + output));
    QCOMPARE(process.exitCode(), failures > 0 ? 1 : 0);

    QCOMPARE(document["library"].toString(), installed.library());
    QCOMPARE(document["read"].toBool(), true);
    QCOMPARE(document["failures"].toInt(), failures);
    // The one warning comes from the open-fails fault, and the locale has no influence on it.
    QCOMPARE(document["warnings"].toInt(), 1);
    QCOMPARE(document["version"].toString(), QString("0.1.0"));
    QCOMPARE(document["uid"].toInt(), int(geteuid()));
    QCOMPARE(document["locale"].toString(), QString::fromLatin1(locale));
    QCOMPARE(document["decodes"].toString(), decodes);
    QVERIFY(!document["codeset"].toString().isEmpty());
    QVERIFY(!document["qt"].toString().isEmpty());
    // The same findings as the text report, line by line.
    QStringList lines;
    int counted = 0;
    // Builds the text report's lines from the findings. The verdict is padded to eight characters
    // and a blank follows, so "failure" and "ok" both let the text start in the tenth column. A
    // remedy is optional and takes a line of its own.
    for (const QJsonValue finding : document["findings"].toArray()) {
        const QString verdict = finding["verdict"].toString();
        lines << QString("%1 %2").arg(verdict, -8).arg(finding["text"].toString());
        if (finding.toObject().contains("remedy"))
            lines << "         remedy: " + finding["remedy"].toString();
        // Counts the failures among the findings, so that the total in the document cannot
        // disagree with its own list.
        counted += verdict == "failure";
    }
    QCOMPARE(counted, failures);
    // Each run takes its own time for a call.
    static const QRegularExpression took(" in [0-9.]+ [um]s,");
    // Leaves out the two lines above the findings and takes as many as the JSON gave; what follows
    // them in the text report is not compared.
    QStringList textLines = text.lines.mid(2, lines.size());
    textLines.replaceInStrings(took, " in a while,");
    QCOMPARE(lines.replaceInStrings(took, " in a while,"), textLines);
    // Searched in the raw bytes, so data in any field of the document would be found, not just in
    // the findings.
    for (const char *secret : {"990101199001010019", "19900101", " 测试 "})
        QVERIFY2(!output.contains(secret), secret);
}

// The second row also lays out the demonstration package, which has to add that package to the
// remedy and to nothing else.
void tst_Check::otherX86Library_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withDemo");

    QTest::newRow("a check without the demonstration") << QStringList() << false;
    QTest::newRow("a read with the demonstration installed") << QStringList{"--read"} << true;
}

// A real library for the other x86 word size (i386 beside an amd64 program, or
// the reverse): the check names both, and our own package that loads it.
void tst_Check::otherX86Library()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withDemo);

#if !defined(OTHER_X86)
    // Three outcomes: a skip where the processor has no second word size, a failure where it has
    // one but its library could not be built, and the test itself. The failure keeps a missing
    // compiler from passing unnoticed.
    QSKIP("only x86 has a second word size whose programs run beside its own");
#elif !defined(OTHER_X86_READER)
    QFAIL("no C compiler for " OTHER_X86 " was found when the tests were configured: install "
          "gcc-i686-linux-gnu and libc6-dev-i386-cross (scripts/test installs them), then "
          "configure again");
#else
    // The library has the word size that the program lacks. On an amd64 build the library is the
    // i386 one and the program is called 64-bit.
    const bool wantsI386 = QStringLiteral(OTHER_X86) == "i386";
    const QString library = wantsI386 ? "32-bit x86 (i386)" : "64-bit x86-64 (amd64)";
    const QString program = wantsI386 ? "64-bit x86-64 (amd64)" : "32-bit x86 (i386)";
    const QString package = "idcard-reader_" IDCARD_DEB_VERSION "_" OTHER_X86 ".deb";
    const QString demoPackage = "idcard-reader-simreader_" IDCARD_DEB_VERSION "_" OTHER_X86 ".deb";
    // An amd64 system must first be told to accept i386 packages, so two commands precede the
    // install there; the reverse direction expects none. With the demonstration, both packages go
    // into one apt call.
    const QString steps = QString(wantsI386 ? "dpkg --add-architecture i386; apt update; " : "") +
                          "apt install ./" + package + (withDemo ? " ./" + demoPackage : "") +
                          " (the files";

    Installed installed;
    QVERIFY(installed.isValid());
    QVERIFY(installed.setUp("other x86 reader"));
    QVERIFY(!withDemo || installed.setUp("demonstration"));
    const Result result = runCheck(installed, arguments, {});
    const QString report = result.lines.join('\n');
    QCOMPARE(result.exitCode, 1);
    // Looks for an element equal to the whole line, not for a part of it, and keeps its position
    // because the remedy must be the next line.
    const int at = result.lines.indexOf("failure  the file is a " + library +
                                        " ELF object; the program is " + program);
    QVERIFY2(at >= 0, qPrintable(report));
    const QString remedy = result.lines.value(at + 1);
    // The remedy offers two ways out: a build of the library that fits the program, or a program
    // that fits the library.
    QVERIFY2(remedy.startsWith("         remedy: get the vendor's " + program + " build"),
             qPrintable(remedy));
    QVERIFY2(remedy.contains("; or keep this library and install the " OTHER_X86
                             " package of idcard-reader in place of the " +
                             QString(wantsI386 ? "amd64" : "i386") + " one: "),
             qPrintable(remedy));
    QVERIFY2(remedy.contains(steps), qPrintable(remedy));
    // Without the demonstration installed, its package must not be named, or the operator would
    // install something not in use.
    QVERIFY2(withDemo || !remedy.contains("simreader"), qPrintable(remedy));
    // Its dependencies are the other machine's, which this one's loader would
    // never look for.
    for (const QString &line : result.lines)
        QVERIFY2(!line.contains("dependency"), qPrintable(report));
#endif
}

// The name depends on the machine field and the class together: EM_X86_64 is amd64 as a 64-bit
// file but x32 as a 32-bit one. The last row has a number without a name, which appears in
// decimal: 0x1234 is 4660.
void tst_Check::machineNames_data()
{
    QTest::addColumn<int>("machine");
    QTest::addColumn<bool>("is64");
    QTest::addColumn<QString>("name");

    QTest::newRow("amd64") << int(EM_X86_64) << true << "64-bit x86-64 (amd64)";
    QTest::newRow("x32") << int(EM_X86_64) << false << "32-bit x86-64 (x32)";
    QTest::newRow("i386") << int(EM_386) << false << "32-bit x86 (i386)";
    QTest::newRow("arm64") << int(EM_AARCH64) << true << "64-bit ARM (arm64)";
    QTest::newRow("armhf") << int(EM_ARM) << false << "32-bit ARM (armhf or armel)";
    QTest::newRow("riscv64") << int(EM_RISCV) << true << "64-bit RISC-V";
    QTest::newRow("riscv32") << int(EM_RISCV) << false << "32-bit RISC-V";
    QTest::newRow("loong64") << int(EM_LOONGARCH) << true << "64-bit LoongArch";
    QTest::newRow("mips64") << int(EM_MIPS) << true << "64-bit MIPS";
    QTest::newRow("mipsel") << int(EM_MIPS) << false << "32-bit MIPS";
    QTest::newRow("ppc64el") << int(EM_PPC64) << true << "64-bit POWER";
    QTest::newRow("a machine the check has no name for")
        << 0x1234 << true << "64-bit ELF machine 4660";
}

// The line that names a library's machine, whole, beside the program's own.
void tst_Check::machineNames()
{
    QFETCH(int, machine);
    QFETCH(bool, is64);
    QFETCH(QString, name);

#if defined(Q_PROCESSOR_X86_64)
    // The check reports its own machine too. It is taken from the processor the tests are built
    // for, which must be the one the check was built for.
    const QString program = "64-bit x86-64 (amd64)";
#elif defined(Q_PROCESSOR_ARM_64)
    const QString program = "64-bit ARM (arm64)";
#elif defined(Q_PROCESSOR_X86_32)
    const QString program = "32-bit x86 (i386)";
#else
    QSKIP("no name known for this machine");
#endif
    Installed installed;
    QVERIFY(installed.isValid());
    // A bare header is enough to name the machine. The loader still refuses the file, so the exit
    // status says nothing here and is not compared.
    QVERIFY(installed.setUp("write:" + QString::fromLatin1(elfHeader(is64, machine).toHex())));
    const Result result = runCheck(installed, {}, {});
    // When the library's machine is the program's own, the same bytes give an ok line instead of a
    // failure.
    const QString line =
        name == program
            ? "ok       the file is a " + name + " ELF shared object, as the program is"
            : "failure  the file is a " + name + " ELF object; the program is " + program;
    const int at = result.lines.indexOf(line);
    QVERIFY2(at >= 0, qPrintable(result.lines.join('\n')));
    // Only the other x86 word size has a package of ours that loads it.
    const bool otherX86 = (program == "64-bit x86-64 (amd64)" && name == "32-bit x86 (i386)") ||
                          (program == "32-bit x86 (i386)" && name == "64-bit x86-64 (amd64)");
    // The line after the finding is its remedy where the machines differ. For the ok line it is
    // some other finding, which does not mention the package either.
    QCOMPARE(result.lines.value(at + 1).contains(" package of idcard-reader "), otherX86);
}

// Output is the start of what standard output must hold, and errors a part of standard error. An
// empty text in either column means that nothing may be printed there.
void tst_Check::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");

    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: idcard-reader-check [--read]"
                            << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "idcard-reader-check 0.1.0"
                               << "";
    QTest::newRow("an unknown option") << QStringList{"--reed"} << 2 << ""
                                       << "idcard-reader-check: unknown option '--reed'";
    QTest::newRow("two libraries") << QStringList{"a.so", "b.so"} << 2 << ""
                                   << "only one LIBRARY may be given";
    // The rows check both ends of the range: 0 lies just below it, and 2147483648 is one more than
    // the largest int. A word, or no number at all, must give the same message.
    const QString timeout = "--timeout needs a whole number of seconds from 1 to 2147483647";
    QTest::newRow("a timeout that is no number")
        << QStringList{"--timeout", "soon"} << 2 << "" << timeout;
    QTest::newRow("a timeout without its number") << QStringList{"--timeout"} << 2 << "" << timeout;
    QTest::newRow("a timeout of 0") << QStringList{"--timeout", "0"} << 2 << "" << timeout;
    QTest::newRow("a timeout beyond what the check counts")
        << QStringList{"--timeout", "2147483648"} << 2 << "" << timeout;
}

// Usage errors are clear messages and exit status 2, never a Qt abort, and
// nothing needs a display.
void tst_Check::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);

    Installed installed;
    QVERIFY(installed.isValid());
    const Result result = runCheck(installed, arguments, {});
    QCOMPARE(result.exitCode, exitCode);
    const QString printed = result.lines.join('\n');
    // The output is compared by its beginning, as the help goes on after its first line. Where
    // none is expected, it must be empty and not merely different: empty output splits into one
    // empty line, which joins to an empty text again.
    QVERIFY2(output.isEmpty() ? printed.isEmpty() : printed.startsWith(output),
             qPrintable(printed));
    // A usage error must hold both its own message and the pointer to --help. Success must leave
    // standard error empty.
    if (errors.isEmpty())
        QCOMPARE(result.errors, QString());
    else
        QVERIFY2(result.errors.contains(errors) &&
                     result.errors.contains("Try 'idcard-reader-check --help'."),
                 qPrintable(result.errors));
}

// A report that cannot be written whole (a full disk) fails, however the
// library fared.
void tst_Check::reportNotWritten()
{
    // The simulated reader is used because it gives no failure of its own, so an exit status of 1
    // can come only from the writing.
    Installed installed;
    QVERIFY(installed.isValid());
    QVERIFY(installed.setUp("simulated reader"));
    GroupedProcess process;
    process.setProcessEnvironment(programEnvironment("C.UTF-8"));
    // Every write to /dev/full fails as on a full disk. The process is set up here because
    // runCheck wants to read the standard output itself.
    process.setStandardOutputFile("/dev/full");
    startProgram(process, installed.check());
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    // Compared whole: the one line is all that the operator gets to see, so nothing else may mix
    // with it.
    QCOMPARE(process.readAllStandardError(),
             QByteArray("idcard-reader-check: the report could not be written\n"));
}

// Runs the tests without a graphical application, so they need no display, just as the check needs
// none.
QTEST_GUILESS_MAIN(tst_Check)
#include "tst_check.moc"
