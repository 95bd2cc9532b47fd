// The recovery pieces' format as users keep it (docs/recovery-format.md): the exact
// bytes of version-1 recovery pieces made from a fixed input never change, in either
// field, and a recovery piece of a later version is said to be one, never damaged,
// never made again over, and never taken for a check of the set.

#include "engine/checking/set_check.h"
#include "engine/checking/set_repair.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/planning/run_plan.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/set_assessment.h"
#include "engine/splitting/split_run.h"
#include "support/recording_observer.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The input, defined here and nowhere else so that no change to a test helper can
// move the known answers: byte i is (i * 131 + (i >> 8) * 7 + 13) mod 256.
QByteArray FixedInput(qint64 length)
{
    QByteArray bytes(length, '\0');
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char((i * 131 + (i >> 8) * 7 + 13) & 0xff);
    return bytes;
}

} // namespace

class TestRecoveryFormat : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString Base() const { return m_dir->filePath(QStringLiteral("kat.bin")); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }

    // The SHA-256 of every recovery piece of a fixed cut. Should one of these change,
    // every recovery piece people keep would no longer be read: a change to the code,
    // the points, the padding or the trailer takes a new version instead.
    void knownAnswers_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("pieceSize");
        QTest::addColumn<int>("m");
        QTest::addColumn<QByteArrayList>("sha256");
        QTest::newRow("GF(2^8): 10 pieces of 1000 bytes and a short last one, m = 3")
            << qint64(10500) << qint64(1000) << 3
            << QByteArrayList {"95ab4bd5685a666502b012e46cc54b9ac9846c72b73c59f2e555de323cab9948",
                   "3259a960099a0a8877a2c7e5ebfd2cd99fcb947604e7bab65f021eb0dd22716f",
                   "014690c072d3dbc0ffb14e17e830c8b728bd80db63673e67dec9b5e5f6f69f49"};
        QTest::newRow("GF(2^16): 300 pieces of 100 bytes and a short last one, m = 2")
            << qint64(30050) << qint64(100) << 2
            << QByteArrayList {"ac7f206cc952acfd25c95a09c31a92b9bdb104f59fd4deb1349b694e8b683aa0",
                   "c7116498dca4e2c0cea5b0fe89e07e1fe88b26da9ad0a21114cf7a1749efa36c"};
    }

    void knownAnswers()
    {
        QFETCH(qint64, length);
        QFETCH(qint64, pieceSize);
        QFETCH(int, m);
        QFETCH(QByteArrayList, sha256);
        QVERIFY(TestFiles::WriteFile(Base(), FixedInput(length)));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = Base(), .pieceSize = pieceSize, .bufferSize = 4096, .recovery = m},
                     observer),
            RunOutcome::Completed);
        for (int r = 1; r <= m; ++r) {
            const auto hex = FileSha256(SetFiles(Base()).RecoveryPiece(r));
            QVERIFY(hex.has_value());
            QCOMPARE(*hex, sha256.at(r - 1));
        }
    }

    // A recovery piece whose first trailer line names a later version: verify says so,
    // the repair leaves it as it is, and a set that needs it is refused in words that
    // say why.
    void aNewerVersionIsNotDamage()
    {
        QVERIFY(TestFiles::WriteFile(Base(), FixedInput(5500)));
        RecordingObserver observer;
        QCOMPARE(
            RunSplit({.sourcePath = Base(), .pieceSize = 1000, .bufferSize = 4096, .recovery = 1}, observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        const QString recovery = SetFiles(Base()).RecoveryPiece(1);
        QByteArray bytes = TestFiles::ReadFile(recovery);
        const qsizetype at = bytes.lastIndexOf("sundra-recovery 1\n");
        QVERIFY(at > 0);
        bytes[at + 16] = '2';
        QVERIFY(TestFiles::WriteFile(recovery, bytes));
        // Its line in the checksum file is this version's; a newer program writes its own.
        QVERIFY(QFile::remove(SetFiles(Base()).Checksums()));

        Recovery::TrailerKind kind = Recovery::TrailerKind::Version1;
        QVERIFY(!Recovery::ReadTrailer(recovery, &kind));
        QCOMPARE(kind, Recovery::TrailerKind::NewerVersion);

        SetAssessment set = AssessSet(SetFiles(Base()).Piece(1), SetChecks::Read);
        const SetCheck check = CheckSet(set);
        bool said = false;
        for (const SetCheckLine& line : check.lines) {
            QVERIFY(line.verdict != SetCheckLine::Verdict::Damaged);
            said = said
                || (line.name == QLatin1String("kat.bin.rec001")
                    && line.verdict == SetCheckLine::Verdict::NewerVersion);
        }
        QVERIFY(said);
        // Nothing trusted checked the pieces: the check does not pass, whatever else
        // stands beside the set (a folder under a recovery piece's name too).
        QCOMPARE(check.problem, SetCheck::Problem::NothingToCheck);
        QVERIFY(QDir().mkdir(SetFiles(Base()).RecoveryPiece(2)));
        SetAssessment withFolder = AssessSet(SetFiles(Base()).Piece(1), SetChecks::Read);
        QCOMPARE(CheckSet(withFolder).problem, SetCheck::Problem::NothingToCheck);
        QVERIFY(QDir().rmdir(SetFiles(Base()).RecoveryPiece(2)));

        QVERIFY(QFile::remove(SetFiles(Base()).Piece(2)));
        RepairReport report;
        SetAssessment again = AssessSet(SetFiles(Base()).Piece(1), SetChecks::Read);
        QCOMPARE(RepairSet(again, report, [] { return false; }), RunOutcome::Failed);
        QCOMPARE(RepairProblemText(report),
            QStringLiteral(
                "Recovery piece kat.bin.rec001 was made by a newer version of Brackenhold Sundra; this "
                "version cannot use it"));
        QVERIFY(TestFiles::ReadFile(recovery) == bytes);

        const JoinPlan plan = PlanJoin({.firstPiece = SetFiles(Base()).Piece(1), .folder = m_dir->path()});
        QVERIFY(plan.Refusal());
        QCOMPARE(FindingText(*plan.Refusal()), RepairProblemText(report));
    }
};

QTEST_GUILESS_MAIN(TestRecoveryFormat)
#include "tst_recovery_format.moc"
