#include "engine/splitting/media_fill.h"

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/target_disk.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/set_files.h"
#include "text/native_path.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

MediaFill::MediaFill(Set set, QString folder, NextMedium next)
    : m_set(std::move(set))
    , m_id(NewMediumSetId())
    , m_folder(std::move(folder))
    , m_next(std::move(next))
{ }

QString MediaFill::Base() const
{
    return QDir(m_folder).filePath(m_set.name);
}

qint64 MediaFill::RoomForLists(int files)
{
    // A checksum line: 64 hex digits, two spaces, a name of at most 255 bytes; the
    // medium file is a few hundred bytes and its lists of numbers.
    constexpr qint64 kLine = 64 + 2 + 255 + 1;
    return kRoomPerFile * 2 + qint64(files + 1) * kLine;
}

qint64 MediaFill::PerFile() const
{
    // A file takes whole clusters: a FAT or exFAT stick's may be 32 KB and more.
    struct statvfs disk;
    if (::statvfs(NativePath(m_folder).constData(), &disk) != 0)
        return kRoomPerFile;
    return std::max<qint64>(kRoomPerFile, qint64(disk.f_bsize));
}

bool MediaFill::Fits(qint64 bytes) const
{
    if (m_set.atMost > 0 && FilesHere() >= m_set.atMost)
        return false;
    if (bytes > kFatLargestFile && KindOf(m_folder) == FileSystemKind::Fat)
        return false;
    const qint64 free = FreeBytes(m_folder);
    const qint64 needed = bytes + PerFile() + RoomForLists(m_set.pieces + m_set.recovery) + 2 * PerFile();
    return free < 0 || free >= needed;
}

int MediaFill::RecoveryFitting(int wanted) const
{
    int fitting = 0;
    const qint64 free = FreeBytes(m_folder);
    const qint64 lists = RoomForLists(m_set.pieces + m_set.recovery);
    while (fitting < wanted) {
        if (m_set.atMost > 0 && FilesHere() + fitting >= m_set.atMost)
            break;
        if (m_set.recoveryBytes > kFatLargestFile && KindOf(m_folder) == FileSystemKind::Fat)
            break;
        if (free >= 0
            && free < qint64(fitting + 1) * (m_set.recoveryBytes + PerFile()) + lists + 2 * PerFile())
            break;
        ++fitting;
    }
    return fitting;
}

std::optional<MediumWanted> MediaFill::Refusal(const QString& folder) const
{
    const QFileInfo info(folder);
    struct statvfs disk;
    if (!info.isDir() || ::statvfs(NativePath(folder).constData(), &disk) != 0
        || (disk.f_flag & ST_RDONLY) != 0 || ::access(NativePath(folder).constData(), W_OK) != 0)
        return MediumWanted::ReadOnly;
    // A disk is known by what is on it, not by its device: a new stick in the same
    // port has the device number of the one before.
    const SetFiles set(QDir(folder).filePath(m_set.name));
    if (const auto medium = ReadMediumFile(set.Medium()); medium && medium->set == m_id)
        return MediumWanted::Same;
    // A disk that already holds files of a set of this name: another split's, or this
    // one's from a run that did not end. (Every name is read, none is taken for a
    // pattern.)
    const QStringList names
        = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (set.Read(name).kind != SetFiles::Kind::None)
            return MediumWanted::Wrong;
    }
    return std::nullopt;
}

bool MediaFill::Ask(MediumWanted reason)
{
    for (;;) {
        const std::optional<QString> folder
            = m_next({.name = m_set.name, .medium = m_medium, .reason = reason});
        if (!folder)
            return false;
        const QString offered = folder->isEmpty() ? m_folder : QDir::cleanPath(QDir(*folder).absolutePath());
        if (const auto refusal = Refusal(offered)) {
            reason = *refusal;
            continue;
        }
        m_folder = offered;
        return true;
    }
}

void MediaFill::Forget()
{
    m_pieces.clear();
    m_recovery.clear();
}

bool MediaFill::Flush() const
{
    const int folder = ::open(NativePath(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool synced = ::syncfs(folder) == 0;
    const int error = errno;
    ::close(folder);
    errno = error;
    return synced;
}

MediumFile MediaFill::Describe() const
{
    return {.set = m_id,
        .name = m_set.name,
        .medium = m_medium,
        .length = m_set.length,
        .pieceSize = m_set.pieceSize,
        .pieces = m_set.pieces,
        .recovery = m_set.recovery,
        .atMost = m_set.atMost,
        .holds = m_pieces,
        .holdsRecovery = m_recovery};
}

bool MediaFill::Finish()
{
    PendingFile file = PendingFile::Create(SetFiles(Base()).Medium());
    if (!file.IsOpen() || !file.Write(MediumFileText(Describe()))
        || !file.Commit(PendingFile::Flush::Yes, PendingFile::Standing::MustBeFree))
        return false;
    // Everything written to the disk is on it before it may be taken out.
    if (!Flush())
        return false;
    m_filled.push_back({m_folder, m_pieces, m_recovery});
    ++m_medium;
    Forget();
    return true;
}
