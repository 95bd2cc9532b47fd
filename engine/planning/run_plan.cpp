#include "engine/planning/run_plan.h"

#include "engine/pieces/engine_texts.h"
#include "engine/recovery/recovery_pieces.h"
#include "text/native_path.h"
#include "text/path_parts.h"
#include "text/run_texts.h"
#include "text/size_text.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

PlanFinding Found(Finding what, const QString& name = QString(), bool larger = false)
{
    PlanFinding finding;
    finding.what = what;
    finding.name = name;
    finding.larger = larger;
    return finding;
}

// The size checks of a run that writes `bytes` into `folder`, in files of at most
// `largest` bytes, reading from `source` (a file or a piece): a file system that
// cannot hold such a file refuses, too little free space is a question. A copy
// within one disk that shares extents needs no space of its own.
void CheckDisk(const QString& folder, const QString& source, qint64 bytes, qint64 largest, qint64 freedFirst,
    std::vector<PlanFinding>& findings)
{
    const FileSystemKind kind = KindOf(folder);
    if (kind == FileSystemKind::Fat && largest > kFatLargestFile) {
        PlanFinding finding = Found(Finding::TooLargeForDisk);
        finding.largest = largest;
        finding.limit = kFatLargestFile;
        findings.push_back(finding);
        return;
    }
    if (kind == FileSystemKind::SharedExtents && DeviceOf(folder) == DeviceOf(source))
        return;
    const qint64 available = FreeBytes(folder);
    if (available >= 0 && available + freedFirst < bytes) {
        PlanFinding finding = Found(Finding::NotEnoughSpace);
        finding.needed = bytes;
        finding.available = available + freedFirst;
        findings.push_back(finding);
    }
}

QString NameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

FileIdentity FollowedIdentity(const QString& path)
{
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

// The file being split may itself bear a piece's name (reached through a link): that
// name is its only one. A link to it, or a second hard link, is not: it may go without
// losing a byte.
bool IsOnlyNameOf(const QString& path, const FileIdentity& source)
{
    struct stat st;
    return ::lstat(NativePath(path).constData(), &st) == 0 && st.st_nlink <= 1
        && FileIdentity {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)} == source;
}

// A size for people in the window's units: "41.2 GB", "512 MB", "900 Bytes".
QString SizeForPeople(qint64 bytes)
{
    if (bytes >= UnitBytes(SizeUnit::GB))
        return ToGB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    if (bytes >= UnitBytes(SizeUnit::MB))
        return ToMB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    if (bytes >= UnitBytes(SizeUnit::KB))
        return ToKB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    return ToBytes(bytes, SizeUnitText::Append);
}

// A line per piece, the whole file and each recovery piece: 64 hex digits, two
// spaces, a name of at most 255 bytes.
qint64 ChecksumFileBytes(qint64 k, int m)
{
    return (k + 1 + m) * (64 + 2 + 255 + 1);
}

// The largest piece size whose recovery pieces still fit in files of `limit` bytes.
qint64 LargestPieceWithRecovery(qint64 k, int m, qint64 limit)
{
    const qint64 trailer
        = Recovery::PieceBytes(k, m, 1) - Recovery::Code(static_cast<int>(k), m).PayloadLength(1);
    const qint64 room = limit - trailer - 32; // the trailer's numbers grow by a few digits
    if (Recovery::Code(static_cast<int>(k), m).field() == Recovery::Field::Gf8)
        return room;
    const qint64 block = 2 * Recovery::kHalf;
    return room / block * block;
}

template<typename Plan> const PlanFinding* FirstRefusal(const Plan& plan)
{
    for (const PlanFinding& finding : plan.findings) {
        if (!finding.IsQuestion())
            return &finding;
    }
    return nullptr;
}

} // namespace

