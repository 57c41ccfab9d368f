#pragma once

#include <QString>
#include <QStringList>

// What the ELF header and dynamic segment of a file say, read from the file
// itself without loading it.
struct ElfFile
{
    bool isElf = false;
    bool is64 = false;
    bool littleEndian = false;
    bool sharedObject = false; // ET_DYN
    int machine = 0;           // e_machine
    QStringList needed;        // DT_NEEDED, in order
    QStringList rpath;         // DT_RPATH, split at ':'
    QStringList runpath;       // DT_RUNPATH, split at ':'
    QString error;             // why the dynamic segment could not be read
};

// Reads path; a file that is no ELF object gives isElf false.
ElfFile readElfFile(const QString &path);

// A reader's name for an ELF machine and class: "64-bit x86-64", "32-bit x86",
// "64-bit ARM (arm64)" and so on.
QString machineName(int machine, bool is64);
