// Random round trips, as a user's files and disks would make them: files of any size
// with runs of zeros, cut into pieces of any size, with or without recovery pieces and
// checksum files, then pieces lost, damaged, cut short or grown, and recovery pieces
// lost or damaged. Each front reads the set: the join into a file, the join into a
// pipe, verify, and the join after a repair. The promise tested is the program's
// first: what a run completes is the file, byte for byte; anything else fails.
//
// The seed is fixed, so that a failure comes back on every run; a failing case prints
// everything needed to make it again.

#include "engine/checking/set_check.h"
#include "engine/checking/set_repair.h"
#include "engine/files/memory_budget.h"
#include "engine/joining/join_run.h"
#include "engine/joining/stream_join.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/set_assessment.h"
#include "engine/splitting/split_run.h"
#include "support/recording_observer.h"
#include "support/stream_output.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

constexpr int kCases = 240;

// A file of `length` bytes: a pattern with runs of zeros, some longer than a piece.
QByteArray MakeFile(QRandomGenerator& rng, qint64 length, qint64 pieceSize)
{
    QByteArray data = TestFiles::Pattern(length, rng.generate());
    const int runs = rng.bounded(4);
    for (int r = 0; r < runs && length > 0; ++r) {
        const qint64 at = rng.bounded(length);
        const qint64 count = std::min<qint64>(length - at, rng.bounded(3 * pieceSize) + 1);
        std::fill(data.begin() + at, data.begin() + at + count, char(0));
    }
    return data;
}

// One change to a set of k pieces and m recovery pieces, in words for the failure.
QString ChangeSet(
    QRandomGenerator& rng, const QString& base, const QByteArray& data, qint64 pieceSize, int k, int m)
{
    const int n = rng.bounded(k) + 1;
    const QString piece = PieceFilePath(base, n);
    QByteArray bytes = TestFiles::ReadFile(piece);
    switch (rng.bounded(m > 0 ? 8 : 5)) {
    case 0: QFile::remove(piece); return QStringLiteral("piece %1 deleted").arg(n);
    case 1:
        if (bytes.isEmpty())
            return QString();
        bytes.chop(1);
        TestFiles::WriteFile(piece, bytes);
        return QStringLiteral("piece %1 cut short").arg(n);
    case 2: TestFiles::WriteFile(piece, bytes + "x"); return QStringLiteral("piece %1 grown").arg(n);
    case 3:
    case 4: {
        // Damage, most often where the file has zeros: a rebuild writes zeros there.
        qint64 at = -1;
        const qint64 from = qint64(n - 1) * pieceSize;
        for (int tries = 0; tries < 8 && !bytes.isEmpty(); ++tries) {
            const qint64 candidate = rng.bounded(bytes.size());
            at = candidate;
            if (data.at(from + candidate) == 0)
                break;
        }
        if (at < 0)
            return QString();
        bytes[at] = char(bytes[at] ^ 0x44);
        TestFiles::WriteFile(piece, bytes);
        return QStringLiteral("piece %1 damaged at %2").arg(n).arg(at);
    }
    case 5: {
        const int r = rng.bounded(m) + 1;
        QFile::remove(SetFiles(base).RecoveryPiece(r));
        return QStringLiteral("recovery piece %1 deleted").arg(r);
    }
    case 6: {
        const int r = rng.bounded(m) + 1;
        QByteArray recovery = TestFiles::ReadFile(SetFiles(base).RecoveryPiece(r));
        if (recovery.isEmpty())
            return QString();
        const qint64 at = rng.bounded(recovery.size());
        recovery[at] = char(recovery[at] ^ 0x01);
        TestFiles::WriteFile(SetFiles(base).RecoveryPiece(r), recovery);
        return QStringLiteral("recovery piece %1 damaged at %2").arg(r).arg(at);
    }
    default: {
        // One digit of a recovery trailer's piece line.
        const int r = rng.bounded(m) + 1;
        QByteArray recovery = TestFiles::ReadFile(SetFiles(base).RecoveryPiece(r));
        const qsizetype line = recovery.indexOf(QStringLiteral("\npiece %1 ").arg(n).toLatin1());
        if (line < 0)
            return QString();
        const qsizetype at = line + QStringLiteral("\npiece %1 ").arg(n).size() + rng.bounded(64);
        recovery[at] = recovery[at] == '0' ? '1' : '0';
        TestFiles::WriteFile(SetFiles(base).RecoveryPiece(r), recovery);
        return QStringLiteral("recovery piece %1's line for piece %2 changed").arg(r).arg(n);
    }
    }
}

} // namespace

