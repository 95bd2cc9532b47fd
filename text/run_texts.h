#pragma once

#include <QString>

// The messages of the split and the join, shown alike by the window and the command
// line: the checks, the question, the failures and the completion sentences.
namespace RunTexts {

inline QString SplitFileMissing()
{
    return QStringLiteral("The specified split file does not exist");
}
inline QString SplitFolderMissing()
{
    return QStringLiteral("The specified split folder does not exist");
}
inline QString InvalidPieceSize()
{
    return QStringLiteral("Invalid piece size specified");
}
inline QString SizeTooLarge()
{
    return QStringLiteral("The split size cannot equal or exceed the size of the file being split");
}
inline QString TooManyPieces()
{
    return QStringLiteral("Pieces exceed 999, they must not. Try again.");
}
inline QString SplitFailed()
{
    return QStringLiteral("Unable to do any splitting, sorry");
}
inline QString JoinFileMissing()
{
    return QStringLiteral("The specified join file does not exist");
}
inline QString JoinFolderMissing()
{
    return QStringLiteral("The specified join folder does not exist");
}
inline QString JoinFileNot001()
{
    return QStringLiteral("The specified join file must end in .001");
}
inline QString TargetExists()
{
    return QStringLiteral("Target file already exists");
}
inline QString OverwriteTarget()
{
    return TargetExists() + QStringLiteral(", overwrite?");
}
inline QString JoinFailed()
{
    return QStringLiteral("The joining process failed, sorry");
}
inline QString PieceMissing(const QString& name)
{
    return QStringLiteral("Piece file %1 is missing, the pieces cannot be joined").arg(name);
}
inline QString SplitSpoken()
{
    return QStringLiteral("Sundra has finished splitting the file");
}
inline QString SplitDialog()
{
    return QStringLiteral("Sundra has finished splitting the file.");
}
inline QString JoinSpoken()
{
    return QStringLiteral("Sundra has finished joining the files");
}
inline QString JoinDialog()
{
    return QStringLiteral("Sundra has finished joining the files.");
}
// Asked after a join that rebuilt pieces which are still damaged or missing on disk.
inline QString OfferWriteBack()
{
    return QStringLiteral(
        "Write the rebuilt pieces back beside the others, so that the set is whole again and can be "
        "passed on?");
}
inline QString SetWholeAgain()
{
    return QStringLiteral("The set is whole again.");
}
// Where the percentage stands, and in the title, while a run tells no share done.
inline QString CheckingPieces()
{
    return QStringLiteral("Checking the pieces\u2026");
}
inline QString WritingBack()
{
    return QStringLiteral("Writing the pieces back\u2026");
}
// A split onto several disks, asking for the next one.
inline QString InsertNextDisk(const QString& name, int disk)
{
    return QStringLiteral("Insert the next disk for %1 (disk %2)").arg(name).arg(disk);
}
// A set split onto several disks, offered where only a whole set in one folder will do.
inline QString OnSeveralDisks(const QString& firstPiece)
{
    return QStringLiteral("%1 is on the first of several disks: only sundra-cli join %1 --to FOLDER joins "
                          "such a set for now, asking for each disk in turn")
        .arg(firstPiece);
}
// A join from several disks, asking for the one that holds a piece; `disk` 0 when
// the join cannot tell which.
inline QString InsertDiskHolding(const QString& piece, int disk)
{
    return disk > 0 ? QStringLiteral("Insert the disk that holds %1 (disk %2)").arg(piece).arg(disk)
                    : QStringLiteral("Insert the disk that holds %1").arg(piece);
}
// The folder offered holds a file of the name needed that is of another split, or
// none.
inline QString NotOfThisSet(const QString& path)
{
    return QStringLiteral("%1 is not a piece of this set.").arg(path);
}
inline QString NotOnThatDisk(const QString& piece)
{
    return QStringLiteral("That folder does not hold %1.").arg(piece);
}
// Why the disk offered will not do.
enum class Refused { Full, Same, ReadOnly, Wrong };
inline QString DiskRefused(Refused why, const QString& name)
{
    switch (why) {
    case Refused::Full: return QStringLiteral("That disk has no room for the next piece of %1.").arg(name);
    case Refused::Same: return QStringLiteral("That folder is on a disk this split has already filled.");
    case Refused::ReadOnly: return QStringLiteral("That folder cannot be written to.");
    case Refused::Wrong:
        return QStringLiteral("That folder already holds files of a set named %1.").arg(name);
    }
    return QString();
}

} // namespace RunTexts
