// The checks before a run, as both front ends get them from the engine: their order,
// the disk's room and the largest file it holds, older pieces and the file being
// split.

#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/piece_files.h"
#include "engine/planning/run_plan.h"
#include "engine/splitting/split_run.h"
#include "support/recording_observer.h"
#include "support/small_disk.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<Finding> Kinds(const std::vector<PlanFinding>& findings)
{
    QList<Finding> kinds;
    for (const PlanFinding& finding : findings)
        kinds << finding.what;
    return kinds;
}

} // namespace

class TestRunPlan : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString At(const QString& name) const { return m_dir->filePath(name); }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }
    void cleanup() { SetFileSystemProbe({}); }

    // Refusals end the list; questions come after them, in the window's order.
    void findingsInOrder()
    {
        const QString source = At(QStringLiteral("f.bin"));
        QVERIFY(TestFiles::WriteFile(source, TestFiles::Pattern(5000)));
        QCOMPARE(
            Kinds(PlanSplit({.source = At(QStringLiteral("none")), .folder = m_dir->path(), .pieceSize = 1})
                      .findings),
            QList<Finding> {Finding::SplitFileMissing});
        QCOMPARE(
            Kinds(
                PlanSplit({.source = source, .folder = At(QStringLiteral("none")), .pieceSize = 1}).findings),
            QList<Finding> {Finding::SplitFolderMissing});
        QCOMPARE(Kinds(PlanSplit({.source = source, .folder = m_dir->path(), .pieceSize = 5000}).findings),
            QList<Finding> {Finding::InvalidPieceSize});
        QCOMPARE(Kinds(PlanSplit({.source = source, .folder = m_dir->path(), .pieceSize = 5}).findings),
            QList<Finding> {Finding::TooManyPieces});
        QVERIFY(TestFiles::WriteFile(PieceFilePath(source, 7), "old"));
        QCOMPARE(Kinds(PlanSplit({.source = source, .folder = m_dir->path(), .pieceSize = 1000}).findings),
            QList<Finding> {Finding::PiecesExist});

        for (int n = 1; n <= 3; ++n)
            QVERIFY(
                TestFiles::WriteFile(SetFiles(At(QStringLiteral("j.bin"))).Piece(n), n == 2 ? "xxx" : "xx"));
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("j.bin")), "older"));
        const JoinPlan join = PlanJoin(
            {.firstPiece = SetFiles(At(QStringLiteral("j.bin"))).Piece(1), .folder = m_dir->path()});
        QCOMPARE(Kinds(join.findings), (QList<Finding> {Finding::UnevenPiece, Finding::TargetExists}));
        QVERIFY(join.replacing.has_value());
        QVERIFY(join.MustFlush(false));
        QCOMPARE(Kinds(PlanJoin({.firstPiece = source, .folder = m_dir->path()}).findings),
            QList<Finding> {Finding::NotFirstPiece});
    }

    // Too little room is a question with both sizes in the window's units; the older
    // pieces that go first count as room.
    void tooLittleSpace()
    {
        SmallDisk disk(QStringLiteral("1m"));
        QVERIFY2(disk.IsMounted(), "cannot mount a tmpfs (the tests run as root)");
        const QString source = At(QStringLiteral("big.bin"));
        QVERIFY(TestFiles::WriteFile(source, TestFiles::Pattern(3 * 1048576)));
        SplitPlan split = PlanSplit(
            {.source = source, .folder = disk.Path(), .pieceSize = 1048576, .piecesFolder = disk.Path()});
        QCOMPARE(Kinds(split.findings), QList<Finding> {Finding::NotEnoughSpace});
        // The pieces, and room for the checksum file's lines.
        QVERIFY(split.findings.front().needed >= 3 * 1048576);
        QVERIFY(split.findings.front().needed < 3 * 1048576 + 4096);
        QVERIFY(split.findings.front().available <= 1048576);
        QVERIFY2(FindingText(split.findings.front())
                     .startsWith(
                         QStringLiteral("There is not enough free space for the piece files: 3 MB needed, ")),
            qPrintable(FindingText(split.findings.front())));
        QVERIFY(FindingText(split.findings.front()).endsWith(QStringLiteral(" free. Split anyway?")));

        for (int n = 1; n <= 3; ++n)
            QVERIFY(TestFiles::WriteFile(
                SetFiles(At(QStringLiteral("big"))).Piece(n), TestFiles::Pattern(1048576)));
        const JoinPlan join = PlanJoin({.firstPiece = SetFiles(At(QStringLiteral("big"))).Piece(1),
            .folder = disk.Path(),
            .targetFolder = disk.Path()});
        QCOMPARE(Kinds(join.findings), QList<Finding> {Finding::NotEnoughSpace});
        QVERIFY(FindingText(join.findings.front())
                    .startsWith(
                        QStringLiteral("There is not enough free space for the joined file: 3 MB needed")));
        QVERIFY(FindingText(join.findings.front()).endsWith(QStringLiteral("Join anyway?")));

        // Room enough once the older pieces of the same name are gone.
        QVERIFY(TestFiles::WriteFile(source, TestFiles::Pattern(600 * 1024)));
        QVERIFY(TestFiles::WriteFile(disk.At(QStringLiteral("big.bin.001")), TestFiles::Pattern(600 * 1024)));
        split = PlanSplit(
            {.source = source, .folder = disk.Path(), .pieceSize = 300 * 1024, .piecesFolder = disk.Path()});
        QCOMPARE(Kinds(split.findings), QList<Finding> {Finding::PiecesExist});
    }

    // The recovery pieces and the checksum file count against the free space too.
    void recoveryPiecesNeedRoomToo()
    {
        SmallDisk disk(QStringLiteral("1m"));
        QVERIFY2(disk.IsMounted(), "cannot mount a tmpfs (the tests run as root)");
        const QString source = At(QStringLiteral("mid.bin"));
        QVERIFY(TestFiles::WriteFile(source, TestFiles::Pattern(640 * 1024)));
        const auto plan = [&](int recovery) {
            return PlanSplit({.source = source,
                .folder = disk.Path(),
                .pieceSize = 320 * 1024,
                .piecesFolder = disk.Path(),
                .recovery = recovery});
        };
        QCOMPARE(Kinds(plan(0).findings), QList<Finding> {});
        const SplitPlan withTwo = plan(2);
        QCOMPARE(Kinds(withTwo.findings), QList<Finding> {Finding::NotEnoughSpace});
        QVERIFY(withTwo.findings.front().needed > 3 * 320 * 1024);
    }

    // A name its pieces' names would make too long for the folder is refused before
    // anything is written, saying how long it may be.
    void namesTooLongForThePieces()
    {
        const QString fits = At(QString(248, QLatin1Char('n')));
        const QString tooLong = At(QString(249, QLatin1Char('n')));
        for (const QString& path : {fits, tooLong})
            QVERIFY2(TestFiles::WriteFile(path, TestFiles::Pattern(3000)), qPrintable(qt_error_string()));
        QCOMPARE(PlanSplit({.source = fits, .folder = m_dir->path(), .pieceSize = 1000}).Refusal(), nullptr);
        const SplitPlan refused = PlanSplit({.source = tooLong, .folder = m_dir->path(), .pieceSize = 1000});
        QCOMPARE(Kinds(refused.findings), QList<Finding> {Finding::NameTooLong});
        QCOMPARE(FindingText(refused.findings.front()),
            QStringLiteral(
                "The file's name is too long for its pieces: names of at most 248 bytes can be split "
                "into this folder. Rename the file first."));
    }

    // Pieces go beside the file, whatever its name: one of blanks is not trimmed away
    // (which would put the pieces, and the question about older ones, in the folder
    // above).
    void piecesGoBesideAFileOfBlanks()
    {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
        const QString blanks = At(QStringLiteral("sub/ "));
        QVERIFY2(TestFiles::WriteFile(blanks, TestFiles::Pattern(3000)), qPrintable(qt_error_string()));
        const SplitPlan plan
            = PlanSplit({.source = blanks, .folder = At(QStringLiteral("sub")), .pieceSize = 1000});
        QCOMPARE(plan.Refusal(), nullptr);
        QCOMPARE(plan.piecesBase, blanks);
    }

    // The file a join would replace is held from the question to the commit: a file
    // saved under the name meanwhile can never take its identity.
    void examinedTargetIsHeld()
    {
        const QString target = At(QStringLiteral("t.bin"));
        for (int n = 1; n <= 2; ++n)
            QVERIFY(TestFiles::WriteFile(PieceFilePath(target, n), TestFiles::Pattern(1000, n)));
        QVERIFY(TestFiles::WriteFile(target, "older work"));
        const JoinPlan plan = PlanJoin({.firstPiece = PieceFilePath(target, 1), .folder = m_dir->path()});
        QVERIFY(plan.replacing.has_value());
        QVERIFY(QFile::remove(target));
        for (int i = 0; i < 20; ++i) {
            QVERIFY(TestFiles::WriteFile(target, "newer work"));
            QVERIFY(ItemIdentity(target) != plan.replacing);
            QVERIFY(QFile::remove(target));
        }
        QVERIFY(plan.held && plan.held->IsOpen());
        QCOMPARE(plan.held->Identity(), *plan.replacing);
    }

    // FAT holds files up to 4 GB less one byte: larger pieces, or a larger joined
    // file, are refused before anything is asked or deleted. The file system's type
    // comes through the probe, as the kernel's vfat would give it.
    void fatHoldsFilesUpTo4GB()
    {
        SetFileSystemProbe([](const QString&) { return FileSystemKind::Fat; });
        const QString source = At(QStringLiteral("movie.mkv"));
        QFile sparse(source);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(9 * 1073741824LL));
        sparse.close();
        QVERIFY(TestFiles::WriteFile(PieceFilePath(source, 1), "old"));
        const SplitPlan refused
            = PlanSplit({.source = source, .folder = m_dir->path(), .pieceSize = 8 * 1073741824LL});
        QCOMPARE(Kinds(refused.findings), QList<Finding> {Finding::TooLargeForDisk});
        QCOMPARE(FindingText(refused.findings.front()),
            QStringLiteral("Piece files of 8 GB cannot be stored on this disk: its file system holds files "
                           "up to 4 GB."));
        const SplitPlan fits
            = PlanSplit({.source = source, .folder = m_dir->path(), .pieceSize = kFatLargestFile});
        QVERIFY(!Kinds(fits.findings).contains(Finding::TooLargeForDisk));
        // Recovery pieces are a little larger than a piece: with them, a piece size
        // that fits alone is refused, saying which fits.
        const SplitPlan withRecovery = PlanSplit(
            {.source = source, .folder = m_dir->path(), .pieceSize = kFatLargestFile, .recovery = 1});
        QCOMPARE(Kinds(withRecovery.findings), QList<Finding> {Finding::TooLargeForDisk});
        QVERIFY2(
            FindingText(withRecovery.findings.front())
                .startsWith(QStringLiteral("Recovery pieces of 4 GB cannot be stored on this disk: its file "
                                           "system holds files up to 4 GB. With recovery pieces, choose "
                                           "pieces of at most ")),
            qPrintable(FindingText(withRecovery.findings.front())));
        QVERIFY2(FindingText(withRecovery.findings.front()).endsWith(QStringLiteral("at most 4,095 MB.")),
            qPrintable(FindingText(withRecovery.findings.front())));
        const qint64 fitting = withRecovery.findings.front().needed;
        QVERIFY(PlanSplit({.source = source, .folder = m_dir->path(), .pieceSize = fitting, .recovery = 1})
                    .Refusal()
            == nullptr);

        QVERIFY(QFile::rename(source, SetFiles(At(QStringLiteral("j.mkv"))).Piece(1)));
        const JoinPlan join = PlanJoin(
            {.firstPiece = SetFiles(At(QStringLiteral("j.mkv"))).Piece(1), .folder = m_dir->path()});
        QCOMPARE(Kinds(join.findings), QList<Finding> {Finding::TooLargeForDisk});
        QVERIFY(FindingText(join.findings.front())
                    .startsWith(QStringLiteral("A joined file of 9 GB cannot be stored")));
    }

    // "Delete them?" Yes never deletes the file being split, reached through a link
    // that bears a piece's name (such a split is refused up front); nor a checksum file the user made about
    // the whole file. The older set's own checksum file goes with its pieces.
    void olderSetGoesTheSourceStays()
    {
        QVERIFY(QDir().mkpath(At(QStringLiteral("a"))) && QDir().mkpath(At(QStringLiteral("b"))));
        const QString real = At(QStringLiteral("b/f.002"));
        QVERIFY(TestFiles::WriteFile(real, TestFiles::Pattern(30000)));
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("b/f.001")), "old"));
        QVERIFY(QFile::link(real, At(QStringLiteral("a/f"))));
        const SplitPlan plan = PlanSplit({.source = At(QStringLiteral("a/f")),
            .folder = At(QStringLiteral("b")),
            .pieceSize = 10000,
            .piecesFolder = At(QStringLiteral("b"))});
        // The file bears the name its second piece would take: refused, saying so.
        QCOMPARE(Kinds(plan.findings), QList<Finding> {Finding::SourceIsAPiece});
        QCOMPARE(FindingText(plan.findings.front()),
            QStringLiteral(
                "The file to split is f.002 itself, a name one of its pieces takes. Rename it first."));
        RemoveOldSet(plan);
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("b/f.001"))));
        QCOMPARE(TestFiles::ReadFile(real), TestFiles::Pattern(30000));

        const QString source = At(QStringLiteral("s.bin"));
        QVERIFY(TestFiles::WriteFile(source, TestFiles::Pattern(5000)));
        QVERIFY(TestFiles::WriteFile(PieceFilePath(source, 1), "old"));
        const QByteArray own = QByteArray(64, 'a') + "  s.bin\n";
        QVERIFY(TestFiles::WriteFile(source + QStringLiteral(".sha256"), own));
        RemoveOldSet(PlanSplit({.source = source, .folder = m_dir->path(), .pieceSize = 1000}));
        QCOMPARE(TestFiles::ReadFile(source + QStringLiteral(".sha256")), own);
        QVERIFY(TestFiles::WriteFile(PieceFilePath(source, 1), "old"));
        QVERIFY(
            TestFiles::WriteFile(source + QStringLiteral(".sha256"), QByteArray(64, 'b') + "  s.bin.001\n"));
        RemoveOldSet(PlanSplit({.source = source, .folder = m_dir->path(), .pieceSize = 1000}));
        QVERIFY(!QFileInfo::exists(source + QStringLiteral(".sha256")));
        QVERIFY(!QFileInfo::exists(PieceFilePath(source, 1)));
    }

    // The look before a join reads the recovery pieces whole when pieces are lost (for
    // a large set, minutes from a slow disk): Stop reaches it there, at once, through
    // the ask's stop, and the plan then reads no further.
    void stopReachesTheLook()
    {
        const QString source = At(QStringLiteral("f.bin"));
        QVERIFY(TestFiles::WriteFile(source, TestFiles::Pattern(6 * 1048576)));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = source, .pieceSize = 1048576, .bufferSize = 1048576, .recovery = 3},
                     observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(source));
        QVERIFY(QFile::remove(PieceFilePath(source, 2)));
        int asked = 0;
        const JoinPlan plan
            = PlanJoin({.firstPiece = PieceFilePath(source, 1), .folder = m_dir->path(), .stop = [&asked] {
                            return ++asked >= 1;
                        }});
        QVERIFY(asked >= 1);
        // Without a stop the same look reads on: it asks more than once.
        int again = 0;
        PlanJoin({.firstPiece = PieceFilePath(source, 1), .folder = m_dir->path(), .stop = [&again] {
                      ++again;
                      return false;
                  }});
        QVERIFY2(again > asked, qPrintable(QStringLiteral("%1 then %2").arg(asked).arg(again)));
    }

    // FAT is known by the mount table too: through FUSE (fusefat) the kernel reports
    // no FAT type. The deepest mount above the folder decides; exFAT holds larger
    // files and is not FAT here; a mount point with a space is written escaped.
    void fatFromTheMountTable_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("fat");
        QTest::newRow("fusefat") << QByteArray("/media/stick/backup") << true;
        QTest::newRow("the stick itself") << QByteArray("/media/stick") << true;
        QTest::newRow("a name that only begins alike") << QByteArray("/media/stick2/x") << false;
        QTest::newRow("the kernel's vfat, a space in the name") << QByteArray("/media/MY CARD/DCIM") << true;
        QTest::newRow("exFAT") << QByteArray("/media/big/film") << false;
        QTest::newRow("ext4 inside a FAT mount") << QByteArray("/media/stick/inner/f") << false;
        QTest::newRow("the root") << QByteArray("/home/me") << false;
    }

    void fatFromTheMountTable()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, fat);
        const QByteArray table = "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                                 "46 22 0:41 / /media/stick rw,nosuid,nodev,relatime - fuse.fusefat fusefat "
                                 "rw,user_id=0,group_id=0\n"
                                 "47 46 7:1 / /media/stick/inner rw - ext4 /dev/loop1 rw\n"
                                 "48 22 8:17 / /media/MY\\040CARD rw,nosuid - vfat /dev/sdb1 rw,fmask=0022\n"
                                 "49 22 8:33 / /media/big rw,nosuid - exfat /dev/sdc1 rw\n"
                                 "50 22 0:42 / /media/stick2 rw - ext4 /dev/sdd1 rw\n";
        QCOMPARE(KindFromMountTable(table, path) == FileSystemKind::Fat, fat);
    }

    // A FAT driver that is not known (through FUSE) refuses a write past its limit
    // with EPERM: far into a file whose open succeeded, that is the size limit, said
    // as such; early, or another error, it is what it says.
    void aWriteRefusedPastTheLimit()
    {
        QCOMPARE(WriteError(EPERM, qint64(4294967295) - 65536), EFBIG);
        QCOMPARE(WriteError(EPERM, 0), EPERM);
        QCOMPARE(WriteError(ENOSPC, qint64(4294967295)), ENOSPC);
    }

    // The trust rule holds for a plain set too (no checksum file, no recovery pieces):
    // in a shared folder, another user's file in a piece's place is joined only with
    // the user's word, and whose it is is said; their link to a file they may not read
    // is never followed. A set whose every piece is one other user's (received from
    // another account) is theirs, and asks nothing.
    void anotherUsersPieceInAPlainSet_data()
    {
        QTest::addColumn<QString>("planted"); // what stands at piece 2
        QTest::addColumn<QList<Finding>>("findings");
        QTest::newRow("a file") << QStringLiteral("file") << QList<Finding> {Finding::ForeignPieces};
        QTest::newRow("a link to a private file")
            << QStringLiteral("private link") << QList<Finding> {Finding::ForeignLink};
        QTest::newRow("a link to a readable file")
            << QStringLiteral("readable link") << QList<Finding> {Finding::ForeignPieces};
        QTest::newRow("every piece theirs") << QStringLiteral("all theirs") << QList<Finding> {};
    }

    void anotherUsersPieceInAPlainSet()
    {
        QFETCH(QString, planted);
        QFETCH(QList<Finding>, findings);
        constexpr uid_t kOther = 65534;
        const QString base = At(QStringLiteral("f.bin"));
        for (int n = 1; n <= 3; ++n) {
            if (n != 2)
                QVERIFY(TestFiles::WriteFile(PieceFilePath(base, n), TestFiles::Pattern(1000, n)));
        }
        const QByteArray second = NativePath(PieceFilePath(base, 2));
        if (planted.endsWith(QLatin1String("link"))) {
            const QString target = At(QStringLiteral("secret"));
            QVERIFY(TestFiles::WriteFile(target, TestFiles::Pattern(1000, 2)));
            QVERIFY(::chmod(NativePath(target).constData(),
                        planted.startsWith(QLatin1String("private")) ? 0600 : 0644)
                == 0);
            QVERIFY(::symlink(NativePath(target).constData(), second.constData()) == 0);
        } else {
            QVERIFY(TestFiles::WriteFile(PieceFilePath(base, 2), TestFiles::Pattern(1000, 2)));
        }
        QVERIFY2(::lchown(second.constData(), kOther, kOther) == 0, "the suite runs as root");
        if (planted == QLatin1String("all theirs")) {
            for (const int n : {1, 3})
                QVERIFY(::lchown(NativePath(PieceFilePath(base, n)).constData(), kOther, kOther) == 0);
        }
        const JoinPlan plan = PlanJoin({.firstPiece = PieceFilePath(base, 1), .folder = m_dir->path()});
        QCOMPARE(Kinds(plan.findings), findings);
        if (findings.isEmpty())
            return;
        const QString words = FindingText(plan.findings.front());
        QVERIFY2(words.contains(QStringLiteral("f.bin.002")) && words.contains(UserName(kOther)),
            qPrintable(words));
    }
};

QTEST_GUILESS_MAIN(TestRunPlan)

#include "tst_run_plan.moc"