QString FindingText(const PlanFinding& finding, EngineTexts::Form form)
{
    switch (finding.what) {
    case Finding::SplitFileMissing: return RunTexts::SplitFileMissing();
    case Finding::SplitFolderMissing: return RunTexts::SplitFolderMissing();
    case Finding::InvalidPieceSize: return RunTexts::InvalidPieceSize();
    case Finding::TooManyPieces: return RunTexts::TooManyPieces();
    case Finding::TooManyRecoveryPieces: return EngineTexts::TooManyRecoveryPieces(finding.limit);
    case Finding::NameTooLong: return EngineTexts::NameTooLong(finding.limit);
    case Finding::SourceIsAPiece: return EngineTexts::SourceIsAPiece(finding.name);
    case Finding::JoinFileMissing: return RunTexts::JoinFileMissing();
    case Finding::JoinFolderMissing: return RunTexts::JoinFolderMissing();
    case Finding::NotFirstPiece: return RunTexts::JoinFileNot001();
    case Finding::OnSeveralDisks: return RunTexts::OnSeveralDisks(finding.name);
    case Finding::PieceMissing: return RunTexts::PieceMissing(finding.name);
    case Finding::ChecksumsRefuse: return SetChecksumsProblemText(finding.checks);
    case Finding::TooManyLost: return EngineTexts::TooManyLost(finding.lost, finding.recoveryPieces);
    case Finding::RecoveryTooNew: return EngineTexts::MadeByNewerVersion(finding.lost);
    case Finding::TooLargeForDisk:
        if (finding.recoveryPieces > 0)
            return EngineTexts::RecoveryTooLargeForDisk(SizeForPeople(finding.largest),
                ToMB(finding.needed, SizeDecimals::Whole, SizeUnitText::Append));
        return EngineTexts::TooLargeForDisk(SizeForPeople(finding.largest), finding.name.isEmpty());
    case Finding::ForeignLink: return EngineTexts::ForeignLink(finding.lost.value(0), finding.name);
    case Finding::PiecesExist: return EngineTexts::DeleteExistingPieces();
    case Finding::ForeignPieces:
        return form == EngineTexts::Form::Clause ? EngineTexts::ForeignPiecesFound(finding.lost, finding.name)
                                                 : EngineTexts::ForeignPieces(finding.lost, finding.name);
    case Finding::UnevenPiece: return EngineTexts::UnevenPiece(finding.name, finding.larger);
    case Finding::TargetExists: return RunTexts::OverwriteTarget();
    case Finding::NotEnoughSpace: {
        QString found = EngineTexts::NotEnoughSpace(
            SizeForPeople(finding.needed), SizeForPeople(finding.available), finding.name.isEmpty(), form);
        if (form == EngineTexts::Form::Clause)
            return found;
        return found + QLatin1Char(' ')
            + (finding.name.isEmpty() ? EngineTexts::SplitAnyway() : EngineTexts::JoinAnyway());
    }
    }
    return QString();
}

const PlanFinding* SplitPlan::Refusal() const
{
    return FirstRefusal(*this);
}

const PlanFinding* JoinPlan::Refusal() const
{
    return FirstRefusal(*this);
}

