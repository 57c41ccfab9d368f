/*
 * Turns a file's bytes into an ElfFile and words its machine for a reader. readElfFile takes the
 * whole file into memory, checks the magic number, fills the header fields, and then picks the
 * 32-bit or 64-bit form of readDynamic by the class byte. readDynamic goes from program headers to
 * dynamic entries to string table, and each step relies on the bounds checked before it. An early
 * return leaves the remaining fields at their defaults, and error is set only when a table lies
 * outside the file or its entry size is wrong.
 */
#include "elffile.h"

#include <QFile>
#include <QList>

#include <cstring>
#include <elf.h>

namespace {

// The types of one ELF class: 32-bit objects (i386) and 64-bit ones.
struct Elf32
{
    using Ehdr = Elf32_Ehdr;
    using Phdr = Elf32_Phdr;
    using Dyn = Elf32_Dyn;
};
struct Elf64
{
    using Ehdr = Elf64_Ehdr;
    using Phdr = Elf64_Phdr;
    using Dyn = Elf64_Dyn;
};

// Reads the dynamic segment of a little-endian ELF object of the given class,
// as the dynamic loader reads it, through the program headers (an object
// needs no section headers): its DT_NEEDED, DT_RPATH and DT_RUNPATH entries.
// Every offset is checked against the file's size first.
template <typename Class>
void readDynamic(const QByteArray &data, ElfFile &elf)
{
    using Ehdr = typename Class::Ehdr;
    using Phdr = typename Class::Phdr;
    using Dyn = typename Class::Dyn;
    if (data.size() < int(sizeof(Ehdr)))
        return;
    // Subtracting from the size, rather than adding offset and size, keeps a huge value from
    // wrapping round to a small one. In a file of 1000 bytes, offset 900 with size 100 fits, and
    // size 101 does not.
    const auto fits = [&](quint64 offset, quint64 size) {
        return offset <= quint64(data.size()) && size <= quint64(data.size()) - offset;
    };
    Ehdr header;
    std::memcpy(&header, data.constData(), sizeof header);
    if (header.e_phentsize != sizeof(Phdr) ||
        !fits(header.e_phoff, quint64(header.e_phnum) * sizeof(Phdr))) {
        elf.error = "its program headers lie outside the file";
        return;
    }
    QList<Phdr> loads;
    Phdr dynamic{};
    bool hasDynamic = false;
    for (int i = 0; i < header.e_phnum; ++i) {
        Phdr phdr;
        // Copied out because a file offset need not be aligned for the structure.
        std::memcpy(&phdr, data.constData() + header.e_phoff + quint64(i) * sizeof phdr,
                    sizeof phdr);
        if (phdr.p_type == PT_LOAD)
            loads << phdr;
        else if (phdr.p_type == PT_DYNAMIC && !hasDynamic)
            dynamic = phdr, hasDynamic = true;
    }
    // An object without one needs nothing.
    if (!hasDynamic)
        return;
    if (!fits(dynamic.p_offset, dynamic.p_filesz)) {
        elf.error = "its dynamic segment lies outside the file";
        return;
    }
    // These hold offsets into the string table, not text: DT_STRTAB and DT_STRSZ may come after
    // the entries that depend on them, so the strings are looked up once the loop is over.
    QList<quint64> needed, rpath, runpath;
    quint64 tableAddress = 0, tableSize = 0;
    // Ends at DT_NULL or at the segment's end, whichever comes first; a partial entry at the end
    // is ignored.
    for (quint64 at = 0; at + sizeof(Dyn) <= dynamic.p_filesz; at += sizeof(Dyn)) {
        Dyn entry;
        std::memcpy(&entry, data.constData() + dynamic.p_offset + at, sizeof entry);
        if (entry.d_tag == DT_NULL)
            break;
        const quint64 value = entry.d_un.d_val;
        if (entry.d_tag == DT_NEEDED)
            needed << value;
        else if (entry.d_tag == DT_RPATH)
            rpath << value;
        else if (entry.d_tag == DT_RUNPATH)
            runpath << value;
        else if (entry.d_tag == DT_STRTAB)
            tableAddress = value;
        else if (entry.d_tag == DT_STRSZ)
            tableSize = value;
    }
    // The string table is named by its address once loaded: the loaded
    // segment that holds it tells where it lies in the file.
    quint64 tableOffset = 0;
    bool mapped = false;
    for (const Phdr &load : loads) {
        // With p_vaddr 0x2000, p_offset 0x1000 and a table at 0x2400, the table starts at file
        // offset 0x1400. The whole table must lie in the part of the segment that the file backs
        // (p_filesz).
        if (tableAddress >= load.p_vaddr && tableAddress - load.p_vaddr < load.p_filesz &&
            tableSize <= load.p_filesz - (tableAddress - load.p_vaddr)) {
            tableOffset = load.p_offset + (tableAddress - load.p_vaddr);
            mapped = fits(tableOffset, tableSize);
            break;
        }
    }
    // Without a table, an object that names no library or path has still lost nothing, so that is
    // no error.
    if (!mapped) {
        if (!needed.isEmpty() || !rpath.isEmpty() || !runpath.isEmpty())
            elf.error = "its dynamic string table lies outside the file";
        return;
    }
    // An offset past the table gives an empty string, and a string without a terminator stops at
    // the table's end.
    const auto string = [&](quint64 offset) {
        if (offset >= tableSize)
            return QString();
        const char *start = data.constData() + tableOffset + offset;
        return QString::fromUtf8(start, int(qstrnlen(start, uint(tableSize - offset))));
    };
    for (const quint64 offset : needed)
        elf.needed << string(offset);
    for (const quint64 offset : rpath)
        elf.rpath << string(offset).split(':', Qt::SkipEmptyParts);
    for (const quint64 offset : runpath)
        elf.runpath << string(offset).split(':', Qt::SkipEmptyParts);
}

} // namespace

