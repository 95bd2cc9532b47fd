// The checksums that travel with a set: the SHA-256 file a split writes (and that
// sha256sum reads), the verified join that names a damaged piece, and the CRC-32 file
// of other splitters.

#include "engine/joining/join_run.h"
#include "engine/joining/set_removal.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/splitting/split_run.h"
#include "support/recording_observer.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Why a join failed, by the name of its reason: the report's own problem, or for the
// checksum files, theirs.
QString ProblemName(const JoinReport& report)
{
    switch (report.problem) {
    case JoinReport::Problem::None: return QStringLiteral("None");
    case JoinReport::Problem::PieceDamaged: return QStringLiteral("PieceDamaged");
    case JoinReport::Problem::WholeFileDiffers: return QStringLiteral("WholeFileDiffers");
    case JoinReport::Problem::CrcDiffers: return QStringLiteral("CrcDiffers");
    case JoinReport::Problem::NoRoom: return QStringLiteral("NoRoom");
    case JoinReport::Problem::NameTaken: return QStringLiteral("NameTaken");
    case JoinReport::Problem::TooManyLost: return QStringLiteral("TooManyLost");
    case JoinReport::Problem::RebuildFailed: return QStringLiteral("RebuildFailed");
    case JoinReport::Problem::ReaderGone: return QStringLiteral("ReaderGone");
    case JoinReport::Problem::PieceChanged: return QStringLiteral("PieceChanged");
    case JoinReport::Problem::OutputFailed: return QStringLiteral("OutputFailed");
    case JoinReport::Problem::Checksums: break;
    }
    switch (report.checks.problem) {
    case SetChecksums::Problem::None: return QStringLiteral("Checksums without a problem");
    case SetChecksums::Problem::Unreadable: return QStringLiteral("Unreadable");
    case SetChecksums::Problem::Conflicting: return QStringLiteral("Conflicting");
    case SetChecksums::Problem::PieceNotListed: return QStringLiteral("PieceNotListed");
    case SetChecksums::Problem::ListedPieceMissing: return QStringLiteral("ListedPieceMissing");
    case SetChecksums::Problem::CrcSizeDiffers: return QStringLiteral("CrcSizeDiffers");
    case SetChecksums::Problem::RecoveryOfTwoCuts: return QStringLiteral("RecoveryOfTwoCuts");
    }
    return QString();
}

QByteArray Sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// CRC-32 bit by bit, as the CRC files of other tools define it.
quint32 SlowCrc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

