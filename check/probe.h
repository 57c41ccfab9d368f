#pragma once

#include <QByteArray>

// The reader library's side of the check. It runs in a child process of its
// own, forked from the check command without a new program, so that a library that
// crashes, hangs or corrupts memory harms only that process, and writes what it
// finds to a descriptor of its own, one tab-separated record per line:
//
//   loaded | loaderror ERROR            the dynamic loader's answer, verbatim
//   export NAME 0|1                     each of the five entry points
//   enter ENTRY ARG                     just before a call
//   return ENTRY ARG RESULT USEC MESSAGE MTERM VALUE VTERM
//                                       after it: the buffers' texts in hex, up
//                                       to their NUL or whole, and whether a NUL
//                                       ended them
//   overrun ENTRY message|value         a write past a buffer; the probe ends
//   done
//
// A record it cannot write ends it with exit code 87. Only the records tell
// what happened: a library may end the process with any exit code.
//
// With read, it does what the program does for a card: OpenDevice(-1),
// readCard and, after a successful read, GetCardInfo 0 to 8 and 11, then
// CloseDevice; without, it only asks getDeviceStatus.
namespace probe {

constexpr int MessageSize = 200;
constexpr int ValueSize = 65536;
constexpr int ReadSuccess = 131001;
constexpr int OverrunExit = 86;
constexpr int RecordLostExit = 87;

// The five entry points, in the order the probe looks them up.
constexpr const char *Entries[] = {"OpenDevice", "CloseDevice", "getDeviceStatus", "readCard",
                                   "GetCardInfo"};

// Whether name is one of them.
inline bool isEntry(const QByteArray &name)
{
    for (const char *entry : Entries) {
        if (name == entry)
            return true;
    }
    return false;
}

// The program's own search path for its libraries, relative to its directory.
constexpr const char *ProgramLibDir = "../lib";

// Writes the records to the descriptor records.
int run(const char *library, bool read, int records);

} // namespace probe
