#include "packages.h"

#include "dependencies.h"

#include <QFile>
#include <QStringList>

#include <sys/utsname.h>

namespace {

// The Debian architecture whose programs load the object, for the two that
// one x86-64 machine runs side by side.
QString x86Architecture(const ElfFile &elf)
{
    const QString architecture = debianArchitecture(elf);
    return architecture == "amd64" || architecture == "i386" ? architecture : QString();
}

// The kernel's own machine. Under a user-mode emulator uname names the
// emulated one; the kernel's own file does not.
QString kernelMachine()
{
    QFile arch("/proc/sys/kernel/arch");
    if (arch.open(QIODevice::ReadOnly))
        return QString::fromLatin1(arch.readAll().trimmed());
    utsname name{};
    return uname(&name) == 0 ? QString::fromLatin1(name.machine) : QString();
}

} // namespace

QString otherPackageRemedy(const ElfFile &library, const ElfFile &program, bool withDemo)
{
    const QString wanted = x86Architecture(library), own = x86Architecture(program);
    if (wanted.isEmpty() || own.isEmpty() || wanted == own)
        return QString();
    // An amd64 program needs a 64-bit kernel; one that has it runs i386 ones too.
    if (wanted == "amd64" && kernelMachine() != "x86_64")
        return QString();
    QStringList steps;
    if (wanted == "i386")
        steps << "dpkg --add-architecture i386"
              << "apt update";
    QString install = "apt install ./idcard-reader_" IDCARD_DEB_VERSION "_" + wanted + ".deb";
    if (withDemo)
        install += " ./idcard-reader-simreader_" IDCARD_DEB_VERSION "_" + wanted + ".deb";
    steps << install;
    return "or keep this library and install the " + wanted +
           " package of idcard-reader in place of the " + own +
           " one: as root, in the folder that holds the package files, " + steps.join("; ") +
           " (the files in /opt/idcard-reader/bin and /opt/idcard-reader/lib stay)";
}
