// idcard-reader-check: tells an integrator why a reader library does not load
// beside idcard-reader, and whether it keeps what the program relies on. It
// never loads the library into its own process: a child process forked from it
// loads and calls it, so that a library that crashes, hangs or writes past a
// buffer ends up as a line of the report.

#include "checker.h"
#include "localeencoding.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <limits>
#include <unistd.h>

namespace {

const char *const Usage =
    R"(Usage: idcard-reader-check [--read] [--show-data] [--json] [--timeout SECONDS]
                           [LIBRARY]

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
  --json             print the report as one JSON document, for a deployment
                     tool to collect (its shape: man idcard-reader-check)
  --timeout SECONDS  how long one call may take before it counts as hanging
                     (default 30)
  --help             show this help and exit
  --version          show the version and exit

Exit status: 0 when nothing failed, 1 when something did, 2 for a usage error.
)";

int usageError(const QString &message)
{
    // The exit status tells a usage error even when standard error is gone.
    (void)std::fprintf(stderr, "idcard-reader-check: %s\nTry 'idcard-reader-check --help'.\n",
                       qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    useLocaleEncoding();
    Options options;
    bool json = false;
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
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--timeout") {
            bool number = false;
            options.timeoutSeconds = arguments.value(++i).toInt(&number);
            if (!number || options.timeoutSeconds <= 0)
                return usageError("--timeout needs a whole number of seconds from 1 to " +
                                  QString::number(std::numeric_limits<int>::max()));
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

    if (!json)
        std::printf("idcard-reader-check: the reader library %s%s\n\n", qPrintable(options.library),
                    options.read ? ", with a read of the card on the reader" : "");
    Report report;
    const Report::Masker mask = checkLibrary(options, report);
    const int failures = report.failureCount(), warnings = report.warningCount();
    const QString locale = QString::fromLocal8Bit(std::setlocale(LC_CTYPE, nullptr));
    const QString codeset = QString::fromLocal8Bit(nl_langinfo(CODESET));
    const QString decodes = QString::fromLatin1(QTextCodec::codecForLocale()->name());
    if (json) {
        const QJsonObject document{
            {"library", options.library}, {"read", options.read}, {"findings", report.toJson(mask)},
            {"failures", failures},       {"warnings", warnings}, {"version", IDCARD_VERSION},
            {"qt", qVersion()},           {"user", loginName()},  {"uid", qint64(getuid())},
            {"locale", locale},           {"codeset", codeset},   {"decodes", decodes}};
        // JSON is UTF-8, whatever the locale's encoding.
        const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
        (void)std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } else {
        report.print(mask);
        std::printf("\n%d failure%s, %d warning%s\n", failures, failures == 1 ? "" : "s", warnings,
                    warnings == 1 ? "" : "s");
        std::printf("idcard-reader-check %s, Qt %s, locale %s, codeset %s, the program decodes "
                    "the library's text as %s; run as %s\n",
                    IDCARD_VERSION, qVersion(), qPrintable(locale), qPrintable(codeset),
                    qPrintable(decodes), qPrintable(userName()));
    }
    // A report cut short (a full disk, a closed pipe) must not pass for a whole one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        (void)std::fprintf(stderr, "idcard-reader-check: the report could not be written\n");
        return 1;
    }
    return report.failureCount() > 0 ? 1 : 0;
}