ElfFile readElfFile(const QString &path)
{
    ElfFile elf;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return elf;
    const QByteArray data = file.readAll();
    if (data.size() < EI_NIDENT || std::memcmp(data.constData(), ELFMAG, SELFMAG) != 0)
        return elf;
    elf.isElf = true;
    elf.is64 = data[EI_CLASS] == ELFCLASS64;
    elf.littleEndian = data[EI_DATA] == ELFDATA2LSB;
    // e_type and e_machine stand at the same offsets in both classes.
    if (data.size() < int(sizeof(Elf32_Ehdr)) || !elf.littleEndian)
        return elf;
    quint16 type, machine;
    std::memcpy(&type, data.constData() + offsetof(Elf32_Ehdr, e_type), sizeof type);
    std::memcpy(&machine, data.constData() + offsetof(Elf32_Ehdr, e_machine), sizeof machine);
    elf.sharedObject = type == ET_DYN;
    elf.machine = machine;
    // A 64-bit file too short for its larger header gets this far, and readDynamic then returns
    // without an error.
    if (elf.is64)
        readDynamic<Elf64>(data, elf);
    else if (data[EI_CLASS] == ELFCLASS32)
        readDynamic<Elf32>(data, elf);
    return elf;
}

QString machineName(int machine, bool is64)
{
    switch (machine) {
    // The class matters here because x32 objects carry the same machine number as amd64 ones.
    case EM_X86_64:
        return is64 ? "64-bit x86-64 (amd64)" : "32-bit x86-64 (x32)";
    case EM_386:
        return "32-bit x86 (i386)";
    case EM_AARCH64:
        return "64-bit ARM (arm64)";
    case EM_ARM:
        return "32-bit ARM (armhf or armel)";
    case EM_RISCV:
        return QString("%1-bit RISC-V").arg(is64 ? 64 : 32);
    case EM_LOONGARCH:
        return "64-bit LoongArch";
    case EM_MIPS:
        return QString("%1-bit MIPS").arg(is64 ? 64 : 32);
    case EM_PPC64:
        return "64-bit POWER";
    default:
        return QString("%1-bit ELF machine %2").arg(is64 ? 64 : 32).arg(machine);
    }
}
