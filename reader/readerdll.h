#pragma once

#include <QtGlobal>

// The reader binding: the only code that touches the reader library
// libTIRV_IDCard.so. Every operation bears the name and signature of the entry
// point it wraps, resolves it anew on each call, writes the call log around the
// call and returns the library's result unchanged, or -6 when the entry point
// cannot be had.

// Loads the reader library from the executable's directory on first use and
// returns the address of the named entry point, or null.
QFunctionPointer GetDllFuc(const char *name);

int OpenDevice(int port, char *message);
int CloseDevice(char *message);
int getDeviceStatus(char *message);
int readCard(char *message);
int GetCardInfo(int index, char *value, char *message);
