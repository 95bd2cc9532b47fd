#pragma once

// The copy run of a join: a plain set copied and checked piece by piece, or a set with
// recovery pieces copied, rebuilt where pieces are lost, and checked whole. Both take
// the set's assessment from the plan and share the load loop and the commit.

#include "engine/files/raw_file.h"
#include "engine/joining/join_report.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/load_loop.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class EngineObserver;

// Fill in by name: JoinRequest {.firstPiece = …, .bufferSize = …}.
struct JoinRequest {
    QString firstPiece; // the path of piece 001; the joined file is this minus ".001"
    qint64 bufferSize = 0;
    // When something would be lost should the joined file not reach the disk (the
    // pieces are to be removed, or an older file of that name is replaced), it is
    // flushed before it takes its name: a failed flush is then a failed join.
    bool syncBeforeClose = false;
    // The set as the caller's plan assessed it when it asked its questions. Every
    // piece must still be that file when it is read, or the join fails; without it,
    // the set is assessed when the run starts.
    std::optional<SetAssessment> set;
    // When given, receives what the checksums said.
    JoinReport* report = nullptr;
    // Checks the set against base.sha256 and base.crc when they are there.
    bool verify = true;
    // Where the joined file goes; empty means beside the pieces, under their base name.
    QString targetPath;
    // The item at the target that the user agreed to replace, as it was examined;
    // without it the name must be free when the join ends, and whatever took it
    // meanwhile is left alone (the join fails).
    std::optional<FileIdentity> replacing;
};

// Joins the set (all of it, past 999 too) into the file beside it. The joined file
// appears under its name only when it is complete and every byte of the set is in
// it: a failed or stopped join leaves an older file of that name as it was, and no
// partial file anywhere. A piece that is missing, changed or shorter than the set
// said, an empty set, or a piece that appears after the last one while the join
// runs, is a failure. With base.sha256 beside the set, every piece is checked against
// it in the same pass, and the first damaged one ends the join; a missing or an
// unlisted piece is refused before a byte is written. With base.crc, the total size
// is checked first and the CRC-32 of the joined bytes at the end.
RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer);
