// Runs reader binding operations named on the command line, in a process of its
// own, so that a test can choose what lies beside it as libTIRV_IDCard.so. Each
// log message is printed as "[type category file line function] text", with "-"
// for a null pointer, and each result as "= N".
//
//   OpenDevice:PORT  CloseDevice  getDeviceStatus  readCard  GetCardInfo:INDEX
//   install:FILE     copies FILE beside the probe as libTIRV_IDCard.so

#include "readerdll.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace {

const char *typeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

void print(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    std::printf("[%s %s %s %d %s] %s\n", typeName(type), context.category ? context.category : "-",
                context.file ? context.file : "-", context.line,
                context.function ? context.function : "-", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(print);

    std::vector<char> message(200);
    std::vector<char> value(65536);
    const QStringList commands = app.arguments().mid(1);
    for (const QString &command : commands) {
        const QString name = command.section(':', 0, 0);
        const QString argument = command.section(':', 1);
        std::fill(message.begin(), message.end(), 0);
        std::fill(value.begin(), value.end(), 0);
        int result;
        if (name == "OpenDevice") {
            result = OpenDevice(argument.toInt(), message.data());
        } else if (name == "CloseDevice") {
            result = CloseDevice(message.data());
        } else if (name == "getDeviceStatus") {
            result = getDeviceStatus(message.data());
        } else if (name == "readCard") {
            result = readCard(message.data());
        } else if (name == "GetCardInfo") {
            result = GetCardInfo(argument.toInt(), value.data(), message.data());
        } else if (name == "install") {
            const QString target = app.applicationDirPath() + "/libTIRV_IDCard.so";
            QFile::remove(target);
            if (!QFile::copy(argument, target)) {
                std::fprintf(stderr, "cannot copy %s\n", qPrintable(argument));
                return 2;
            }
            continue;
        } else {
            std::fprintf(stderr, "unknown command %s\n", qPrintable(command));
            return 2;
        }
        std::printf("= %d\n", result);
        std::fflush(stdout);
    }
    return 0;
}
