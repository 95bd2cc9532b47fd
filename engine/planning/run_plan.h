#pragma once

// Everything a split or a join must settle before a byte is written, decided once
// for both front ends: the plan lists its findings in the order the window raises
// them. A refusal ends the list; a question lets it go on. The window turns each
// finding into its message or question, the command line into a refusal with a hint.

#include "engine/files/target_disk.h"
#include "engine/files/whole_range.h" // kFatLargestFile
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_checksums.h"
#include "engine/sets/set_assessment.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class Finding {
    // Refusals.
    SplitFileMissing, // no file to split
    SplitFolderMissing, // no folder to put the pieces in
    InvalidPieceSize, // no piece size, or one not below the file's length
    TooManyPieces, // more than 999 pieces
    TooManyRecoveryPieces, // more recovery pieces asked for than pieces (`limit`)
    NameTooLong, // the pieces' names would pass the folder's limit: names of at most `limit` bytes
    SourceIsAPiece, // the file being split is `name`, a name one of its pieces takes
    JoinFileMissing,
    JoinFolderMissing,
    NotFirstPiece, // the name does not end in ".001"
    OnSeveralDisks, // `name` is the first piece of a set split onto several disks (NAME.medium beside it)
    PieceMissing, // `name`: the first gap in the set
    ChecksumsRefuse, // the checksum files forbid the join: `checks` says why
    TooManyLost, // more pieces missing than recovery pieces (`lost`, `recoveryPieces`)
    RecoveryTooNew, // pieces are missing, and only recovery pieces of a newer format (`lost`) are there
    TooLargeForDisk, // files of `largest` bytes, over the destination's `limit`; with `recoveryPieces`,
                     // theirs (`needed`: the largest piece size that fits)
    // `lost` names a piece that is another user's link (`name`: whose) to a file that
    // user could not read: it is never followed.
    ForeignLink,
    // Questions.
    PiecesExist, // pieces of an older set stand where the new ones go
    // A plain set's pieces (`lost`) that belong to another user (`name`: whose) than the
    // set's: someone else could have put them there.
    ForeignPieces,
    UnevenPiece, // `name` is `larger` or smaller than the pieces before it
    TargetExists, // something stands at the joined file's name
    NotEnoughSpace, // `needed` bytes to write, `available` free
};

struct PlanFinding {
    Finding what = Finding::SplitFileMissing;
    // A piece's file name; for the disk findings the joined file's name, empty when
    // they are about a split's pieces.
    QString name;
    bool larger = false;
    qint64 needed = 0;
    qint64 available = 0;
    qint64 largest = 0;
    qint64 limit = 0;
    SetChecksums checks;
    QStringList lost;
    int recoveryPieces = 0;

    bool IsQuestion() const { return what >= Finding::PiecesExist; }
};

// The window's words for a finding: its message, or its yes/no question. As a clause,
// a question's own "…anyway?" is left for the front end to replace.
QString FindingText(const PlanFinding& finding, EngineTexts::Form form = EngineTexts::Form::Sentence);

struct SplitAsk {
    QString source; // the file to split
    QString folder; // the destination folder, which must exist
    qint64 pieceSize = 0; // bytes; 0 when none was given
    // Where the pieces go; empty: beside the file, as the window writes them.
    QString piecesFolder;
    int recovery = 0; // recovery pieces asked for, at most one per piece
};

struct SplitPlan {
    QString source;
    QString piecesBase; // the pieces' folder + the source's name
    qint64 length = 0;
    qint64 pieceSize = 0;
    qint64 pieceCount = 0;
    int recovery = 0;
    std::vector<PlanFinding> findings;
    // Numbers of an older set's pieces, and of its recovery pieces, standing where the
    // new ones go.
    std::vector<qint64> oldPieces;
    std::vector<int> oldRecovery;

    // The first refusal, when there is one.
    const PlanFinding* Refusal() const;
};
SplitPlan PlanSplit(const SplitAsk& ask);

// The plan of a split of a stream (a pipe) whose length is not known: the pieces go
// into `folder` as `name`.001, …; ask.recovery is checked against the piece limit
// only (the pieces' count is known at the end). The findings are those of a file's
// split that can be told beforehand: the folder, the piece size, the name's length,
// older pieces of that name.
SplitPlan PlanStreamSplit(const QString& name, const QString& folder, qint64 pieceSize, int recovery);

// After the user agreed that the older pieces may go: removes them, never the file
// being split (whatever link leads to it), and the checksum files that describe
// them: base.sha256 when it lists pieces of that name, base.crc beside them. A file
// the user made about the whole file stays.
void RemoveOldSet(const SplitPlan& plan);

struct JoinAsk {
    QString firstPiece;
    QString folder; // the destination folder, which must exist
    // Where the joined file goes; empty: beside the pieces, as the window writes it.
    QString targetFolder;
    bool verify = true; // the checksum files are read (off only on the command line)
    // Asked while recovery pieces are read whole (gigabytes, maybe from a slow disk);
    // true ends the plan early, and what it holds then is not to be used.
    std::function<bool()> stop;
};

struct JoinPlan {
    QString firstPiece;
    QString base; // the pieces' base: the first piece minus ".001"
    QString target; // the joined file: its folder + the base's name
    // The set as it was taken: the join reads exactly these pieces, and rebuilds
    // what the assessment says is lost.
    SetAssessment set;
    // What stood at the target when it was examined: replaced only if the user agrees
    // and it is still that item when the join ends.
    std::optional<FileIdentity> replacing;
    // That item, held open from the question to the end of the join, so that a file
    // saved under the name meanwhile can never take its identity.
    std::shared_ptr<const RawFile> held;
    std::vector<PlanFinding> findings;

    const PlanFinding* Refusal() const;
    // When something would be lost should the joined file not reach the disk (the
    // pieces are to go, or an older file is replaced), it is flushed before it takes
    // its name, and its folder after.
    bool MustFlush(bool piecesWillGo) const { return piecesWillGo || replacing.has_value(); }
};
JoinPlan PlanJoin(const JoinAsk& ask);

// The longest ending a split gives the file's name: ".sha256", ".rec001".
inline constexpr qint64 kLongestSplitSuffix = 7;
