#pragma once

// Which recovery pieces beside a set are its own and can be trusted, read from their
// trailers, their owners and the set's checksum file (recovery_trust.cpp); making and
// using them is recovery_pieces.h.

#include "engine/pieces/checksums.h"
#include "engine/pieces/set_checksums.h"
#include "engine/recovery/recovery_format.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace Recovery {

// The recovery pieces of a set that can be trusted: each belongs to the set's owner
// (or to the superuser), is listed in NAME.sha256 when that lists recovery pieces,
// its whole-file SHA-256 matches its line there, and its trailer agrees with every
// piece line of it; of those, the trailers that agree on the set (the majority, when
// they do not). The payload is checked only when used.
struct Available {
    Trailer set; // the set's description (index and payload hash of no piece in particular)
    std::vector<int> usable; // 1-based numbers of recovery pieces with a good trailer (may be none)
    QStringList bad; // names of recovery pieces whose trailers cannot be used
    // Usable recovery pieces whose payload was read (with the whole file, for its line
    // in the checksum file) and found to match its hash. (A set's assessment takes
    // them over, as its wholeRecovery.)
    std::vector<int> payloadWhole;
    // Usable recovery pieces whose line in the checksum file is still to be checked
    // against the whole file, with that line: read when the piece is about to be used.
    std::map<int, QByteArray> wholeLines;
    // The trailers describe two cuts of the file and the pieces standing there match
    // as many lines of each: none is usable, and every one is distrusted as OtherCut.
    bool undecided = false;
};
// When the lines the checksum file gives the recovery pieces are checked: at once
// (every piece read whole), or only for a piece about to be used, which a join of a
// complete set never does. Trailers that disagree on the set are always read at once.
enum class Lines { CheckNow, WhenUsed };
// Why a recovery piece beside the set is not taken as one of its own.
enum class Distrust {
    OtherOwner, // another user could have put it there
    NotListed, // NAME.sha256 lists the set's recovery pieces, and not this one
    OtherCut, // it describes another cut of the file than the checks the set trusts
};
struct Distrusted {
    QString name;
    Distrust why = Distrust::OtherOwner;
};
// `trusted` tells which files may speak for the set; `distrusted` receives those
// that may not, with why.
// Trailers at odds describe another cut of the file: the description whose piece
// lines the data pieces standing there match most is the set's (they are hashed for
// it); the others' pieces are distrusted as OtherCut, and when no description has
// more matches than every other, all of them are (`undecided`).
std::optional<Available> FindRecovery(const QString& base, const std::vector<ChecksumEntry>* listed,
    const std::function<bool(const QString& path)>& trusted, std::vector<Distrusted>& distrusted,
    Lines lines = Lines::CheckNow);

// The SHA-256 of a recovery piece's payload and of the whole file, in one read.
// `stop` ends the reading early (false); `payload`, when given, receives the payload's
// bytes as they are read.
bool HashPayloadAndWhole(const QString& path, qint64 payloadLength, QByteArray& payloadHex,
    QByteArray& wholeHex, const std::function<bool()>& stop = nullptr,
    const std::function<void(const char*, qint64)>& payload = nullptr);

// A piece file standing past the last piece the recovery pieces describe is not of
// their set: true when there is one, with `checks` saying so (PieceNotListed, the
// piece, and the recovery piece that describes the set).
bool NotePieceBeyondSet(const QString& base, const Available& recovery, SetChecksums& checks);

} // namespace Recovery
