#include "dependencies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Deeper than any real library's tree; a loop of links ends here too.
constexpr int MaxDepth = 16;
// Larger than any system's cache of its libraries.
constexpr qint64 CacheLimit = qint64(64) << 20;

// The multiarch directory of the object's machine, where Debian keeps its
// libraries.
QString triplet(const ElfFile &elf)
{
    static const QHash<QString, QString> Triplets = {{"amd64", "x86_64-linux-gnu"},
                                                     {"i386", "i386-linux-gnu"},
                                                     {"arm64", "aarch64-linux-gnu"},
                                                     {"armhf", "arm-linux-gnueabihf"}};
    return Triplets.value(debianArchitecture(elf));
}

// The libraries that /etc/ld.so.cache names, by name: the paths that the
// system's cache gives the loader.
QHash<QString, QStringList> systemCache()
{
    QHash<QString, QStringList> cache;
    QFile file("/etc/ld.so.cache");
    if (!file.open(QIODevice::ReadOnly))
        return cache;
    const QByteArray data = file.read(CacheLimit);
    // "glibc-ld.so.cache1.1", the count, the strings' length, then entries of
    // flags, key, value, OS version and hardware capabilities.
    constexpr char Magic[] = "glibc-ld.so.cache1.1";
    constexpr int HeaderSize = 48, EntrySize = 24;
    if (!data.startsWith(Magic) || data.size() < HeaderSize)
        return cache;
    quint32 count = 0;
    std::memcpy(&count, data.constData() + 20, sizeof count);
    const auto string = [&](quint32 offset) {
        if (offset >= quint32(data.size()))
            return QString();
        const char *start = data.constData() + offset;
        return QFile::decodeName(
            QByteArray(start, int(qstrnlen(start, uint(data.size()) - offset))));
    };
    for (quint32 i = 0; i < count && HeaderSize + qint64(i + 1) * EntrySize <= data.size(); ++i) {
        const char *entry = data.constData() + HeaderSize + qint64(i) * EntrySize;
        quint32 key = 0, value = 0;
        std::memcpy(&key, entry + 4, sizeof key);
        std::memcpy(&value, entry + 8, sizeof value);
        cache[string(key)] << string(value);
    }
    return cache;
}

class Search
{
public:
    Search(const QString &programLibDir)
        : programLibDir(programLibDir),
          libraryPath(qEnvironmentVariable("LD_LIBRARY_PATH").split(':', Qt::SkipEmptyParts)),
          cache(systemCache())
    {
    }

    void walk(const QString &path, const ElfFile &elf, QStringList chainRpath, int depth)
    {
        if (depth > MaxDepth)
            return;
        const QString origin = QFileInfo(path).absolutePath();
        const auto expand = [&](const QStringList &dirs) {
            QStringList expanded;
            for (QString dir : dirs)
                expanded << dir.replace("${ORIGIN}", origin).replace("$ORIGIN", origin);
            return expanded;
        };
        // A DT_RPATH counts for the objects its object loads, a DT_RUNPATH
        // for its own needs only, and takes the place of every DT_RPATH.
        chainRpath = expand(elf.rpath) + chainRpath;
        // The object's own search path, the same for each of its needs.
        QStringList ownDirs;
        if (elf.runpath.isEmpty())
            ownDirs << chainRpath << programLibDir;
        ownDirs << libraryPath << expand(elf.runpath);
        const QString multiarch = triplet(elf);
        // As the loader goes: an object's own dependencies before theirs.
        QList<QPair<QString, ElfFile>> next;
        for (const QString &name : elf.needed) {
            if (seen.contains(name))
                continue;
            seen.insert(name);
            Dependency dependency;
            dependency.name = name;
            dependency.neededBy = path;
            dependency.depth = depth;
            dependency.runpath = elf.runpath;
            QStringList candidates;
            for (const QString &dir : ownDirs)
                candidates << dir + '/' + name;
            // The system's cache and directories name whole paths.
            QStringList system = cache.value(name);
            if (!multiarch.isEmpty())
                system << "/lib/" + multiarch + '/' + name << "/usr/lib/" + multiarch + '/' + name;
            system << "/lib/" + name << "/usr/lib/" + name;
            candidates << system;
            ElfFile found;
            for (int i = 0; i < candidates.size(); ++i) {
                if (look(candidates[i], elf, dependency, found)) {
                    dependency.system = i >= candidates.size() - system.size();
                    break;
                }
            }
            tree << dependency;
            if (dependency.state == Dependency::Found)
                next.append({dependency.path, found});
        }
        for (const auto &object : next)
            walk(object.first, object.second, chainRpath, depth + 1);
    }

