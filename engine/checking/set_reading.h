#pragma once

// What verify and repair share (set_check.cpp, set_repair.cpp): every piece of a set
// read once, and what that reading tells of the set, noted in its assessment.

#include "engine/files/raw_file.h"
#include "engine/pieces/set_checksums.h"
#include "engine/sets/set_assessment.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace SetReading {

QString FileName(const QString& path);

// What the set's one pass over every piece (set_pass.h, going nowhere) gave: each
// piece's SHA-256 (nothing when it could not be read whole; the line it matched when
// it did), and the SHA-256 and CRC-32 of all of them in order.
struct PieceHashes {
    std::vector<std::optional<QByteArray>> pieceHex;
    std::vector<RawFile> files; // the file read for each piece, when kept (closed: none)
    QByteArray wholeHex;
    quint32 crc = 0;
    bool allRead = true;
};

// Whether the files read stay open (a repair makes recovery pieces from them).
enum class KeepFiles { No, Yes };
// Reads every piece of the set once, by the set's one pass. Pieces the assessment
// already knows to be damaged (longer than their place, or another user's) are not
// read: a planted piece of any size costs nothing.
PieceHashes HashPieces(
    const SetAssessment& set, const std::function<bool()>& stop, KeepFiles keep = KeepFiles::No);

// A recovery piece of the set against its line in the checksum file. A usable one was
// read whole against that line when the set was assessed: it is not read again.
bool MatchesItsLine(const SetAssessment& set, const QString& path, const ChecksumEntry& entry,
    const std::function<bool()>& stop);

// The whole-file check that fails on the pieces as they are, every one of them there
// and read (its file's name); empty when none does or none can be made.
QString WholeCheckFailing(const SetAssessment& set, const PieceHashes& hashes);
// Recovery pieces that call a piece damaged which the set's whole-file checks vouch
// for describe another cut of the file: the assessment learns so (they are not the
// set's, and nothing is rebuilt from them). True when so.
bool SetAsideOtherCut(SetAssessment& set, const PieceHashes& hashes);
// The pieces against the recovery trailers' lines, and the recovery pieces' payloads
// against theirs, noted in the assessment: what a join would find reading them. A
// piece only the trailers call damaged is rebuilt into nowhere first: when it comes
// out as it stands, the trailers' line for it is what is damaged.
void NoteWhatReadingFound(SetAssessment& set, const PieceHashes& hashes, const std::function<bool()>& stop);

} // namespace SetReading