SplitPlan PlanSplit(const SplitAsk& ask)
{
    SplitPlan plan;
    plan.source = ask.source;
    plan.pieceSize = ask.pieceSize;
    const auto refuse = [&plan](Finding what, const QString& name = QString()) {
        plan.findings.push_back(Found(what, name));
        return plan;
    };
    if (!PathNamesItem(ask.source))
        return refuse(Finding::SplitFileMissing);
    if (!PathNamesFolder(ask.folder))
        return refuse(Finding::SplitFolderMissing);
    // A folder passes the first check and is refused here: it has no bytes to cut.
    plan.length = FileLength(ask.source);
    if (ask.pieceSize <= 0 || ask.pieceSize >= plan.length)
        return refuse(Finding::InvalidPieceSize);
    // The limit before the question: old pieces must not go for a split that is then
    // refused.
    if (!WithinPieceLimit(plan.length, ask.pieceSize))
        return refuse(Finding::TooManyPieces);
    plan.pieceCount = PieceCount(plan.length, ask.pieceSize);
    // Each recovery piece rebuilds one piece: more than there are pieces rebuild nothing.
    if (ask.recovery < 0 || ask.recovery > plan.pieceCount) {
        PlanFinding finding = Found(Finding::TooManyRecoveryPieces);
        finding.limit = plan.pieceCount;
        plan.findings.push_back(finding);
        return plan;
    }
    plan.recovery = ask.recovery;
    // The folder part as it stands: a name of blanks is a name, not one to trim.
    const QString piecesFolder
        = ask.piecesFolder.isEmpty() ? QFileInfo(ask.source).absolutePath() : ask.piecesFolder;
    plan.piecesBase = QDir(piecesFolder).filePath(NameOf(ask.source));
    // Names the folder cannot hold are refused before anything is written.
    const qint64 longest = LongestName(piecesFolder) - kLongestSplitSuffix;
    if (NativePath(NameOf(ask.source)).size() > longest) {
        PlanFinding finding = Found(Finding::NameTooLong);
        finding.limit = longest;
        plan.findings.push_back(finding);
        return plan;
    }

    std::vector<PlanFinding> disk;
    qint64 freed = 0;
    plan.oldPieces = PieceNumbersPresent(plan.piecesBase);
    for (const qint64 n : plan.oldPieces)
        freed += std::max<qint64>(StampOf(PieceFilePath(plan.piecesBase, n)).size, 0);
    plan.oldRecovery = Recovery::NumbersPresent(plan.piecesBase);
    // The file being split may bear one of its own pieces' names (reached through a
    // link): that piece could never take its name.
    const FileIdentity source = FollowedIdentity(ask.source);
    for (const qint64 n : plan.oldPieces) {
        const QString piece = PieceFilePath(plan.piecesBase, n);
        if (n <= plan.pieceCount && IsOnlyNameOf(piece, source))
            return refuse(Finding::SourceIsAPiece, NameOf(piece));
    }
    // Everything the split writes counts: the pieces, the recovery pieces (payload and
    // trailer, each as large as the code makes it) and the checksum file.
    const qint64 recoveryPiece
        = ask.recovery > 0 ? Recovery::PieceBytes(plan.pieceCount, ask.recovery, ask.pieceSize) : 0;
    const qint64 written
        = plan.length + ask.recovery * recoveryPiece + ChecksumFileBytes(plan.pieceCount, ask.recovery);
    CheckDisk(piecesFolder, ask.source, written,
        std::max(std::min(ask.pieceSize, plan.length), recoveryPiece), freed, disk);
    for (PlanFinding& finding : disk) {
        if (finding.what == Finding::TooLargeForDisk
            && recoveryPiece > std::min(ask.pieceSize, plan.length)) {
            finding.name.clear();
            finding.recoveryPieces = ask.recovery;
            // In whole MB, so that the size offered is never rounded up to one that fails.
            const qint64 mb = UnitBytes(SizeUnit::MB);
            finding.needed
                = LargestPieceWithRecovery(plan.pieceCount, ask.recovery, kFatLargestFile) / mb * mb;
        }
    }
    // A refusal for the disk comes before any question: nothing is deleted for a
    // split that cannot be written.
    for (const PlanFinding& finding : disk) {
        if (!finding.IsQuestion()) {
            plan.findings.push_back(finding);
            return plan;
        }
    }
    if (!plan.oldPieces.empty() || !plan.oldRecovery.empty())
        plan.findings.push_back(Found(Finding::PiecesExist));
    plan.findings.insert(plan.findings.end(), disk.begin(), disk.end());
    return plan;
}

SplitPlan PlanStreamSplit(const QString& name, const QString& folder, qint64 pieceSize, int recovery)
{
    SplitPlan plan;
    plan.pieceSize = pieceSize;
    plan.recovery = recovery;
    if (!PathNamesFolder(folder)) {
        plan.findings.push_back(Found(Finding::SplitFolderMissing));
        return plan;
    }
    if (pieceSize <= 0) {
        plan.findings.push_back(Found(Finding::InvalidPieceSize));
        return plan;
    }
    if (recovery < 0 || recovery > kMaxPieces) {
        PlanFinding finding = Found(Finding::TooManyRecoveryPieces);
        finding.limit = kMaxPieces;
        plan.findings.push_back(finding);
        return plan;
    }
    plan.piecesBase = QDir(folder).filePath(name);
    const qint64 longest = LongestName(folder) - kLongestSplitSuffix;
    if (NativePath(name).size() > longest) {
        PlanFinding finding = Found(Finding::NameTooLong);
        finding.limit = longest;
        plan.findings.push_back(finding);
        return plan;
    }
    plan.oldPieces = PieceNumbersPresent(plan.piecesBase);
    plan.oldRecovery = Recovery::NumbersPresent(plan.piecesBase);
    if (!plan.oldPieces.empty() || !plan.oldRecovery.empty())
        plan.findings.push_back(Found(Finding::PiecesExist));
    return plan;
}