Q_DECLARE_METATYPE(JoinReport::Problem)

class TestRoundTrips : public QObject {
    Q_OBJECT

private slots:
    void randomSets()
    {
        QRandomGenerator rng(20261214);
        int completed = 0;
        for (int c = 0; c < kCases; ++c) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            const QString base = dir.filePath(QStringLiteral("f.bin"));
            const qint64 pieceSize = 100 + rng.bounded(5000);
            const qint64 length = rng.bounded(qint64(12) * pieceSize);
            const int k = static_cast<int>(PieceCount(length, pieceSize));
            const int m = rng.bounded(3) == 0 ? 0 : std::min(k, 1 + rng.bounded(3));
            const bool sums = rng.bounded(3) != 0;
            const QByteArray data = MakeFile(rng, length, pieceSize);
            QVERIFY(TestFiles::WriteFile(base, data));
            RecordingObserver observer;
            QCOMPARE(RunSplit({.sourcePath = base,
                                  .pieceSize = pieceSize,
                                  .bufferSize = 4096,
                                  .checksums = sums || m > 0,
                                  .recovery = m},
                         observer),
                RunOutcome::Completed);
            QVERIFY(QFile::remove(base));
            if (!sums)
                QFile::remove(SetFiles(base).Checksums());
            QStringList changes;
            const int count = rng.bounded(4);
            for (int i = 0; i < count; ++i)
                changes << ChangeSet(rng, base, data, pieceSize, k, m);
            changes.removeAll(QString());
            // Held in memory or not, the join into a pipe must come to the same end.
            OverrideMemoryBudget(rng.bounded(2) == 0 ? qint64 {1} << 30 : qint64 {0});
            const auto restore = qScopeGuard([] { OverrideMemoryBudget(std::nullopt); });
            const QString what
                = QStringLiteral("case %1: %2 bytes, pieces of %3, %4 recovery, %5; %6")
                      .arg(c)
                      .arg(length)
                      .arg(pieceSize)
                      .arg(m)
                      .arg(sums ? QStringLiteral("checksum file") : QStringLiteral("no checksum file"))
                      .arg(changes.join(QStringLiteral(", ")));

            const QString first = PieceFilePath(base, 1);
            const QString joined = dir.filePath(QStringLiteral("joined"));
            JoinReport report;
            const RunOutcome intoFile = RunJoin(
                {.firstPiece = first, .bufferSize = 4096, .report = &report, .targetPath = joined}, observer);
            // A set nothing checks is joined as it stands, and the join says nothing
            // vouched for it.
            const auto vouched
                = [](const JoinReport& r) { return r.verified || r.wholeChecked || r.crcChecked; };
            // (A checksum file beside the set always checks it; recovery pieces only while
            // one of them is whole, and then the join says it vouched.)
            const bool checkable = QFile::exists(SetFiles(base).Checksums());
            if (intoFile == RunOutcome::Completed && (checkable || vouched(report)))
                QVERIFY2(TestFiles::ReadFile(joined) == data,
                    qPrintable(QStringLiteral("join (verified %1, rebuilt %2): ")
                                   .arg(report.verified)
                                   .arg(report.rebuilt.join(QLatin1Char(' ')))
                        + what));

            // Into a pipe, or standard output redirected into a file (every other case).
            const StreamOutput::Into into = StreamOutput::kBoth[c % 2];
            const QString sent = dir.filePath(QStringLiteral("sent"));
            QFile out;
            QVERIFY(StreamOutput::Open(out, sent, into));
            JoinReport streamReport;
            const RunOutcome intoStream = RunJoinToStream(
                {.firstPiece = first, .outputFd = out.handle(), .bufferSize = 4096, .report = &streamReport},
                observer);
            out.close();
            const QString stream = StreamOutput::Name(into);
            if (intoStream == RunOutcome::Completed && (checkable || vouched(streamReport)))
                QVERIFY2(
                    StreamOutput::Sent(sent, into) == data, qPrintable(stream + QStringLiteral(": ") + what));
            // The stream gets what the file gets: both are made from the same reading.
            QVERIFY2((intoStream == RunOutcome::Completed) == (intoFile == RunOutcome::Completed),
                qPrintable(QStringLiteral("the fronts disagree (file %1, %2 %3): ")
                               .arg(JoinProblemText(report), stream, JoinProblemText(streamReport))
                    + what));

            // Verify passes only a set that joins whole.
            SetAssessment checked = AssessSet(first, SetChecks::Read);
            if (CheckSet(checked).Good())
                QVERIFY2(intoFile == RunOutcome::Completed, qPrintable(QStringLiteral("verify: ") + what));

            // A repair that completes leaves a set that joins whole, or not at all.
            SetAssessment set = AssessSet(first, SetChecks::Read);
            RepairReport repair;
            if (RepairSet(set, repair, [] { return false; }) == RunOutcome::Completed) {
                QFile::remove(joined);
                JoinReport after;
                const RunOutcome again = RunJoin(
                    {.firstPiece = first, .bufferSize = 4096, .report = &after, .targetPath = joined},
                    observer);
                if (again == RunOutcome::Completed && (checkable || vouched(after)))
                    QVERIFY2(
                        TestFiles::ReadFile(joined) == data, qPrintable(QStringLiteral("repair: ") + what));
            }
            completed += intoFile == RunOutcome::Completed ? 1 : 0;
        }
        // Most cases are within what the recovery pieces and checks can bear.
        QVERIFY2(completed > kCases / 2, qPrintable(QString::number(completed)));
    }

    // A piece changed in place after its check, while it is being sent: what is sent is
    // what was checked (the piece held in memory), or the change is seen and the join
    // fails (a piece too large to hold, hashed again as it goes; a file, read back where
    // the piece landed, is cut back to the piece's start, and the piece is then damaged).
    void aPieceChangedWhileItIsSent_data()
    {
        using Into = StreamOutput::Into;
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<Into>("into");
        QTest::addColumn<JoinReport::Problem>("problem");
        QTest::newRow("held in memory") << (qint64 {1} << 30) << Into::Pipe << JoinReport::Problem::None;
        QTest::newRow("too large to hold") << qint64 {0} << Into::Pipe << JoinReport::Problem::PieceChanged;
        QTest::newRow("into a file") << (qint64 {1} << 30) << Into::File << JoinReport::Problem::PieceDamaged;
    }

    void aPieceChangedWhileItIsSent()
    {
        QFETCH(qint64, budget);
        QFETCH(StreamOutput::Into, into);
        QFETCH(JoinReport::Problem, problem);
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("f.bin"));
        constexpr qint64 kPiece = 40 * 4096;
        const QByteArray data = TestFiles::Pattern(3 * kPiece, 4);
        QVERIFY(TestFiles::WriteFile(base, data));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = base, .pieceSize = kPiece, .bufferSize = 4096}, observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(base));
        OverrideMemoryBudget(budget);
        const auto restore = qScopeGuard([] { OverrideMemoryBudget(std::nullopt); });
        // The first window of piece 2 is on its way (piece 1 took 40): its end changes.
        RecordingObserver joining;
        joining.onProgress = [&](int shown) {
            if (shown == 41)
                QVERIFY(TestFiles::WriteAt(PieceFilePath(base, 2), kPiece - 10, QByteArray(10, 'x')));
        };
        const QString sent = dir.filePath(QStringLiteral("sent"));
        QFile out;
        QVERIFY(StreamOutput::Open(out, sent, into));
        JoinReport report;
        const RunOutcome outcome = RunJoinToStream({.firstPiece = PieceFilePath(base, 1),
                                                       .outputFd = out.handle(),
                                                       .bufferSize = 4096,
                                                       .report = &report},
            joining);
        out.close();
        QCOMPARE(report.problem, problem);
        if (problem == JoinReport::Problem::None) {
            QCOMPARE(outcome, RunOutcome::Completed);
            QVERIFY(StreamOutput::Sent(sent, into) == data);
            return;
        }
        QCOMPARE(outcome, RunOutcome::Failed);
        if (problem == JoinReport::Problem::PieceChanged)
            QCOMPARE(JoinProblemText(report),
                QStringLiteral(
                    "Piece file f.bin.002 changed while it was being sent: do not use the bytes sent"));
        else // the file ends where the damaged piece began
            QVERIFY(StreamOutput::Sent(sent, into) == data.left(kPiece));
    }
};

QTEST_GUILESS_MAIN(TestRoundTrips)
#include "tst_round_trips.moc"