    QList<Dependency> tree;

private:
    // Whether candidate is the dependency, as the loader takes it: a file of
    // the needing object's machine and class. The first fault on the way is
    // kept for a dependency that is found nowhere.
    bool look(const QString &candidate, const ElfFile &needing, Dependency &dependency,
              ElfFile &found)
    {
        const QByteArray file = QFile::encodeName(candidate);
        const auto fault = [&](Dependency::State state, const QString &path,
                               const QString &target = QString()) {
            if (dependency.state == Dependency::Missing) {
                dependency.state = state;
                dependency.path = path;
                dependency.target = target;
            }
            return false;
        };
        struct stat link;
        if (lstat(file.constData(), &link) != 0) {
            const QString closed = errno == EACCES ? closedDirectory(candidate) : QString();
            return closed.isEmpty() ? false : fault(Dependency::ClosedDirectory, closed);
        }
        struct stat target;
        if (S_ISLNK(link.st_mode) && stat(file.constData(), &target) != 0) {
            const QString closed = errno == EACCES ? closedDirectory(candidate) : QString();
            if (!closed.isEmpty())
                return fault(Dependency::ClosedDirectory, closed);
            return fault(Dependency::DanglingLink, QFileInfo(candidate).absoluteFilePath(),
                         QFile::symLinkTarget(candidate));
        }
        const int fd = open(file.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno == EACCES
                       ? fault(Dependency::Unreadable, QFileInfo(candidate).absoluteFilePath())
                       : false;
        close(fd);
        const ElfFile elf = readElfFile(candidate);
        if (!elf.isElf || elf.machine != needing.machine || elf.is64 != needing.is64)
            return false;
        dependency.state = Dependency::Found;
        dependency.path = QFileInfo(candidate).absoluteFilePath();
        dependency.target.clear();
        found = elf;
        return true;
    }

    QString programLibDir;
    QStringList libraryPath; // LD_LIBRARY_PATH
    QHash<QString, QStringList> cache;
    QSet<QString> seen;
};

} // namespace

QString closedDirectory(const QString &path)
{
    QString dir = QFileInfo(path).absolutePath();
    QStringList ancestors;
    for (; !dir.isEmpty() && dir != "/"; dir = QFileInfo(dir).path())
        ancestors.prepend(dir);
    for (const QString &ancestor : ancestors) {
        if (access(QFile::encodeName(ancestor).constData(), X_OK) != 0 && errno == EACCES)
            return ancestor;
    }
    return QString();
}

QList<Dependency> dependencyTree(const QString &library, const ElfFile &elf,
                                 const QString &programLibDir)
{
    Search search(programLibDir);
    search.walk(library, elf, {}, 1);
    // The library's own first, then each level in turn.
    std::stable_sort(search.tree.begin(), search.tree.end(),
                     [](const Dependency &a, const Dependency &b) { return a.depth < b.depth; });
    return search.tree;
}

QString systemPackage(const QString &name)
{
    // Names whose package is the same in Debian 12 and 13.
    static const QHash<QString, QString> Packages = {
        {"libc.so.6", "libc6"},
        {"libm.so.6", "libc6"},
        {"libdl.so.2", "libc6"},
        {"libpthread.so.0", "libc6"},
        {"librt.so.1", "libc6"},
        {"libstdc++.so.6", "libstdc++6"},
        {"libgcc_s.so.1", "libgcc-s1"},
        {"libz.so.1", "zlib1g"},
        {"libusb-1.0.so.0", "libusb-1.0-0"},
        {"libusb-0.1.so.4", "libusb-0.1-4"},
        {"libudev.so.1", "libudev1"},
        {"libpcsclite.so.1", "libpcsclite1"},
        {"libhidapi-libusb.so.0", "libhidapi-libusb0"},
        {"libhidapi-hidraw.so.0", "libhidapi-hidraw0"},
        {"libftdi1.so.2", "libftdi1-2"},
        {"libftdi.so.1", "libftdi1"},
        {"libserialport.so.0", "libserialport0"},
        {"libjpeg.so.62", "libjpeg62-turbo"},
    };
    return Packages.value(name);
}

QString debianArchitecture(const ElfFile &elf)
{
    if (elf.machine == EM_X86_64 && elf.is64)
        return "amd64";
    if (elf.machine == EM_386)
        return "i386";
    if (elf.machine == EM_AARCH64)
        return "arm64";
    if (elf.machine == EM_ARM)
        return "armhf";
    return QString();
}