class TestChecksums : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString At(const QString& name) const { return m_dir->filePath(name); }

    // Splits `data` as `name` into pieces of 1000 bytes, with the checksum file.
    void SplitInto(const QString& name, const QByteArray& data)
    {
        QVERIFY2(TestFiles::WriteFile(At(name), data), qPrintable(qt_error_string()));
        RecordingObserver observer;
        QCOMPARE(RunSplit({At(name), 1000, 512}, observer), RunOutcome::Completed);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }

    // The file's bytes, line by line, for names with a space and with a line feed; and
    // coreutils' sha256sum accepts it, pieces and whole file alike.
    void checksumFileReadsWithSha256sum_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("escaped");
        QTest::newRow("a space") << QStringLiteral("my movie.mov") << false;
        QTest::newRow("a line feed") << QStringLiteral("odd\nname.bin") << true;
        QTest::newRow("a backslash") << QStringLiteral("back\\slash.bin") << true;
    }

    void checksumFileReadsWithSha256sum()
    {
        QFETCH(QString, name);
        QFETCH(bool, escaped);
        const QByteArray data = TestFiles::Pattern(2500);
        SplitInto(name, data);

        QByteArray fileName = QFile::encodeName(name);
        if (escaped)
            fileName.replace("\\", "\\\\").replace("\n", "\\n");
        const QByteArray mark = escaped ? "\\" : "";
        QByteArray expected;
        for (int n = 1; n <= 3; ++n) {
            expected += mark + Sha256Hex(data.mid((n - 1) * 1000, 1000)) + "  " + fileName + ".00"
                + QByteArray::number(n) + "\n";
        }
        expected += mark + Sha256Hex(data) + "  " + fileName + "\n";
        QCOMPARE(TestFiles::ReadFile(SetFiles(At(name)).Checksums()), expected);

        const QString tool = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
        QVERIFY2(!tool.isEmpty(), "coreutils' sha256sum is not installed");
        QProcess check;
        check.setWorkingDirectory(m_dir->path());
        check.start(tool, {QStringLiteral("-c"), QFileInfo(SetFiles(At(name)).Checksums()).fileName()});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
        QCOMPARE(check.readAllStandardOutput().count(": OK"), 4);
    }

    // A set with a checksum file: a damaged, a shortened, a missing or an extra piece
    // stops the join with the piece named; nothing is left and no piece is touched.
    void verifiedJoinNamesTheFault_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("piece");
        QTest::newRow("a byte flipped in piece 2")
            << QStringLiteral("flip") << QStringLiteral("PieceDamaged") << QStringLiteral("x.bin.002");
        QTest::newRow("piece 2 cut short")
            << QStringLiteral("cut") << QStringLiteral("PieceDamaged") << QStringLiteral("x.bin.002");
        QTest::newRow("the last listed piece gone")
            << QStringLiteral("gone") << QStringLiteral("ListedPieceMissing") << QStringLiteral("x.bin.003");
        QTest::newRow("a piece beyond the listed ones")
            << QStringLiteral("extra") << QStringLiteral("PieceNotListed") << QStringLiteral("x.bin.004");
        QTest::newRow("intact") << QStringLiteral("none") << QStringLiteral("None") << QString();
    }

    void verifiedJoinNamesTheFault()
    {
        QFETCH(QString, fault);
        QFETCH(QString, problem);
        QFETCH(QString, piece);
        const QByteArray data = TestFiles::Pattern(2500);
        SplitInto(QStringLiteral("x.bin"), data);
        QVERIFY(QFile::remove(At(QStringLiteral("x.bin"))));
        const QString second = At(QStringLiteral("x.bin.002"));
        if (fault == QLatin1String("flip")) {
            QByteArray bytes = TestFiles::ReadFile(second);
            bytes[500] = char(bytes[500] ^ 1);
            QVERIFY(TestFiles::WriteFile(second, bytes));
        } else if (fault == QLatin1String("cut")) {
            QVERIFY(TestFiles::Truncate(second, 999));
        } else if (fault == QLatin1String("gone")) {
            QVERIFY(QFile::remove(At(QStringLiteral("x.bin.003"))));
        } else if (fault == QLatin1String("extra")) {
            QVERIFY(TestFiles::WriteFile(At(QStringLiteral("x.bin.004")), "more"));
        }
        const QStringList before = TestFiles::Names(m_dir->path());
        QByteArray pieceBytes;
        for (const QString& name : before)
            pieceBytes += TestFiles::ReadFile(At(name));

        RecordingObserver observer;
        JoinReport report;
        const RunOutcome outcome
            = RunJoin({At(QStringLiteral("x.bin.001")), 256, false, std::nullopt, &report}, observer);
        QCOMPARE(ProblemName(report), problem);
        QCOMPARE(report.piece, piece);
        if (fault == QLatin1String("none")) {
            QCOMPARE(outcome, RunOutcome::Completed);
            QVERIFY(report.verified);
            QCOMPARE(TestFiles::ReadFile(At(QStringLiteral("x.bin"))), data);
            return;
        }
        QCOMPARE(outcome, RunOutcome::Failed);
        QVERIFY(!report.verified);
        QCOMPARE(TestFiles::Names(m_dir->path()), before);
        QByteArray after;
        for (const QString& name : before)
            after += TestFiles::ReadFile(At(name));
        QCOMPARE(after, pieceBytes);
        if (problem == QLatin1String("PieceDamaged"))
            QCOMPARE(JoinProblemText(report),
                QStringLiteral("Piece file x.bin.002 is damaged (its checksum does not match), the pieces "
                               "cannot be joined"));
    }

    // A checksum file made by sha256sum itself (binary marks and all) is read too.
    void sha256sumOwnFileIsRead()
    {
        for (int n = 1; n <= 2; ++n)
            QVERIFY(TestFiles::WriteFile(
                SetFiles(At(QStringLiteral("y.bin"))).Piece(n), TestFiles::Pattern(700, n)));
        QProcess make;
        make.setWorkingDirectory(m_dir->path());
        make.setStandardOutputFile(At(QStringLiteral("y.bin.sha256")));
        make.start(QStringLiteral("sha256sum"),
            {QStringLiteral("-b"), QStringLiteral("y.bin.001"), QStringLiteral("y.bin.002")});
        QVERIFY(make.waitForFinished(30000) && make.exitCode() == 0);
        RecordingObserver observer;
        JoinReport report;
        QCOMPARE(RunJoin({At(QStringLiteral("y.bin.001")), 256, false, std::nullopt, &report}, observer),
            RunOutcome::Completed);
        QVERIFY(report.verified);
    }

    // The CRC-32 file other splitters write: the size is checked before a byte is
    // written, the CRC-32 of the joined bytes at the end; a mismatch keeps no file.
    void crcFileOfOtherTools_data()
    {
        QTest::addColumn<qint64>("sizeDelta");
        QTest::addColumn<quint32>("crcFlip");
        QTest::addColumn<QString>("problem");
        QTest::newRow("matching") << qint64(0) << 0u << QStringLiteral("None");
        QTest::newRow("wrong CRC") << qint64(0) << 1u << QStringLiteral("CrcDiffers");
        QTest::newRow("wrong size") << qint64(1) << 0u << QStringLiteral("CrcSizeDiffers");
    }

    void crcFileOfOtherTools()
    {
        QFETCH(qint64, sizeDelta);
        QFETCH(quint32, crcFlip);
        QFETCH(QString, problem);
        QByteArray data;
        for (int n = 1; n <= 3; ++n) {
            const QByteArray bytes = TestFiles::Pattern(n < 3 ? 4000 : 123, n);
            data += bytes;
            QVERIFY(TestFiles::WriteFile(SetFiles(At(QStringLiteral("z.iso"))).Piece(n), bytes));
        }
        const QByteArray crcFile = "filename=z.iso\r\nsize=" + QByteArray::number(data.size() + sizeDelta)
            + "\r\ncrc32="
            + QByteArray::number(SlowCrc32(data) ^ crcFlip, 16).rightJustified(8, '0').toUpper() + "\r\n";
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("z.iso.crc")), crcFile));

        RecordingObserver observer;
        JoinReport report;
        const RunOutcome outcome
            = RunJoin({At(QStringLiteral("z.iso.001")), 1000, false, std::nullopt, &report}, observer);
        QCOMPARE(ProblemName(report), problem);
        QCOMPARE(outcome, problem == QLatin1String("None") ? RunOutcome::Completed : RunOutcome::Failed);
        QCOMPARE(QFileInfo::exists(At(QStringLiteral("z.iso"))), outcome == RunOutcome::Completed);
        QCOMPARE(report.crcChecked, outcome == RunOutcome::Completed);
        QCOMPARE(TestFiles::Names(m_dir->path()).size(), outcome == RunOutcome::Completed ? 5 : 4);
    }

    // The split writes its checksum file only when the set is complete, and never over
    // a file it did not make: a checksum file of the user's about the whole file stays
    // through a stopped, a plain and a checked split; one that lists pieces of this
    // name (an older set, gone) is replaced by the new set's.
    void checksumFilesOfOthersStay()
    {
        const QString source = At(QStringLiteral("w.bin"));
        const QByteArray data = TestFiles::Pattern(5000);
        QVERIFY(TestFiles::WriteFile(source, data));
        const QByteArray own = Sha256Hex(data) + "  w.bin\n";
        QVERIFY(TestFiles::WriteFile(SetFiles(source).Checksums(), own));
        QVERIFY(TestFiles::WriteFile(SetFiles(source).Crc(), "filename=w.bin\nsize=5000\ncrc32=00000000\n"));
        RecordingObserver stopping;
        stopping.stopAfterProgress = 1;
        PieceSet written;
        QCOMPARE(RunSplit({source, 1000, 500, &written}, stopping), RunOutcome::Stopped);
        DiscardSplitPieces(written, stopping);
        QCOMPARE(TestFiles::ReadFile(SetFiles(source).Checksums()), own);

        RecordingObserver plain;
        written.clear();
        QCOMPARE(RunSplit({source, 1000, 500, &written, false}, plain), RunOutcome::Completed);
        QCOMPARE(TestFiles::ReadFile(SetFiles(source).Checksums()), own);
        QVERIFY(QFileInfo::exists(SetFiles(source).Crc()));
        DiscardSplitPieces(written, plain);

        SplitReport report;
        written.clear();
        QCOMPARE(RunSplit({.sourcePath = source,
                              .pieceSize = 1000,
                              .bufferSize = 500,
                              .written = &written,
                              .report = &report},
                     plain),
            RunOutcome::Completed);
        QCOMPARE(TestFiles::ReadFile(SetFiles(source).Checksums()), own);
        QVERIFY(report.checksumFileKept);
        DiscardSplitPieces(written, plain);

        QVERIFY(TestFiles::WriteFile(SetFiles(source).Checksums(), Sha256Hex("old") + "  w.bin.001\n"));
        QCOMPARE(
            RunSplit({.sourcePath = source, .pieceSize = 1000, .bufferSize = 500, .report = &report}, plain),
            RunOutcome::Completed);
        QVERIFY(!report.checksumFileKept);
        QCOMPARE(
            ReadChecksumFile(SetFiles(source).Checksums())->size(), size_t(7)); // six pieces and the whole
    }

    // A format check of the reader: lines that are not checksum lines make the file
    // unusable rather than half read.
    void readerRefusesOtherFiles()
    {
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("a.sha256")), "hello world\n"));
        QVERIFY(!ReadChecksumFile(At(QStringLiteral("a.sha256"))));
        QVERIFY(!ReadChecksumFile(At(QStringLiteral("missing.sha256"))));
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("b.crc")), "filename=b\nsize=x\ncrc32=12345678\n"));
        QVERIFY(!ReadCrcFile(At(QStringLiteral("b.crc"))));

        // A checksum file that cannot be read does not let the join go unchecked.
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("a.001")), "aa"));
        RecordingObserver observer;
        JoinReport report;
        QCOMPARE(RunJoin({At(QStringLiteral("a.001")), 256, false, std::nullopt, &report}, observer),
            RunOutcome::Failed);
        QCOMPARE(ProblemName(report), QStringLiteral("Unreadable"));
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("a"))));

        // The BSD form is read.
        QVERIFY(TestFiles::WriteFile(
            At(QStringLiteral("c.sha256")), "SHA256 (c.001) = " + Sha256Hex("aa") + "\n"));
        const auto bsd = ReadChecksumFile(At(QStringLiteral("c.sha256")));
        QVERIFY(bsd && bsd->size() == 1 && bsd->front().name == QStringLiteral("c.001"));
    }
};

QTEST_GUILESS_MAIN(TestChecksums)

#include "tst_checksums.moc"
