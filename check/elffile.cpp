#include "elffile.h"

#include <QFile>

#include <cstring>
#include <elf.h>

namespace {

// The types of one ELF class: 32-bit objects (i386) and 64-bit ones.
struct Elf32
{
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
    using Dyn = Elf32_Dyn;
};
struct Elf64
{
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
    using Dyn = Elf64_Dyn;
};

// Reads the dynamic section of a little-endian ELF object of the given class:
// its DT_NEEDED, DT_RPATH and DT_RUNPATH entries, found through the section
// headers. Every offset is checked against the file's size first.
template <typename Class>
void readDynamic(const QByteArray &data, ElfFile &elf)
{
    using Ehdr = typename Class::Ehdr;
    using Shdr = typename Class::Shdr;
    using Dyn = typename Class::Dyn;
    if (data.size() < int(sizeof(Ehdr)))
        return;
    const auto fits = [&](quint64 offset, quint64 size) {
        return offset <= quint64(data.size()) && size <= quint64(data.size()) - offset;
    };
    Ehdr header;
    std::memcpy(&header, data.constData(), sizeof header);
    if (header.e_shentsize != sizeof(Shdr) ||
        !fits(header.e_shoff, quint64(header.e_shnum) * sizeof(Shdr))) {
        elf.error = "its section headers lie outside the file";
        return;
    }
    const auto section = [&](int index) {
        Shdr shdr;
        std::memcpy(&shdr, data.constData() + header.e_shoff + quint64(index) * sizeof shdr,
                    sizeof shdr);
        return shdr;
    };
    for (int i = 0; i < header.e_shnum; ++i) {
        const Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        if (dynamic.sh_link >= header.e_shnum || !fits(dynamic.sh_offset, dynamic.sh_size)) {
            elf.error = "its dynamic section lies outside the file";
            return;
        }
        const Shdr strings = section(int(dynamic.sh_link));
        if (!fits(strings.sh_offset, strings.sh_size)) {
            elf.error = "its dynamic string table lies outside the file";
            return;
        }
        const auto string = [&](quint64 offset) {
            if (offset >= strings.sh_size)
                return QString();
            const char *start = data.constData() + strings.sh_offset + offset;
            return QString::fromUtf8(start, int(qstrnlen(start, uint(strings.sh_size - offset))));
        };
        for (quint64 at = 0; at + sizeof(Dyn) <= dynamic.sh_size; at += sizeof(Dyn)) {
            Dyn entry;
            std::memcpy(&entry, data.constData() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_NEEDED)
                elf.needed << string(entry.d_un.d_val);
            else if (entry.d_tag == DT_RPATH)
                elf.rpath = string(entry.d_un.d_val).split(':', Qt::SkipEmptyParts);
            else if (entry.d_tag == DT_RUNPATH)
                elf.runpath = string(entry.d_un.d_val).split(':', Qt::SkipEmptyParts);
        }
        return;
    }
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
    if (elf.is64)
        readDynamic<Elf64>(data, elf);
    else if (data[EI_CLASS] == ELFCLASS32)
        readDynamic<Elf32>(data, elf);
    return elf;
}

QString machineName(int machine, bool is64)
{
    switch (machine) {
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
