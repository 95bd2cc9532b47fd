#include "engine/splitting/parked_pieces.h"

#include "text/native_path.h"

#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

ParkedPieces::ParkedPieces(const QString& base, qint64 first)
    : m_base(base)
    , m_first(first)
{
    RemoveAbandonedFiles(QFileInfo(base).path());
}

bool ParkedPieces::Park(PendingFile piece)
{
    if (!piece.Park())
        return false;
    m_pieces.push_back(std::move(piece));
    return true;
}

ParkedPieces::Naming ParkedPieces::Name(PieceSet* written, QString& name)
{
    Naming naming = Naming::Named;
    for (qint64 n = Count(); n >= 1 && naming == Naming::Named; --n) {
        PendingFile& piece = m_pieces[static_cast<size_t>(n - 1)];
        const QString path = PieceFilePath(m_base, m_first + n - 1);
        if (piece.Commit(PendingFile::Flush::No, PendingFile::Standing::MustBeFree)) {
            m_named.insert(m_named.begin(), StampOf(path));
            continue;
        }
        const int error = errno;
        name = QFileInfo(path).fileName();
        naming = piece.NameTaken() ? Naming::NameTaken : Naming::Failed;
        errno = error;
    }
    if (naming != Naming::Named) {
        // A set that could not take all its names is not there: the pieces named
        // already go again (each only while it is the one named).
        const int error = errno;
        for (const PieceStamp& stamp : m_named) {
            if (StampOf(stamp.path).identity == stamp.identity)
                ::unlink(NativePath(stamp.path).constData()); // its bytes as they are, not UTF-8 ones
        }
        m_named.clear();
        errno = error;
        return naming;
    }
    // The pieces come first in what the run put in place, in their order.
    if (written)
        written->insert(written->begin(), m_named.begin(), m_named.end());
    return naming;
}

ParkedPieces::Naming ParkedPieces::StillStanding(QString& name) const
{
    for (const PieceStamp& stamp : m_named) {
        if (StampOf(stamp.path).identity != stamp.identity) {
            name = QFileInfo(stamp.path).fileName();
            return Naming::Gone;
        }
    }
    return Naming::Named;
}
