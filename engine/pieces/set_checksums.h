#pragma once

// What the checksum files beside a set say about it: the one reading that the join,
// the set check (`sundra-cli verify`) and the window all go by, so that they agree.

#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct SetChecksums {
    enum class Problem {
        None,
        Unreadable, // `sidecar` stands beside the set but cannot be read or is not in its format
        Conflicting, // `sidecar` gives `piece` two different checksums
        PieceNotListed, // `piece` is in the set, but `sidecar`, which lists pieces, lacks it
        ListedPieceMissing, // `sidecar` lists `piece`, which is not there
        CrcSizeDiffers, // the pieces do not add up to the size `sidecar` gives
        // The recovery pieces beside the set (`piece`: their names) come from two cuts
        // of the file `sidecar`, and the pieces standing there do not tell which is theirs.
        RecoveryOfTwoCuts,
    };
    Problem problem = Problem::None;
    QString piece; // a piece's file name
    QString sidecar; // a checksum file's name

    // Per piece of the set, in order, when the SHA-256 file lists pieces (empty for
    // a piece it lacks).
    std::vector<QByteArray> pieceHex;
    // Pieces the SHA-256 file lists that are not there, in number order.
    QStringList listedMissing;
    // The whole file's SHA-256, when the file lists it.
    QByteArray wholeHex;
    // The CRC-32 file, when one names this file (or no file at all).
    std::optional<CrcSidecar> crc;
    // Names in the SHA-256 file that are neither a piece of this set nor the whole
    // file: nobody checks them, and they stop nothing.
    QStringList notChecked;
    // Lines for the set's recovery pieces (NAME.rec001, ...), by name.
    std::vector<ChecksumEntry> recoveryLines;
    // A CRC file beside the set that names another file: its name; nothing checks it.
    QString crcAboutOther;
    // Checksum files beside the set that another user could have put there: they
    // were not read, and say nothing of the set.
    QStringList distrusted;

    bool ChecksPieces() const { return !pieceHex.empty(); }
    // Only the whole file is listed: the joined bytes are checked, not each piece.
    bool ChecksWholeOnly() const { return pieceHex.empty() && !wholeHex.isEmpty(); }
    bool ChecksAnything() const { return ChecksPieces() || ChecksWholeOnly() || crc.has_value(); }
};

// Whether a file beside the set may speak for it (BelongsTo the set's owner); without
// one, every file may.
using TrustTest = std::function<bool(const QString& path)>;

// Reads base.sha256 and base.crc for the set as it was taken. A problem means the set
// cannot be joined as its checksum files describe it. A checksum file that fails
// `trusted` is not read: it is listed in `distrusted`.
SetChecksums ReadSetChecksums(const QString& base, const PieceSet& pieces, const TrustTest& trusted = {});

// True when a .crc file's "filename=" names the set's file: its last path component
// ("C:\x\F.BIN", "./f.bin"), compared without regard to letter case, as files written
// on Windows name it; an empty name is about the set beside it.
bool CrcNamesFile(const QString& crcFileName, const QString& baseName);

// True when path is a checksum file with a line for a piece of base: it describes a
// set of pieces (an older one, when those are gone), not a file the user made.
bool ChecksumFileListsPieces(const QString& path, const QString& base);

// The message for a problem; empty when there is none.
QString SetChecksumsProblemText(const SetChecksums& checks);
