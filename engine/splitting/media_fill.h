#pragma once

// A split onto several disks (media), one after the other: which disk the pieces go
// to now, whether the next file of the set fits on it, asking for the next one when it
// does not, and finishing one before it may be taken out (its checksum lines and its
// medium file written, everything on it flushed, nothing on it held open).

#include "engine/pieces/checksums.h"
#include "engine/pieces/medium_file.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

// A disk the split filled, for its report.
struct FilledMedium {
    QString folder;
    std::vector<int> pieces;
    std::vector<int> recovery;
};

class MediaFill {
public:
    // The set: `name`, `pieces` data pieces of `pieceSize` (the file `length` long) and
    // `recovery` recovery pieces of `recoveryBytes` each; `atMost` files of it at most
    // on one disk (0: no bound). The first disk is `folder`.
    struct Set {
        QString name;
        qint64 length = 0;
        qint64 pieceSize = 0;
        int pieces = 0;
        int recovery = 0;
        qint64 recoveryBytes = 0;
        int atMost = 0;
    };
    MediaFill(Set set, QString folder, NextMedium next);

    // The pieces' base on the disk written now: folder/name.
    QString Base() const;
    int Medium() const { return m_medium; }
    int FilesHere() const { return int(m_pieces.size() + m_recovery.size()); }

    // Whether a file of `bytes` fits on the disk written now, with room left for the
    // checksum file and the medium file.
    bool Fits(qint64 bytes) const;
    // How many recovery pieces fit there, at most `wanted`.
    int RecoveryFitting(int wanted) const;

    // Asks for the next disk until one is offered that can be written, is not one this
    // split filled already and holds nothing of another set of the name; false when
    // the answer is to stop. `reason`: why the disk written now will not do.
    bool Ask(MediumWanted reason);

    void HoldPiece(int n) { m_pieces.push_back(n); }
    void HoldRecovery(int n) { m_recovery.push_back(n); }
    // Drops what the disk written now holds, after its files were removed.
    void Forget();

    const std::vector<int>& PiecesHere() const { return m_pieces; }
    const std::vector<int>& RecoveryHere() const { return m_recovery; }

    // Writes out everything on the disk written now to the device (errno telling when
    // it could not).
    bool Flush() const;
    // Finishes the disk written now, once its files and its checksum file are there:
    // its medium file, and everything on it flushed to the device; the next files go
    // to another. False (errno telling) when it could not be written.
    bool Finish();
    const std::vector<FilledMedium>& Filled() const { return m_filled; }

    // How much of one disk's room a file of the set takes beside its bytes.
    static constexpr qint64 kRoomPerFile = 4096;
    // And the checksum file and the medium file together, for a set of `files`.
    static qint64 RoomForLists(int files);

private:
    // The room a file takes beyond its bytes on the disk written now.
    qint64 PerFile() const;
    MediumFile Describe() const;
    std::optional<MediumWanted> Refusal(const QString& folder) const;

    Set m_set;
    QByteArray m_id;
    QString m_folder;
    NextMedium m_next;
    int m_medium = 1;
    std::vector<int> m_pieces; // on the disk written now
    std::vector<int> m_recovery;
    std::vector<FilledMedium> m_filled;
};
