#pragma once

#include "engine/files/whole_range.h"
#include <QString>
#include <QStringList>

#include <cerrno>

// The texts the engine itself shows the user: its questions before a run, its
// messages about a set, its verdicts. The window's own messages are in the window.
// Each text has one home here; a front end that needs another form of it (a clause
// for a command-line line instead of a sentence for a message window) asks for that
// form rather than editing the sentence.
namespace EngineTexts {

// A sentence for a message window ("All pieces match their checksums."), or a clause
// that a command-line line goes on with ("all pieces match their checksums").
enum class Form { Sentence, Clause };

inline QString InForm(const QString& sentence, Form form)
{
    if (form == Form::Sentence)
        return sentence;
    QString clause = sentence;
    if (clause.endsWith(QLatin1Char('.')))
        clause.chop(1);
    if (!clause.isEmpty())
        clause[0] = clause.at(0).toLower();
    return clause;
}

// Before a split: an older set stands where the pieces go.
inline QString PiecesAlreadyExist()
{
    return QStringLiteral("Piece files already exists");
}

inline QString DeleteExistingPieces()
{
    return PiecesAlreadyExist()
        + QStringLiteral(", delete them? (answering No will abort the splitting process)");
}
inline QString DeletePiecesFailed()
{
    return QStringLiteral("Unable to delete some of the pieces, sorry");
}

// After a join, for pieces that were replaced or changed while they were joined.
inline QString ChangedPiecesKept(const QStringList& names)
{
    return names.size() == 1
        ? QStringLiteral("Piece file %1 changed while it was being joined, so it was not deleted")
              .arg(names.first())
        : QStringLiteral("Piece files %1 changed while they were being joined, so they were not deleted")
              .arg(names.join(QStringLiteral(", ")));
}

// The set check before a join: a piece that is not the size of those before it.
// A plain set's pieces that another user (`owner`) could have put there.
inline QString ForeignPiecesFound(const QStringList& names, const QString& owner)
{
    return names.size() == 1
        ? QStringLiteral(
            "Piece file %1 belongs to another user (%2), not to you or the owner of the other pieces")
              .arg(names.first(), owner)
        : QStringLiteral(
            "Piece files %1 belong to another user (%2), not to you or the owner of the other pieces")
              .arg(names.join(QStringLiteral(", ")), owner);
}
inline QString ForeignPieces(const QStringList& names, const QString& owner)
{
    return ForeignPiecesFound(names, owner)
        + QStringLiteral(": someone else could have put %1 there. Join anyway?")
              .arg(names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}
// Another user's link in a piece's place, to a file that user may not read.
inline QString ForeignLink(const QString& name, const QString& owner)
{
    return QStringLiteral(
        "Piece file %1 is a link another user (%2) made to a file they may not read; it is not "
        "followed, and the pieces cannot be joined")
        .arg(name, owner);
}
inline QString UnevenPieceFound(const QString& name, bool larger)
{
    return larger ? QStringLiteral("Piece file %1 is larger than the pieces before it").arg(name)
                  : QStringLiteral("Piece file %1 is smaller than the pieces before it").arg(name);
}
inline QString UnevenPiece(const QString& name, bool larger)
{
    return UnevenPieceFound(name, larger) + QStringLiteral(". Join anyway?");
}

// What the checksum files beside a set said, when the join could not go on.
inline QString PieceDamaged(const QString& name)
{
    return QStringLiteral(
        "Piece file %1 is damaged (its checksum does not match), the pieces cannot be joined")
        .arg(name);
}
inline QString PieceNotListed(const QString& name, const QString& sidecar)
{
    return QStringLiteral("Piece file %1 is not listed in %2, the pieces cannot be joined")
        .arg(name, sidecar);
}
inline QString CrcSizeDiffers(const QString& sidecar)
{
    return QStringLiteral("The pieces do not add up to the size given in %1, the pieces cannot be joined")
        .arg(sidecar);
}
inline QString RecoveryOfTwoCuts(const QString& name, const QString& recoveryPieces)
{
    return QStringLiteral("The recovery pieces beside %1 (%2) come from two different splits of it, and its "
                          "pieces do not tell which is theirs; move away those that do not belong, the "
                          "pieces cannot be joined")
        .arg(name, recoveryPieces);
}
inline QString CrcDiffers(const QString& sidecar)
{
    return QStringLiteral(
        "The joined file does not match the CRC-32 in %1, so it was not kept; the pieces are unchanged")
        .arg(sidecar);
}
inline QString ChecksumFileUnreadable(const QString& sidecar)
{
    return QStringLiteral("The checksum file %1 cannot be read, the pieces cannot be joined").arg(sidecar);
}
inline QString ChecksumsDisagree(const QString& name, const QString& sidecar)
{
    return QStringLiteral("%2 gives two different checksums for %1, the pieces cannot be joined")
        .arg(name, sidecar);
}
// A verified join whose checksum file lists only the whole file.
inline QString JoinedFileDiffers(const QString& sidecar)
{
    return QStringLiteral(
        "The joined file does not match the SHA-256 in %1, so it was not kept; the pieces are unchanged")
        .arg(sidecar);
}
// ... and one whose bytes went to standard output: they were sent already.
enum class WholeSum { Sha256, Crc32 };
inline QString SentBytesDiffer(const QString& sidecar, WholeSum sum = WholeSum::Sha256)
{
    return QStringLiteral("The bytes sent do not match the %1 in %2: do not use them")
        .arg(sum == WholeSum::Sha256 ? QStringLiteral("SHA-256") : QStringLiteral("CRC-32"), sidecar);
}
// A piece that changed between its check and its turn on standard output.
inline QString PieceChangedWhileSent(const QString& name)
{
    return QStringLiteral("Piece file %1 changed while it was being sent: do not use the bytes sent")
        .arg(name);
}
// A repair that left a recovery piece's place to another user's file.
inline QString NotRemadeOverAStranger(const QStringList& names)
{
    return QStringLiteral("%1 could not be made again: another user's file stands in %2 place, and it is "
                          "not this program's to replace; move it away and repair again")
        .arg(names.join(QStringLiteral(", ")),
            names.size() == 1 ? QStringLiteral("its") : QStringLiteral("their"));
}
// A join into standard output whose writes failed (`cause`: WriteFailureCause).
inline QString OutputFailed(const QString& cause)
{
    // "The disk is full." reads on as "…the file: the disk is full; …".
    const QString why = cause.isEmpty()
        ? QString()
        : QStringLiteral(": ") + cause.left(1).toLower() + cause.mid(1).chopped(1);
    return QStringLiteral("Standard output could not take the rest of the file%1; the bytes sent are not the "
                          "whole file: do not use them")
        .arg(why);
}
// A join into standard output with no room beside the set for a lost piece it rebuilds.
inline QString NoRoomToRebuild(const QString& name)
{
    return QStringLiteral(
        "There is not enough room beside the pieces of %1 for the piece to rebuild; what was "
        "sent is the file's exact beginning")
        .arg(name);
}
// A join that went past the file size limit (`ulimit -f`).
inline QString PastFileSizeLimit(const QString& name)
{
    return QStringLiteral("%1 would be larger than the file size limit (ulimit -f) lets this program write; "
                          "nothing was written and the pieces are unchanged")
        .arg(name);
}
// A join that could not finish for want of room.
inline QString NoRoomForJoin(const QString& name)
{
    return QStringLiteral("There is not enough room on the disk for %1; nothing was written and the pieces "
                          "are unchanged")
        .arg(name);
}
// A name that was free when the join began, taken by something else before it ended.
inline QString AppearedWhileJoining(const QString& name)
{
    return QStringLiteral("%1 appeared while joining; nothing was replaced").arg(name);
}
inline QString AppearedWhileSplitting(const QString& name)
{
    return QStringLiteral("%1 appeared while splitting; nothing was replaced").arg(name);
}
// A split's pieces were given their names, and then one was removed or replaced (by
// another split into the same folder): the set is not there.
inline QString ChangedWhileSplitting(const QString& name)
{
    return QStringLiteral("%1 was removed or replaced by another program as the split ended; the pieces are "
                          "not a whole set")
        .arg(name);
}
// Before a run: the destination cannot take files that large (FAT).
inline QString TooLargeForDisk(const QString& size, bool pieces)
{
    return pieces ? QStringLiteral("Piece files of %1 cannot be stored on this disk: its file system holds "
                                   "files up to 4 GB.")
                        .arg(size)
                  : QStringLiteral("A joined file of %1 cannot be stored on this disk: its file system holds "
                                   "files up to 4 GB.")
                        .arg(size);
}
// ... and cannot take the recovery pieces of a split (each a little larger than a
// piece), saying which piece size would fit with them.
inline QString RecoveryTooLargeForDisk(const QString& size, const QString& fitting)
{
    return QStringLiteral(
        "Recovery pieces of %1 cannot be stored on this disk: its file system holds files up to "
        "4 GB. With recovery pieces, choose pieces of at most %2.")
        .arg(size, fitting);
}
// Before a run: the destination has less room than the run writes.
inline QString NotEnoughSpace(
    const QString& needed, const QString& available, bool pieces, Form form = Form::Sentence)
{
    const QString sentence = pieces
        ? QStringLiteral("There is not enough free space for the piece files: %1 needed, %2 free.")
              .arg(needed, available)
        : QStringLiteral("There is not enough free space for the joined file: %1 needed, %2 free.")
              .arg(needed, available);
    // A clause keeps its capital: it opens the line it is on.
    return form == Form::Sentence ? sentence : sentence.chopped(1);
}
inline QString SplitAnyway()
{
    return QStringLiteral("Split anyway?");
}
inline QString JoinAnyway()
{
    return QStringLiteral("Join anyway?");
}
// Before a split: each recovery piece rebuilds one piece, so there are never more.
inline QString TooManyRecoveryPieces(qint64 pieces)
{
    return pieces == 1
        ? QStringLiteral("A split into 1 piece can have at most 1 recovery piece.")
        : QStringLiteral("A split into %1 pieces can have at most %1 recovery pieces.").arg(pieces);
}
// Before a split: a name that its pieces' names would make too long for the folder.
inline QString NameTooLong(qint64 limit)
{
    return QStringLiteral(
        "The file's name is too long for its pieces: names of at most %1 bytes can be split "
        "into this folder. Rename the file first.")
        .arg(limit);
}
// Before a split: the file bears the name of one of its own pieces (a link leads to it).
inline QString SourceIsAPiece(const QString& name)
{
    return QStringLiteral("The file to split is %1 itself, a name one of its pieces takes. Rename it first.")
        .arg(name);
}
// A split whose source was rewritten under it.
inline QString SourceChangedWhileSplitting()
{
    return QStringLiteral("The file changed while it was being split; the pieces were removed.");
}
// Added to the completion dialog after a join that every checksum vouched for.
inline QString AllPiecesMatch(Form form = Form::Sentence)
{
    return InForm(QStringLiteral("All pieces match their checksums."), form);
}
// ... and after one whose checksum file vouched for the whole file only.
inline QString JoinedFileMatches(Form form = Form::Sentence)
{
    return InForm(QStringLiteral("The joined file matches its checksum."), form);
}

// ... and after one that nothing checked although a checksum file lies beside the set.
inline QString SetNotChecked(const QString& sidecar, bool foreign, Form form = Form::Sentence)
{
    return InForm(foreign
            ? QStringLiteral("The pieces were not checked: another user could have put %1 "
                             "beside them, so it was not read.")
                  .arg(sidecar)
            : QStringLiteral("The pieces were not checked: %1 is about another file.").arg(sidecar),
        form);
}

// "001, 004 and 005"
inline QString ListWithAnd(const QStringList& items)
{
    if (items.size() < 2)
        return items.value(0);
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + items.last();
}

// Why writing failed, from the system's error number, on a line of its own below a
// run's failure: "The disk is full.". Only causes a user can act on are named; any
// other error gives the empty text.
inline QString WriteFailureCause(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("The disk is full.");
    case EFBIG:
        return FileSizeLimited() ? QStringLiteral(
                   "The file size limit (ulimit -f) does not let this program write a file that large.")
                                 : QStringLiteral("The disk cannot hold a file that large.");
    case ENAMETOOLONG: return QStringLiteral("A name is too long for the disk.");
    case EACCES:
    case EPERM: return QStringLiteral("You have no permission to write there.");
    case EROFS: return QStringLiteral("The disk can only be read.");
    default: return QString();
    }
}

// Recovery pieces: a set that lost more pieces than they can rebuild. The set is named
// once and its pieces by number: "Pieces 004, 005 and 007 of NAME are missing or
// damaged and 2 recovery pieces can rebuild at most 2; the pieces cannot be joined".
// `names` are the pieces' file names, all of one set.
enum class LostFor { Join, Repair };
inline QString TooManyLost(const QStringList& names, int recoveryPieces, LostFor lostFor = LostFor::Join)
{
    QStringList numbers;
    for (const QString& name : names)
        numbers << name.section(QLatin1Char('.'), -1);
    const QString set = names.isEmpty() ? QString() : names.first().section(QLatin1Char('.'), 0, -2);
    return QStringLiteral("%1 %2 of %3 %4 missing or damaged and %5 recovery %6 can rebuild at most %5; %7")
        .arg(names.size() == 1 ? QStringLiteral("Piece") : QStringLiteral("Pieces"), ListWithAnd(numbers),
            set, names.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
        .arg(recoveryPieces)
        .arg(recoveryPieces == 1 ? QStringLiteral("piece") : QStringLiteral("pieces"),
            lostFor == LostFor::Join ? QStringLiteral("the pieces cannot be joined")
                                     : QStringLiteral("they cannot be written back"));
}
// "Piece file NAME.004 was rebuilt from the recovery pieces." (or the plural)
inline QString Rebuilt(const QStringList& names)
{
    return names.size() == 1
        ? QStringLiteral("Piece file %1 was rebuilt from the recovery pieces.").arg(names.first())
        : QStringLiteral("Piece files %1 were rebuilt from the recovery pieces.")
              .arg(names.join(QStringLiteral(", ")));
}
// After a join that rebuilt pieces: they are in the joined file, not on disk.
inline QString RebuiltIntoJoined(const QStringList& names)
{
    return names.size() == 1
        ? QStringLiteral("Piece file %1 was rebuilt from the recovery pieces into the joined file.")
              .arg(names.first())
        : QStringLiteral("Piece files %1 were rebuilt from the recovery pieces into the joined file.")
              .arg(names.join(QStringLiteral(", ")));
}
// ... and which of them are still wrong on disk: "NAME.004 is still damaged and
// NAME.006 still missing on disk."; empty when neither list has a name.
inline QString StillLostOnDisk(const QStringList& damaged, const QStringList& missing)
{
    const auto names = [](const QStringList& list) { return list.join(QStringLiteral(", ")); };
    const auto verb = [](const QStringList& list) {
        return list.size() == 1 ? QStringLiteral("is") : QStringLiteral("are");
    };
    if (!damaged.isEmpty() && !missing.isEmpty())
        return QStringLiteral("%1 %2 still damaged and %3 still missing on disk.")
            .arg(names(damaged), verb(damaged), names(missing));
    if (!damaged.isEmpty())
        return QStringLiteral("%1 %2 still damaged on disk.").arg(names(damaged), verb(damaged));
    if (!missing.isEmpty())
        return QStringLiteral("%1 %2 still missing on disk.").arg(names(missing), verb(missing));
    return QString();
}
// "Recovery piece NAME.rec002 was made again." (or the plural)
inline QString RemadeRecovery(const QStringList& names)
{
    return names.size() == 1
        ? QStringLiteral("Recovery piece %1 was made again.").arg(names.first())
        : QStringLiteral("Recovery pieces %1 were made again.").arg(names.join(QStringLiteral(", ")));
}
// Recovery pieces whose format is newer than this program's.
inline QString MadeByNewerVersion(const QStringList& names)
{
    return names.size() == 1
        ? QStringLiteral("Recovery piece %1 was made by a newer version of Brackenhold Sundra; this version "
                         "cannot use it")
              .arg(names.first())
        : QStringLiteral(
            "Recovery pieces %1 were made by a newer version of Brackenhold Sundra; this version "
            "cannot use them")
              .arg(names.join(QStringLiteral(", ")));
}
// A rebuild whose result failed its check, or that could not read a file (`why`
// names it). A join adds that the pieces are unchanged; a repair wrote none of them.
enum class Joined { No, Yes };
inline QString NotRebuilt(const QString& why, Joined joined)
{
    return QStringLiteral(
               "The pieces could not be rebuilt from the recovery pieces (%1); nothing was written")
               .arg(why)
        + (joined == Joined::Yes ? QStringLiteral(" and the pieces are unchanged") : QString());
}
// The repair.
inline QString NothingToRepairFrom(const QString& name)
{
    return QStringLiteral("no recovery pieces beside %1: nothing to repair from").arg(name);
}
inline QString PiecesDifferFromWhole(const QString& sidecar)
{
    return QStringLiteral("the pieces put together do not match the checksum in %1, and nothing says which "
                          "piece is wrong: nothing was written")
        .arg(sidecar);
}
inline QString RecoveryPiecesDamaged(const QString& name, const QStringList& recoveryPieces)
{
    return QStringLiteral("the recovery pieces beside %1 are damaged (%2): nothing to repair from")
        .arg(name, recoveryPieces.join(QStringLiteral(", ")));
}
inline QString NothingToRepair(const QString& name)
{
    return QStringLiteral("Every piece of %1 is whole; nothing to repair").arg(name);
}
inline QString CannotBeWritten(const QString& name)
{
    return QStringLiteral("%1 cannot be written").arg(name);
}
inline QString NotPutInPlace(const QString& name)
{
    return QStringLiteral("%1 could not be put in place").arg(name);
}
// A split of a stream (a pipe) that ran past the last piece: what came so far, and
// the piece size it needs at least. Nothing of it is kept.
inline QString StreamPastPieceLimit(qint64 length, qint64 leastPieceSize)
{
    return QStringLiteral(
        "The input ran past 999 pieces after %1 bytes; pieces of at least %2 bytes are needed for that "
        "much, nothing was kept")
        .arg(length)
        .arg(leastPieceSize);
}
inline QString StreamUnreadable()
{
    return QStringLiteral("The input could not be read; nothing was kept");
}
inline QString RecoveryNotMade()
{
    return QStringLiteral("The recovery pieces could not be made; nothing was kept");
}
inline QString RecoveryNotMadeAgain()
{
    return QStringLiteral("The recovery pieces could not be made again");
}

} // namespace EngineTexts
