#include "engine/files/target_disk.h"

#include "text/native_path.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::function<FileSystemKind(const QString&)>& Probe()
{
    static std::function<FileSystemKind(const QString&)> probe;
    return probe;
}

// The kernel's own FAT (the type a desktop mounts a USB stick with) and the file
// systems that share extents between copies.
constexpr unsigned long kMsdosMagic = 0x4d44;
constexpr unsigned long kXfsMagic = 0x58465342;
constexpr unsigned long kBtrfsMagic = 0x9123683e;

std::function<std::optional<qint64>(const QString&)>& FreeProbe()
{
    static std::function<std::optional<qint64>(const QString&)> probe;
    return probe;
}

} // namespace

FileSystemKind KindOf(const QString& folder)
{
    if (Probe())
        return Probe()(folder);
    struct statfs fs;
    if (::statfs(NativePath(folder).constData(), &fs) != 0)
        return FileSystemKind::Other;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type == kMsdosMagic)
        return FileSystemKind::Fat;
    if (type == kXfsMagic || type == kBtrfsMagic)
        return FileSystemKind::SharedExtents;
    // FAT through FUSE (fusefat) tells the kernel no FAT type: the mount table does.
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return FileSystemKind::Other;
    const QString real = QFileInfo(folder).canonicalFilePath();
    return KindFromMountTable(table.readAll(), NativePath(real.isEmpty() ? folder : real));
}

namespace {

// A mount table's path field: spaces, tabs, new lines and backslashes are written
// as octal escapes ("\\040").
QByteArray Unescaped(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

FileSystemKind KindFromMountTable(const QByteArray& mountinfo, const QByteArray& path)
{
    // The mount whose point is the longest one above the path decides.
    qsizetype longest = -1;
    QByteArray type;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const qsizetype dash = line.indexOf(" - ");
        const QList<QByteArray> fields = line.left(dash).split(' ');
        if (dash < 0 || fields.size() < 5)
            continue;
        const QByteArray point = Unescaped(fields[4]);
        const bool above = path == point || point == "/"
            || (path.startsWith(point) && path.size() > point.size() && path[point.size()] == '/');
        if (!above || point.size() <= longest)
            continue;
        longest = point.size();
        type = line.mid(dash + 3).split(' ').value(0);
    }
    // FAT12/16/32 under any driver; exFAT, which holds larger files, is not among them.
    static const QByteArrayList kFat {"vfat", "msdos", "umsdos", "fat", "fuse.fusefat", "fusefat"};
    return kFat.contains(type) ? FileSystemKind::Fat : FileSystemKind::Other;
}

qint64 LongestName(const QString& folder)
{
    const long limit = ::pathconf(NativePath(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
}

qint64 FreeBytes(const QString& folder)
{
    if (FreeProbe()) {
        if (const auto free = FreeProbe()(folder))
            return *free;
    }
    struct statvfs vfs;
    // A file system that reports no size at all (FAT through some FUSE drivers) is not
    // full: its free space is unknown.
    if (::statvfs(NativePath(folder).constData(), &vfs) != 0 || vfs.f_blocks == 0)
        return -1;
    return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
}

quint64 DeviceOf(const QString& path)
{
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0)
        return 0;
    return static_cast<quint64>(st.st_dev);
}

void SetFreeBytesProbe(std::function<std::optional<qint64>(const QString& folder)> probe)
{
    FreeProbe() = std::move(probe);
}

void SetFileSystemProbe(std::function<FileSystemKind(const QString& folder)> probe)
{
    Probe() = std::move(probe);
}
