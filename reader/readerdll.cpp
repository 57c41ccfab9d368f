#include "readerdll.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>
#include <QString>

namespace {

// What the binding adds of its own: the result of an entry point that cannot be had.
constexpr int Unavailable = -6;

// Buffer sizes the library contract fixes; texts are never read beyond them, even
// when a library breaks the contract and leaves no NUL byte.
constexpr int MessageSize = 200;
constexpr int ValueSize = 65536;
constexpr int HexBytes = 50;
constexpr int PhotoIndex = 11;

// Every line goes out at info level in the "default" category with an empty
// context: qInfo() would add file, line and function in a debug build and would
// leave the category null.
QDebug callLog()
{
    return QMessageLogger(nullptr, 0, nullptr, "default").info();
}

QByteArray boundedBytes(const char *text, int size)
{
    return text ? QByteArray(text, int(qstrnlen(text, uint(size)))) : QByteArray();
}

QString localText(const char *text, int size)
{
    return QString::fromLocal8Bit(boundedBytes(text, size));
}

template <typename Fn>
Fn entryPoint(const char *name)
{
    return reinterpret_cast<Fn>(GetDllFuc(name));
}

} // namespace

QFunctionPointer GetDllFuc(const char *name)
{
    static QLibrary lib;
    if (!lib.isLoaded()) {
        const QString path = QCoreApplication::applicationDirPath() + "/libTIRV_IDCard.so";
        lib.setFileName(path);
        if (!lib.load()) {
            callLog() << "GetDllFuc"
                      << "GetDllFuc,lib.load false,filename=" << path;
            return nullptr;
        }
        callLog() << "GetDllFuc"
                  << "GetDllFuc,lib.load true,filename=" << path;
    }
    return lib.resolve(name);
}

int OpenDevice(int port, char *message)
{
    const auto fn = entryPoint<int (*)(int, char *)>("OpenDevice");
    if (!fn)
        return Unavailable;
    callLog() << "OpenDevice"
              << ",port=" << port << ",res=beg";
    const int res = fn(port, message);
    callLog() << "OpenDevice"
              << ",port=" << port << ",message=" << localText(message, MessageSize)
              << ",res=" << res;
    return res;
}

int CloseDevice(char *message)
{
    const auto fn = entryPoint<int (*)(char *)>("CloseDevice");
    if (!fn)
        return Unavailable;
    callLog() << "CloseDevice"
              << ",res=beg";
    const int res = fn(message);
    callLog() << "CloseDevice"
              << ",message=" << localText(message, MessageSize) << ",res=" << res;
    return res;
}

int getDeviceStatus(char *message)
{
    const auto fn = entryPoint<int (*)(char *)>("getDeviceStatus");
    if (!fn)
        return Unavailable;
    callLog() << "getDeviceStatus"
              << ",res=beg";
    const int res = fn(message);
    // This one message is logged as plain UTF-8, unquoted and unescaped.
    callLog().noquote() << "getDeviceStatus"
                        << ",message=" << QString::fromUtf8(boundedBytes(message, MessageSize))
                        << ",res=" << res;
    return res;
}

int readCard(char *message)
{
    const auto fn = entryPoint<int (*)(char *)>("readCard");
    if (!fn)
        return Unavailable;
    callLog() << "readCard"
              << ",res=beg";
    const int res = fn(message);
    callLog() << "readCard"
              << ",message=" << localText(message, MessageSize) << ",res=" << res;
    return res;
}

int GetCardInfo(int index, char *value, char *message)
{
    const auto fn = entryPoint<int (*)(int, char *, char *)>("GetCardInfo");
    if (!fn)
        return Unavailable;
    callLog() << "GetCardInfo"
              << "index=" << index << ",res=beg";
    const int res = fn(index, value, message);
    if (index == PhotoIndex) {
        // The photo text never reaches the log.
        callLog() << "GetCardInfo"
                  << "index=" << index << ",message=" << localText(message, MessageSize)
                  << ",res=" << res;
        return res;
    }
    const QByteArray head = value ? QByteArray(value, HexBytes) : QByteArray();
    callLog() << "GetCardInfo"
              << "index=" << index << ",hexvalue=" << head.toHex();
    callLog() << "GetCardInfo"
              << "index=" << index << ",value=" << localText(value, ValueSize)
              << ",message=" << localText(message, MessageSize) << ",res=" << res;
    return res;
}
