#pragma once

// The pieces of a split under way. Each, once complete, waits under a hidden name
// beside its final one, and the set takes its names only at the end, all of them, the
// last piece first: a split that is killed part-way (or a machine that stops) leaves
// no set that looks whole, only hidden files that the next split into that folder
// clears once their process is gone; a crash while the names are given leaves a set
// without its first piece, which no join takes for whole.

#include "engine/files/pending_file.h"
#include "engine/pieces/piece_files.h"

#include <QString>

#include <vector>

class ParkedPieces {
public:
    // Clears what a killed split left in the pieces' folder. The first piece parked
    // is piece `first` (a split onto several disks parks each disk's pieces apart).
    explicit ParkedPieces(const QString& base, qint64 first = 1);

    // Keeps the next piece, complete, until Name; false (errno telling) when it
    // cannot be given its hidden name.
    bool Park(PendingFile piece);
    qint64 Count() const { return qint64(m_pieces.size()); }

    enum class Naming {
        Named,
        NameTaken, // `name` appeared where a piece was to go
        Gone, // `name`, given by this run, was removed or replaced by another meanwhile
        Failed, // errno tells
    };
    // Names every piece where its name is free, the last first, and adds them to
    // `written` (so that a run that fails later removes them again). When one cannot
    // take its name, those named already are removed again.
    Naming Name(PieceSet* written, QString& name);
    // Whether every piece named still stands as it was named: another run that took
    // or removed the names meanwhile means the set is not there. Asked at the very end.
    Naming StillStanding(QString& name) const;

private:
    QString m_base;
    qint64 m_first;
    std::vector<PendingFile> m_pieces;
    PieceSet m_named;
};
