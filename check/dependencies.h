#pragma once

#include "elffile.h"

#include <QList>
#include <QString>
#include <QStringList>

// A reader library's dependencies, the whole tree, found as the dynamic
// loader finds them for the program: for each object its own DT_RPATH (and
// its loaders', up to the program's ../lib) unless it names a DT_RUNPATH,
// LD_LIBRARY_PATH, its DT_RUNPATH, the system's cache and directories.
struct Dependency
{
    enum State : quint8
    {
        Found,
        Missing,         // in no directory searched
        Unreadable,      // path is there, but this user cannot read it
        DanglingLink,    // path is a symbolic link to target, which is not there
        ClosedDirectory, // path is a directory this user cannot search
    };
    QString name;     // as the needing object names it
    QString neededBy; // the path of the object that needs it
    int depth = 1;    // 1 for the reader library's own
    State state = Missing;
    QString path;        // where it was found, or the file, link or directory at fault
    QString target;      // a dangling link's target
    bool system = false; // found in the system's cache or directories
    QStringList runpath; // the needing object's own search path, which takes the program's place
};

// The tree under library, the direct dependencies first; each object once.
// programLibDir is the program's own search path for its libraries.
QList<Dependency> dependencyTree(const QString &library, const ElfFile &elf,
                                 const QString &programLibDir);

// The first directory on the way to path that this user cannot search, or
// empty.
QString closedDirectory(const QString &path);

// Debian's package of a library of the system that reader libraries often
// need, or empty.
QString systemPackage(const QString &name);

// The Debian architecture of an object's machine and class, or empty.
QString debianArchitecture(const ElfFile &elf);