void RemoveOldSet(const SplitPlan& plan)
{
    const FileIdentity source = FollowedIdentity(plan.source);
    const auto isTheSource = [&source](const QString& path) { return IsOnlyNameOf(path, source); };
    for (const qint64 n : plan.oldPieces) {
        const QString path = PieceFilePath(plan.piecesBase, n);
        if (!isTheSource(path))
            RemoveFile(path); // a failure here shows when the split writes the piece
    }
    for (const int n : plan.oldRecovery) {
        const QString path = SetFiles(plan.piecesBase).RecoveryPiece(n);
        if (!isTheSource(path))
            RemoveFile(path);
    }
    // The older set's checksum files would vouch for pieces that are gone.
    const QString sums = SetFiles(plan.piecesBase).Checksums();
    if (ChecksumFileListsPieces(sums, plan.piecesBase))
        RemoveFile(sums);
    const QString crc = SetFiles(plan.piecesBase).Crc();
    const ItemKind crcKind = ExamineItem(crc);
    if (crcKind == ItemKind::File || crcKind == ItemKind::Link)
        RemoveFile(crc);
}

namespace {

// What the set's assessment refuses, in the order the window says it: recovery pieces
// of two cuts, recovery pieces of a newer format where pieces are missing, a gap, no piece at all, the
// checksum files, too many lost (the recovery pieces that would rebuild them are read first).
std::optional<PlanFinding> SetRefusal(SetAssessment& set, const std::function<bool()>& stop)
{
    // Recovery pieces of two cuts: what is missing depends on which cut is the set's.
    if (set.TwoCuts()) {
        PlanFinding finding = Found(Finding::ChecksumsRefuse);
        finding.checks = *set.TwoCuts();
        return finding;
    }
    if (!set.Rebuilds() && !set.NewerRecovery().isEmpty() && (set.Pieces().empty() || !set.Gap().isEmpty())) {
        PlanFinding finding = Found(Finding::RecoveryTooNew);
        finding.lost = set.NewerRecovery();
        return finding;
    }
    // A plain set with a gap would silently lose everything after it.
    if (!set.Gap().isEmpty())
        return Found(Finding::PieceMissing, set.Gap());
    if (set.Pieces().empty() && !set.Rebuilds())
        return Found(Finding::JoinFileMissing);
    if (const SetChecksums* refusal = set.ChecksumRefusal()) {
        PlanFinding finding = Found(Finding::ChecksumsRefuse);
        finding.checks = *refusal;
        return finding;
    }
    // Pieces to rebuild: the recovery pieces that would rebuild them must be whole, or
    // the join would find out only after copying every other piece.
    if (set.Rebuilds() && !set.Lost().empty())
        CheckRecoveryPayloads(set, static_cast<int>(set.Lost().size()), stop);
    if (stop && stop())
        return std::nullopt; // not looked at whole: the caller drops the plan
    if (set.TooManyLost()) {
        PlanFinding finding = Found(Finding::TooManyLost);
        finding.lost = set.NamesOf(set.Lost());
        finding.recoveryPieces = set.RecoveryCount();
        return finding;
    }
    return std::nullopt;
}

// Another user's pieces in a plain set (a shared folder): a link of theirs to a file
// they may not read is never followed (the refusal); their files are joined only when
// the user says so (the question). Nothing for a set whose pieces are all trusted, or
// one with recovery pieces, which rebuilds such a piece instead.
std::optional<PlanFinding> ForeignPiecesFinding(const SetAssessment& set, const QString& base)
{
    if (set.Rebuilds() || set.DistrustedPieces().isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(base).absolutePath() + QLatin1Char('/');
    const auto whose
        = [&folder](const QString& name) { return UserName(OwnerOf(folder + name).value_or(0)); };
    for (const QString& name : set.DistrustedPieces()) {
        if (!LinkOwnerMayRead(folder + name)) {
            PlanFinding finding = Found(Finding::ForeignLink, whose(name));
            finding.lost = {name};
            return finding;
        }
    }
    PlanFinding finding = Found(Finding::ForeignPieces, whose(set.DistrustedPieces().front()));
    finding.lost = set.DistrustedPieces();
    return finding;
}

} // namespace

JoinPlan PlanJoin(const JoinAsk& ask)
{
    JoinPlan plan;
    plan.firstPiece = ask.firstPiece;
    const auto refuse = [&plan](PlanFinding finding) {
        plan.findings.push_back(std::move(finding));
        return plan;
    };
    // A lost first piece can be rebuilt too: its name is enough when recovery pieces
    // stand beside it.
    const bool rebuildable = IsPathReference(ask.firstPiece) && IsFirstPieceName(ask.firstPiece)
        && !Recovery::NumbersPresent(SetFiles::OfFirstPiece(ask.firstPiece).Base()).empty();
    if (!PathNamesItem(ask.firstPiece) && !rebuildable)
        return refuse(Found(Finding::JoinFileMissing));
    if (!PathNamesFolder(ask.folder))
        return refuse(Found(Finding::JoinFolderMissing));
    if (!IsFirstPieceName(ask.firstPiece))
        return refuse(Found(Finding::NotFirstPiece));
    // A set split onto several disks: what stands here is one disk's part of it.
    if (QFileInfo(SetFiles::OfFirstPiece(ask.firstPiece).Medium()).isFile())
        return refuse(Found(Finding::OnSeveralDisks, NameOf(ask.firstPiece)));
    plan.base = SetFiles::OfFirstPiece(ask.firstPiece).Base();
    const QString targetFolder
        = ask.targetFolder.isEmpty() ? QFileInfo(plan.base).absolutePath() : ask.targetFolder;
    plan.target = QDir(targetFolder).filePath(NameOf(plan.base));
    // The set is taken before the questions: the join reads exactly these pieces,
    // and fails if any of them changes while a question is open.
    plan.set = AssessSet(ask.firstPiece, ask.verify ? SetChecks::Read : SetChecks::Ignore);
    if (auto refusal = SetRefusal(plan.set, ask.stop))
        return refuse(*refusal);
    if (ask.stop && ask.stop())
        return plan;
    const SetAssessment& set = plan.set;
    std::vector<PlanFinding> disk;
    const QString source
        = set.Rebuilds() ? SetFiles(plan.base).RecoveryPiece(set.UsableRecovery().front()) : ask.firstPiece;
    CheckDisk(targetFolder, source, set.Length(), set.Length(), 0, disk);
    for (PlanFinding& finding : disk) {
        finding.name = NameOf(plan.target); // the joined file's, not the pieces'
        if (!finding.IsQuestion())
            return refuse(finding);
    }
    if (auto foreign = ForeignPiecesFinding(set, plan.base)) {
        if (!foreign->IsQuestion())
            return refuse(*foreign);
        plan.findings.push_back(*foreign);
    }
    // Sets cut by other tools may be uneven on purpose, so this is a question; a set
    // its recovery pieces describe has its sizes from them.
    bool larger = false;
    const QString uneven = set.Rebuilds() ? QString() : FirstUnevenPiece(set.Pieces(), &larger);
    if (!uneven.isEmpty())
        plan.findings.push_back(Found(Finding::UnevenPiece, uneven, larger));
    // Anything standing at the target, a dangling link too, is asked about; a folder
    // there is never replaced (the join fails and nothing is lost).
    if (ItemExists(plan.target) && ExamineItem(plan.target) != ItemKind::Folder) {
        auto held = std::make_shared<RawFile>(RawFile::Hold(plan.target));
        plan.replacing
            = held->IsOpen() ? std::optional<FileIdentity>(held->Identity()) : ItemIdentity(plan.target);
        plan.held = std::move(held);
        plan.findings.push_back(Found(Finding::TargetExists));
    }
    plan.findings.insert(plan.findings.end(), disk.begin(), disk.end());
    return plan;
}
