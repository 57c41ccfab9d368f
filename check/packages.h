#pragma once

#include "elffile.h"

#include <QString>

// The other remedy for a library of the other x86 word size: our own package
// for that architecture, whose program loads it. Empty when no package of ours
// serves the library on this machine. withDemo names the demonstration's
// package too, which must follow the program's.
QString otherPackageRemedy(const ElfFile &library, const ElfFile &program, bool withDemo);
