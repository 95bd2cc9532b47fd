// The copy runs: byte-exact round trips around the buffer and piece boundaries, the
// progress the user sees, Stop at its check points with the clean-up that follows,
// and the failures (a piece that cannot be written, a disk that is full, inputs that
// change under the run, outputs that would destroy an input).

#include "engine/files/pending_file.h"
#include "engine/joining/join_run.h"
#include "engine/joining/set_removal.h"
#include "engine/pieces/piece_files.h"
#include "engine/planning/run_plan.h"
#include "engine/splitting/split_run.h"
#include "support/file_size_limit.h"
#include "support/recording_observer.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kKiB = 1024;

// A split as the front ends start it over older pieces: the plan finds them, the
// user agrees they may go, and the split writes into free names.
RunOutcome SplitOverOldPieces(const SplitRequest& request, EngineObserver& observer)
{
    const SplitPlan plan = PlanSplit({.source = request.sourcePath,
        .folder = QFileInfo(request.sourcePath).absolutePath(),
        .pieceSize = request.pieceSize});
    if (plan.Refusal())
        return RunOutcome::Failed;
    RemoveOldSet(plan);
    return RunSplit(request, observer);
}

// The progress values a run shows for output pieces of the given sizes: one after each
// full buffer load of a piece longer than the buffer, one after each piece, each the
// share of the whole run done so far.
QList<int> ExpectedProgress(const QList<qint64>& pieceSizes, qint64 buffer)
{
    qint64 total = 0;
    for (const qint64 size : pieceSizes)
        total += size;
    QList<int> values;
    qint64 done = 0;
    for (const qint64 size : pieceSizes) {
        if (buffer < size) {
            for (qint64 load = 1; load <= size / buffer; ++load)
                values.append(ProgressPercent(done + load * buffer, total));
        }
        done += size;
        values.append(ProgressPercent(done, total));
    }
    return values;
}

QList<qint64> SplitSizes(qint64 length, qint64 pieceSize)
{
    QList<qint64> sizes;
    for (qint64 n = 1; n <= PieceCount(length, pieceSize); ++n)
        sizes.append(std::min(pieceSize, length - (n - 1) * pieceSize));
    return sizes;
}

} // namespace

Q_DECLARE_METATYPE(SplitReport::Problem)

class TestSplitJoin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void outputsReplaceLongerFiles();
    void stopSplit_data();
    void stopSplit();
    void stopJoin_data();
    void stopJoin();
    void splitFailsOnFolderWherePieceGoes();
    void anotherRunMeanwhile_data();
    void anotherRunMeanwhile();
    void splitFailsOnMissingSource();
    void fullDisk_data();
    void fullDisk();
    void splitFailsWhenSourceShrinks_data();
    void splitFailsWhenSourceShrinks();
    void joinFailsWhenPieceDisappears_data();
    void joinFailsWhenPieceDisappears();
    void joinFailsOnFolderNamedLikePiece();
    void outputsReplaceLinks_data();
    void outputsReplaceLinks();
    void failedJoinKeepsOlderFile_data();
    void failedJoinKeepsOlderFile();
    void impossibleResultsFail();
    void killedRunLeavesNoPartialFile_data();
    void killedRunLeavesNoPartialFile();
    void joinFailsOnFolderTarget();
    void specialFilesFailWithoutWaiting_data();
    void specialFilesFailWithoutWaiting();
    void holesAtTheEnds();
    void joinGoesPast999Pieces();
    void joinOfEmptyPieces();
    void joinLeavesANameThatAppeared_data();
    void joinLeavesANameThatAppeared();
    void splitFailsWhenSourceIsRewritten();
    void stoppedVerifiedJoinBlamesNoPiece();
    void abandonedHiddenFilesGo();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString source() const { return m_dir->filePath(QStringLiteral("movie.mov")); }
    QString piece(qint64 n) const { return SetFiles(source()).Piece(n); }
    QStringList names() const { return TestFiles::Names(m_dir->path()); }
    // Writes pieces 001, 002, ... of the given sizes (a negative size leaves a gap).
    void layPieces(const QList<qint64>& sizes);
};

void TestSplitJoin::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

void TestSplitJoin::layPieces(const QList<qint64>& sizes)
{
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (sizes[i] >= 0)
            QVERIFY2(TestFiles::WriteFile(piece(i + 1), TestFiles::Pattern(sizes[i], quint32(100 + i))),
                qPrintable(qt_error_string()));
    }
}

void TestSplitJoin::roundTrip_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("pieceSize");
    QTest::addColumn<qint64>("buffer");
    QTest::addColumn<bool>("sync");

    QTest::newRow("piece = buffer") << qint64(10000) << qint64(4096) << qint64(4096) << false;
    QTest::newRow("piece = buffer + 1") << qint64(10000) << qint64(4097) << qint64(4096) << true;
    QTest::newRow("piece = buffer - 1") << qint64(10000) << qint64(4095) << qint64(4096) << false;
    QTest::newRow("exact multiple, empty last piece")
        << qint64(12288) << qint64(4096) << qint64(1024) << true;
    QTest::newRow("piece a multiple of the buffer") << qint64(20000) << qint64(8192) << qint64(4096) << false;
    QTest::newRow("piece smaller than buffer") << qint64(10000) << qint64(1000) << qint64(4096) << false;
    QTest::newRow("5, 5, 2 with buffer 4") << 12 * kKiB << 5 * kKiB << 4 * kKiB << false;
    QTest::newRow("1-byte buffer") << qint64(37) << qint64(10) << qint64(1) << false;
    QTest::newRow("1-byte pieces") << qint64(5) << qint64(1) << qint64(3) << false;
    QTest::newRow("empty source") << qint64(0) << qint64(10) << qint64(4) << false;
    QTest::newRow("megabytes, large buffer")
        << 3 * 1024 * kKiB + 17 << qint64(1000000) << 4 * 1024 * kKiB << true;
}

void TestSplitJoin::roundTrip()
{
    QFETCH(qint64, length);
    QFETCH(qint64, pieceSize);
    QFETCH(qint64, buffer);
    QFETCH(bool, sync);

    const QByteArray data = TestFiles::Pattern(length);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    const QList<qint64> sizes = SplitSizes(length, pieceSize);

    RecordingObserver splitting;
    QCOMPARE(RunSplit({source(), pieceSize, buffer}, splitting), RunOutcome::Completed);
    QCOMPARE(splitting.progress, ExpectedProgress(sizes, buffer));
    QCOMPARE(splitting.progress.last(), 100);
    QVERIFY(splitting.questions.isEmpty() && splitting.messages.isEmpty());
    // Stop is looked at after each of those points.
    QCOMPARE(splitting.stopChecks, splitting.progress.size());

    for (qsizetype i = 0; i < sizes.size(); ++i) {
        QCOMPARE(TestFiles::ReadFile(piece(i + 1)), data.mid(i * pieceSize, sizes[i]));
    }
    QVERIFY(!QFileInfo::exists(piece(sizes.size() + 1)));
    QCOMPARE(PieceSetLength(TakePieceSet(piece(1))), length);

    QVERIFY(QFile::remove(source()));
    RecordingObserver joining;
    QCOMPARE(RunJoin({piece(1), buffer, sync}, joining), RunOutcome::Completed);
    QCOMPARE(TestFiles::ReadFile(source()), data);
    QCOMPARE(joining.progress, ExpectedProgress(sizes, buffer));
    QCOMPARE(joining.stopChecks, joining.progress.size());
    QVERIFY(joining.questions.isEmpty() && joining.messages.isEmpty());
    // The pieces stay; removing them is the caller's choice.
    QCOMPARE(PieceSetLength(TakePieceSet(piece(1))), length);
}

// A file already standing where an output goes is replaced, not overwritten in
// place: no old bytes are left past the new end.
void TestSplitJoin::outputsReplaceLongerFiles()
{
    const QByteArray data = TestFiles::Pattern(3000);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    QVERIFY2(TestFiles::WriteFile(piece(2), TestFiles::Pattern(5000, 9)), qPrintable(qt_error_string()));
    RecordingObserver observer;
    QCOMPARE(SplitOverOldPieces({source(), 1000, 512}, observer), RunOutcome::Completed);
    QCOMPARE(TestFiles::ReadFile(piece(2)), data.mid(1000, 1000));

    QVERIFY2(TestFiles::WriteFile(source(), TestFiles::Pattern(8000, 9)), qPrintable(qt_error_string()));
    QCOMPARE(
        RunJoin({.firstPiece = piece(1), .bufferSize = 512, .replacing = ItemIdentity(source())}, observer),
        RunOutcome::Completed);
    QCOMPARE(TestFiles::ReadFile(source()), data);
}

// A 10000-byte source in pieces of 4000 with a buffer of 1500 shows its progress
// after 1500, 3000, 4000 (piece 1), 5500, 7000, 8000 (piece 2), 9500, 10000 (piece 3).
// Stop is honoured at the check after each of them. The pieces take their names only
// when the set is complete: a stopped split leaves none, whole or cut short, and no
// hidden file either.
void TestSplitJoin::stopSplit_data()
{
    QTest::addColumn<int>("stopAfter");
    QTest::newRow("after the first load") << 1;
    QTest::newRow("after a piece") << 3;
    QTest::newRow("during the second piece") << 4;
    QTest::newRow("during the last piece") << 7;
    QTest::newRow("after the last byte") << 8;
}

void TestSplitJoin::stopSplit()
{
    QFETCH(int, stopAfter);

    const QByteArray data = TestFiles::Pattern(10000);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    RecordingObserver observer;
    observer.stopAfterProgress = stopAfter;
    PieceSet put;
    QCOMPARE(RunSplit({source(), 4000, 1500, &put}, observer), RunOutcome::Stopped);
    QCOMPARE(put.size(), size_t(0));
    // No load and no piece is started after the stop check that saw the request.
    QVERIFY(observer.progress.size() <= stopAfter + 1);
    QCOMPARE(names(), QStringList {QStringLiteral("movie.mov")});

    DiscardSplitPieces(put, observer);
    QCOMPARE(names(), QStringList {QStringLiteral("movie.mov")});
    QCOMPARE(TestFiles::ReadFile(source()), data);
    QVERIFY(observer.messages.isEmpty());
}

// Pieces of 4000, 4000 and 2000 bytes with a buffer of 1500: the same check points as
// the split above.
void TestSplitJoin::stopJoin_data()
{
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<bool>("oldTarget");

    QTest::newRow("after the first load") << 1 << false;
    QTest::newRow("after a piece") << 3 << false;
    QTest::newRow("during the last piece") << 7 << true;
    QTest::newRow("after the last byte") << 8 << false;
    QTest::newRow("after the last byte, over an older file") << 8 << true;
}

// A stopped join leaves no joined file, partial or hidden, and an older file of that
// name exactly as it was.
void TestSplitJoin::stopJoin()
{
    QFETCH(int, stopAfter);
    QFETCH(bool, oldTarget);

    layPieces({4000, 4000, 2000});
    const QByteArray old = TestFiles::Pattern(4 * 1024 * kKiB, 77);
    if (oldTarget)
        QVERIFY2(TestFiles::WriteFile(source(), old), qPrintable(qt_error_string()));
    RecordingObserver observer;
    observer.stopAfterProgress = stopAfter;
    QCOMPARE(RunJoin({piece(1), 1500, true}, observer), RunOutcome::Stopped);

    if (oldTarget)
        QCOMPARE(TestFiles::ReadFile(source()), old);
    else
        QVERIFY(!ItemExists(source()));
    QCOMPARE(names().size(), 3 + (oldTarget ? 1 : 0));
    QCOMPARE(PieceSetLength(TakePieceSet(piece(1))), qint64(10000));
    QCOMPARE(TestFiles::ReadFile(piece(3)), TestFiles::Pattern(2000, 102));
}

// A folder where piece 002 must go: the run fails there, no piece of it stays (the set
// takes its names only as a whole), the folder and what it holds are untouched.
void TestSplitJoin::splitFailsOnFolderWherePieceGoes()
{
    const QByteArray data = TestFiles::Pattern(10000);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    QVERIFY2(QDir().mkpath(piece(2)), qPrintable(qt_error_string()));
    QVERIFY2(TestFiles::WriteFile(piece(2) + QStringLiteral("/keep"), "keep"), qPrintable(qt_error_string()));

    RecordingObserver observer;
    QCOMPARE(RunSplit({source(), 4000, 1500}, observer), RunOutcome::Failed);
    // The set could not take its names: none of its pieces stays.
    QVERIFY(!QFileInfo::exists(piece(1)));
    QCOMPARE(TestFiles::ReadFile(piece(2) + QStringLiteral("/keep")), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(piece(3)));
    QCOMPARE(names().size(), 2); // the source and the folder, nothing hidden
    QCOMPARE(TestFiles::ReadFile(source()), data);
}

// Another run in the same folder meanwhile (two splits of one file at once): the set
// is claimed as a whole at its end. A piece's name taken before this run's pieces are
// named fails the run with nothing of it left; a piece named and then removed (the
// other run's --force) fails it too: no run says it succeeded for a set that is not
// there. The other run's file is left alone.
void TestSplitJoin::anotherRunMeanwhile_data()
{
    QTest::addColumn<int>("recovery");
    QTest::addColumn<int>("atProgress"); // the other run acts after this many progress reports
    QTest::addColumn<SplitReport::Problem>("problem");
    // 10000 bytes in pieces of 4000, loads of 1500: the eighth report ends the copy.
    QTest::newRow("takes a name") << 0 << 8 << SplitReport::Problem::NameTaken;
    // The recovery pass reports after the pieces took their names.
    QTest::newRow("removes a piece") << 1 << 9 << SplitReport::Problem::SetChanged;
}

void TestSplitJoin::anotherRunMeanwhile()
{
    QFETCH(int, recovery);
    QFETCH(int, atProgress);
    QFETCH(SplitReport::Problem, problem);
    QVERIFY2(TestFiles::WriteFile(source(), TestFiles::Pattern(10000)), qPrintable(qt_error_string()));
    RecordingObserver observer;
    observer.onProgress = [&](int call) {
        if (call != atProgress)
            return;
        if (problem == SplitReport::Problem::NameTaken)
            QVERIFY(TestFiles::WriteFile(piece(2), "the other run's"));
        else
            QVERIFY(QFile::remove(piece(1)));
    };
    PieceSet put;
    SplitReport report;
    QCOMPARE(RunSplit({.sourcePath = source(),
                          .pieceSize = 4000,
                          .bufferSize = 1500,
                          .written = &put,
                          .report = &report,
                          .recovery = recovery},
                 observer),
        RunOutcome::Failed);
    QCOMPARE(report.problem, problem);
    QCOMPARE(
        report.name, QFileInfo(problem == SplitReport::Problem::NameTaken ? piece(2) : piece(1)).fileName());
    QVERIFY(!SplitProblemText(report).isEmpty());
    // What the caller removes after a failure; then only the other run's file stays.
    DiscardSplitPieces(put, observer);
    QStringList left {QStringLiteral("movie.mov")};
    if (problem == SplitReport::Problem::NameTaken)
        left << QFileInfo(piece(2)).fileName();
    QCOMPARE(names(), left);
}

void TestSplitJoin::splitFailsOnMissingSource()
{
    RecordingObserver observer;
    QCOMPARE(RunSplit({source(), 4000, 1500}, observer), RunOutcome::Failed);
    QCOMPARE(RunSplit({m_dir->path(), 4000, 1500}, observer), RunOutcome::Failed);
    QCOMPARE(names(), QStringList());
}

// A disk that takes no more bytes, made with the file size limit: the run fails,
// whichever way the bytes were being moved.
void TestSplitJoin::fullDisk_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<qint64>("buffer");

    QTest::newRow("split, loads") << false << 16 * kKiB;
    QTest::newRow("split, one load per piece") << false << 1024 * kKiB;
    QTest::newRow("join, loads") << true << 16 * kKiB;
    QTest::newRow("join, one load per piece") << true << 1024 * kKiB;
}

void TestSplitJoin::fullDisk()
{
    QFETCH(bool, join);
    QFETCH(qint64, buffer);

    constexpr qint64 kLimit = 64 * kKiB;
    const QByteArray data = TestFiles::Pattern(200 * kKiB);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    if (join) {
        // Pieces under the limit, a joined file over it.
        RecordingObserver observer;
        QCOMPARE(RunSplit({source(), 50 * kKiB, buffer}, observer), RunOutcome::Completed);
        QVERIFY(QFile::remove(source()));
    }

    RecordingObserver observer;
    RunOutcome outcome = RunOutcome::Completed;
    JoinReport report;
    SplitReport splitReport;
    {
        FileSizeLimit limit(kLimit);
        QVERIFY(limit.isActive());
        outcome = join ? RunJoin({.firstPiece = piece(1), .bufferSize = buffer, .report = &report}, observer)
                       : RunSplit({.sourcePath = source(),
                                      .pieceSize = 100 * kKiB,
                                      .bufferSize = buffer,
                                      .report = &splitReport},
                           observer);
        // While the limit holds, the words say it is the limit, not the disk.
        const QString words = join ? JoinProblemText(report) : SplitProblemText(splitReport);
        QVERIFY2(words.contains(QStringLiteral("file size limit (ulimit -f)")), qPrintable(words));
    }
    QCOMPARE(outcome, RunOutcome::Failed);
    // A split keeps the window's sentence and says why below it.
    if (!join)
        QCOMPARE(SplitProblemText(splitReport),
            QStringLiteral("Unable to do any splitting, sorry\nThe disk cannot hold a file that large."));
    // A verified join that ran out of room says so; it never blames the piece it was
    // reading when the disk filled up.
    if (join)
        QCOMPARE(JoinProblemText(report),
            QStringLiteral("There is not enough room on the disk for movie.mov; nothing was written and the "
                           "pieces are unchanged"));
    // No partial output under any name: the pieces, or the source, alone.
    if (join) {
        QVERIFY(!ItemExists(source()));
        QCOMPARE(names().size(), 6); // four full pieces, an empty fifth, the checksum file
        QCOMPARE(PieceSetLength(TakePieceSet(piece(1))), qint64(data.size()));
    } else {
        QCOMPARE(names(), QStringList {QStringLiteral("movie.mov")});
        QCOMPARE(TestFiles::ReadFile(source()), data);
    }
}

// The source is cut short while the first piece is being written: the run fails,
// it never finishes with a shorter set.
void TestSplitJoin::splitFailsWhenSourceShrinks_data()
{
    QTest::addColumn<qint64>("newLength");

    QTest::newRow("to nothing") << qint64(0);
    QTest::newRow("inside the next load") << qint64(2000);
    QTest::newRow("to a piece boundary") << qint64(4000);
    QTest::newRow("inside a later piece") << qint64(5000);
    QTest::newRow("by the last byte") << qint64(9999);
}

void TestSplitJoin::splitFailsWhenSourceShrinks()
{
    QFETCH(qint64, newLength);

    QVERIFY2(TestFiles::WriteFile(source(), TestFiles::Pattern(10000)), qPrintable(qt_error_string()));
    RecordingObserver observer;
    observer.onProgress = [&](int call) {
        if (call == 1)
            QVERIFY2(TestFiles::Truncate(source(), newLength), qPrintable(qt_error_string()));
    };
    QCOMPARE(RunSplit({source(), 4000, 1500}, observer), RunOutcome::Failed);
    QVERIFY(!observer.progress.contains(100));
}

// A piece of the set is removed while the join runs: the join fails and leaves the
// other pieces alone.
void TestSplitJoin::joinFailsWhenPieceDisappears_data()
{
    QTest::addColumn<qint64>("removed");
    QTest::newRow("the next piece") << qint64(2);
    QTest::newRow("the last piece") << qint64(3);
}

void TestSplitJoin::joinFailsWhenPieceDisappears()
{
    QFETCH(qint64, removed);

    layPieces({4000, 4000, 2000});
    RecordingObserver observer;
    observer.onProgress = [&](int call) {
        if (call == 1)
            QVERIFY(QFile::remove(piece(removed)));
    };
    QCOMPARE(RunJoin({piece(1), 1500, false}, observer), RunOutcome::Failed);
    for (qint64 n = 1; n <= 3; ++n)
        QCOMPARE(QFileInfo::exists(piece(n)), n != removed);
}

// A folder named like a piece ends the join as a failure; no joined file is left.
void TestSplitJoin::joinFailsOnFolderNamedLikePiece()
{
    layPieces({4000});
    QVERIFY2(QDir().mkpath(piece(2)), qPrintable(qt_error_string()));
    layPieces({-1, -1, 2000});
    RecordingObserver observer;
    QCOMPARE(RunJoin({piece(1), 1500, false}, observer), RunOutcome::Failed);
    QVERIFY(!ItemExists(source()));
    QVERIFY(QFileInfo(piece(2)).isDir());
}

// A link where an output goes (to an unrelated file, dangling, to the source, to
// one of the run's own pieces, or a hard link to an input) is never written through:
// the output replaces the link, and the file it named keeps every byte.
void TestSplitJoin::outputsReplaceLinks_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<QString>("kind");

    for (const bool join : {false, true}) {
        const char* run = join ? "join" : "split";
        for (const char* kind :
            {"to another file", "dangling", "to the source", "to the run's own piece", "hard link"})
            QTest::addRow("%s, %s", run, kind) << join << QString::fromLatin1(kind);
    }
}

void TestSplitJoin::outputsReplaceLinks()
{
    QFETCH(bool, join);
    QFETCH(QString, kind);

    // The split writes 001-003 of the source; the join joins 001-003 into the source's name.
    const QByteArray data = TestFiles::Pattern(10000);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    if (join) {
        RecordingObserver splitting;
        QCOMPARE(RunSplit({source(), 4000, 1500}, splitting), RunOutcome::Completed);
        QVERIFY(QFile::remove(source()));
    }
    QTemporaryDir other;
    QVERIFY2(other.isValid(), qPrintable(other.errorString()));
    const QString victim = other.filePath(QStringLiteral("victim.txt"));
    const QByteArray victimBytes("keep me");
    QVERIFY2(TestFiles::WriteFile(victim, victimBytes), qPrintable(qt_error_string()));

    // Where the link stands, and what it names.
    const QString output = join ? source() : piece(2);
    QString named = victim;
    if (kind == QLatin1String("dangling"))
        named = other.filePath(QStringLiteral("not yet"));
    else if (kind == QLatin1String("to the source"))
        named = join ? piece(3) : source();
    else if (kind == QLatin1String("to the run's own piece"))
        named = piece(1);
    else if (kind == QLatin1String("hard link"))
        named = join ? piece(1) : source();
    const QByteArray namedBefore = TestFiles::ReadFile(named);
    if (kind == QLatin1String("hard link"))
        QVERIFY(::link(QFile::encodeName(named).constData(), QFile::encodeName(output).constData()) == 0);
    else
        QVERIFY(QFile::link(named, output));

    RecordingObserver observer;
    const RunOutcome outcome = join
        ? RunJoin({.firstPiece = piece(1), .bufferSize = 1500, .replacing = ItemIdentity(output)}, observer)
        : SplitOverOldPieces({source(), 4000, 1500}, observer);
    QCOMPARE(outcome, RunOutcome::Completed);
    QCOMPARE(ExamineItem(output), ItemKind::File);
    QCOMPARE(TestFiles::ReadFile(output), join ? data : data.mid(4000, 4000));
    if (kind == QLatin1String("dangling"))
        QVERIFY(!ItemExists(named));
    else if (!(kind == QLatin1String("to the run's own piece") && !join))
        QCOMPARE(TestFiles::ReadFile(named), namedBefore);
    QCOMPARE(TestFiles::ReadFile(victim), victimBytes);
    if (!join)
        QCOMPARE(
            TestFiles::ReadFile(piece(1)) + TestFiles::ReadFile(piece(2)) + TestFiles::ReadFile(piece(3)),
            data);
}

// A join that fails after "overwrite? Yes" leaves the older file byte for byte, and
// no partial file beside it.
void TestSplitJoin::failedJoinKeepsOlderFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("a piece is a folder") << QStringLiteral("folder");
    QTest::newRow("a piece goes while joining") << QStringLiteral("removed");
    QTest::newRow("a piece is cut short before it is read") << QStringLiteral("shortened");
    QTest::newRow("a piece appears after the last") << QStringLiteral("appeared");
    QTest::newRow("a piece is replaced before it is read") << QStringLiteral("replaced");
}

void TestSplitJoin::failedJoinKeepsOlderFile()
{
    QFETCH(QString, fault);

    layPieces({4000, 4000, 2000});
    const QByteArray old = TestFiles::Pattern(4 * 1024 * kKiB, 77);
    QVERIFY2(TestFiles::WriteFile(source(), old), qPrintable(qt_error_string()));
    if (fault == QLatin1String("folder")) {
        QVERIFY(QFile::remove(piece(2)));
        QVERIFY2(QDir().mkpath(piece(2)), qPrintable(qt_error_string()));
    }
    RecordingObserver observer;
    observer.onProgress = [&](int call) {
        if (call != 1)
            return;
        if (fault == QLatin1String("removed"))
            QVERIFY(QFile::remove(piece(3)));
        else if (fault == QLatin1String("shortened"))
            QVERIFY(TestFiles::Truncate(piece(3), 1000));
        else if (fault == QLatin1String("appeared"))
            QVERIFY(TestFiles::WriteFile(piece(4), "late"));
        else if (fault == QLatin1String("replaced")) {
            // Another file of the same length moved into its place.
            const QString other = m_dir->filePath(QStringLiteral("other"));
            QVERIFY(TestFiles::WriteFile(other, TestFiles::Pattern(2000, 5)));
            QVERIFY(
                ::rename(QFile::encodeName(other).constData(), QFile::encodeName(piece(3)).constData()) == 0);
        }
    };
    QCOMPARE(
        RunJoin({piece(1), 1500, true, AssessSet(piece(1), SetChecks::Read)}, observer), RunOutcome::Failed);
    QCOMPARE(TestFiles::ReadFile(source()), old);
    QCOMPARE(
        names().size(), fault == QLatin1String("appeared") ? 5 : (fault == QLatin1String("removed") ? 3 : 4));
}

// Results that cannot be right are failures, never "finished": a set that is empty
// by the time the join starts, and a source that grows while it is split.
void TestSplitJoin::impossibleResultsFail()
{
    layPieces({4000, 2000});
    RecordingObserver observer;
    QCOMPARE(RunJoin({piece(1), 1500, false, SetAssessment {}}, observer), RunOutcome::Failed);
    QVERIFY(!ItemExists(source()));

    const SetAssessment before = AssessSet(piece(1), SetChecks::Read);
    QVERIFY(QFile::remove(piece(1)) && QFile::remove(piece(2)));
    QCOMPARE(RunJoin({piece(1), 1500, false, before}, observer), RunOutcome::Failed);
    QCOMPARE(RunJoin({piece(1), 1500, false}, observer), RunOutcome::Failed);
    QVERIFY(!ItemExists(source()));

    QVERIFY2(TestFiles::WriteFile(source(), TestFiles::Pattern(10000)), qPrintable(qt_error_string()));
    RecordingObserver growing;
    growing.onProgress = [&](int call) {
        if (call == 1)
            QVERIFY(TestFiles::WriteAt(source(), 10000, "more"));
    };
    QCOMPARE(RunSplit({source(), 4000, 1500}, growing), RunOutcome::Failed);
    QVERIFY(!growing.progress.contains(100));
}

// A run killed in the middle (kill -9: no clean-up of its own) leaves nothing under a
// final name that is not complete: no joined file at all, and no piece of a split
// that did not end (its complete pieces wait under hidden names, which the next
// split into the folder clears once they are old enough to be a dead run's).
void TestSplitJoin::killedRunLeavesNoPartialFile_data()
{
    QTest::addColumn<bool>("join");
    QTest::newRow("split") << false;
    QTest::newRow("join") << true;
}

void TestSplitJoin::killedRunLeavesNoPartialFile()
{
    QFETCH(bool, join);

    constexpr qint64 kPiece = 256 * kKiB;
    const QByteArray data = TestFiles::Pattern(4 * kPiece);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    if (join) {
        RecordingObserver splitting;
        QCOMPARE(RunSplit({source(), kPiece, kPiece}, splitting), RunOutcome::Completed);
        QVERIFY(QFile::remove(source()));
    }
    QProcess child;
    child.start(QStringLiteral(SUNDRA_RUN_CHILD),
        {join ? QStringLiteral("join") : QStringLiteral("split"), join ? piece(1) : source(),
            QString::number(kPiece), QString::number(16 * kKiB)});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // Past the first piece (16 loads of 16 KiB), in the middle of the second.
    int lines = 0;
    QTRY_VERIFY_WITH_TIMEOUT((lines += int(child.readAllStandardOutput().count('\n'))) >= 20, 10000);
    const qint64 pid = child.processId();
    QVERIFY(pid > 0); // never kill(0, …): that would stop the whole process group
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QVERIFY(child.waitForFinished());

    const QStringList left = names();
    if (join) {
        QVERIFY(!ItemExists(source()));
        QCOMPARE(left.size(), 6); // the pieces (the empty fifth among them) and their checksum file
    } else {
        // No set that looks whole, nor a part of one: a join finds no first piece.
        const QString hidden = QStringLiteral(".sundra-%1-").arg(pid);
        QStringList waiting;
        for (const QString& name : left) {
            if (name != QLatin1String("movie.mov"))
                waiting << name;
        }
        QVERIFY(!waiting.isEmpty());
        for (const QString& name : std::as_const(waiting)) {
            QVERIFY2(name.startsWith(hidden), qPrintable(name));
            // Gone for a while: the next split's to clear.
            const QByteArray path = NativePath(m_dir->filePath(name));
            const struct timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, path.constData(), old, AT_SYMLINK_NOFOLLOW), 0);
        }
        RecordingObserver again;
        QCOMPARE(RunSplit({source(), kPiece, kPiece}, again), RunOutcome::Completed);
        for (const QString& name : names())
            QVERIFY2(!name.startsWith(hidden), qPrintable(name));
    }
}

void TestSplitJoin::joinFailsOnFolderTarget()
{
    layPieces({4000, 2000});
    QVERIFY2(QDir().mkpath(source()), qPrintable(qt_error_string()));
    QVERIFY2(TestFiles::WriteFile(source() + QStringLiteral("/keep"), "keep"), qPrintable(qt_error_string()));
    RecordingObserver observer;
    QCOMPARE(RunJoin({piece(1), 1500, false}, observer), RunOutcome::Failed);
    QCOMPARE(TestFiles::Names(source()), QStringList {QStringLiteral("keep")});
    QCOMPARE(TestFiles::ReadFile(source() + QStringLiteral("/keep")), QByteArray("keep"));
}

// A named pipe where a piece, a piece's source or the joined file is expected: the
// run fails at once instead of waiting for another process to open the other end.
// (An alarm ends the test process should the run wait after all.)
void TestSplitJoin::specialFilesFailWithoutWaiting_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<qint64>("pipeAt"); // piece number; 0 is the source or the joined file

    QTest::newRow("split, pipe where piece 002 goes") << false << qint64(2);
    QTest::newRow("split, pipe as the source") << false << qint64(0);
    QTest::newRow("join, pipe as piece 002") << true << qint64(2);
    QTest::newRow("join, pipe where the joined file goes") << true << qint64(0);
}

void TestSplitJoin::specialFilesFailWithoutWaiting()
{
    QFETCH(bool, join);
    QFETCH(qint64, pipeAt);

    if (join)
        layPieces({4000, pipeAt == 2 ? -1 : 4000, 2000});
    else if (pipeAt != 0)
        QVERIFY2(TestFiles::WriteFile(source(), TestFiles::Pattern(10000)), qPrintable(qt_error_string()));
    const QString pipe = pipeAt == 0 ? source() : piece(pipeAt);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);

    RecordingObserver observer;
    ::alarm(30);
    const RunOutcome outcome
        = join ? RunJoin({piece(1), 1500, false}, observer) : RunSplit({source(), 4000, 1500}, observer);
    ::alarm(0);
    QCOMPARE(outcome, RunOutcome::Failed);
    QVERIFY(!QFileInfo(pipe).isFile() && QFileInfo::exists(pipe));
}

// A source that starts and ends with holes, with pieces that are all hole: the
// lengths come out right although nothing is written at the ends.
void TestSplitJoin::holesAtTheEnds()
{
    constexpr qint64 kLength = 1024 * kKiB;
    const QByteArray middle = TestFiles::Pattern(100 * kKiB, 3);
    QByteArray data(kLength, '\0');
    data.replace(400 * kKiB, middle.size(), middle);
    QVERIFY2(TestFiles::MakeSparse(source(), kLength), qPrintable(qt_error_string()));
    QVERIFY2(TestFiles::WriteAt(source(), 400 * kKiB, middle), qPrintable(qt_error_string()));

    RecordingObserver observer;
    QCOMPARE(RunSplit({source(), 256 * kKiB, 64 * kKiB}, observer), RunOutcome::Completed);
    for (qint64 n = 1; n <= 5; ++n)
        QCOMPARE(TestFiles::ReadFile(piece(n)), data.mid((n - 1) * 256 * kKiB, 256 * kKiB));
    QVERIFY(QFile::remove(source()));
    QCOMPARE(RunJoin({piece(1), 64 * kKiB, false}, observer), RunOutcome::Completed);
    QCOMPARE(TestFiles::ReadFile(source()), data);
    QVERIFY(TestFiles::DiskBytes(source()) < kLength / 2);
}

// A set may run past 999 when it was not made by this program: the join takes all of
// it, and its progress still ends at 100 without passing it.
void TestSplitJoin::joinGoesPast999Pieces()
{
    constexpr qint64 kPieces = 1005;
    QByteArray data;
    for (qint64 n = 1; n <= kPieces; ++n) {
        const QByteArray bytes = TestFiles::Pattern(n == kPieces ? 1 : 3, quint32(n));
        QVERIFY2(TestFiles::WriteFile(piece(n), bytes), qPrintable(qt_error_string()));
        data += bytes;
    }
    RecordingObserver observer;
    QCOMPARE(RunJoin({piece(1), 2, false}, observer), RunOutcome::Completed);
    QCOMPARE(TestFiles::ReadFile(source()), data);
    QCOMPARE(observer.progress.size(), 2 * (kPieces - 1) + 1);
    QCOMPARE(observer.progress.last(), 100);
    QVERIFY(std::is_sorted(observer.progress.cbegin(), observer.progress.cend()));
    QVERIFY(observer.progress.first() < 1);
}

// Pieces that hold no bytes: an empty joined file, and a run that counts as all done.
void TestSplitJoin::joinOfEmptyPieces()
{
    layPieces({0, 0});
    RecordingObserver observer;
    QCOMPARE(RunJoin({piece(1), 4096, true}, observer), RunOutcome::Completed);
    QCOMPARE(observer.progress, (QList<int> {100, 100}));
    QVERIFY(QFileInfo(source()).isFile());
    QCOMPARE(TestFiles::Size(source()), qint64(0));
}

QTEST_GUILESS_MAIN(TestSplitJoin)
// Something appears at the joined file's name while the join runs (another join
// into the same folder, a user's file): it stays, the join fails and says why, and
// the pieces stay for another try. Where the user agreed to replace the older file,
// only that very file is replaced.
void TestSplitJoin::joinLeavesANameThatAppeared_data()
{
    QTest::addColumn<bool>("agreedToReplace");
    QTest::newRow("the name was free") << false;
    QTest::newRow("replacing an older file") << true;
}

void TestSplitJoin::joinLeavesANameThatAppeared()
{
    QFETCH(bool, agreedToReplace);
    const QByteArray data = TestFiles::Pattern(10000);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    RecordingObserver splitting;
    QCOMPARE(RunSplit({source(), 4000, 1500}, splitting), RunOutcome::Completed);
    std::optional<FileIdentity> replacing;
    RawFile held; // as the plan holds it: the older file's inode is never reused meanwhile
    if (agreedToReplace) {
        QVERIFY(TestFiles::WriteFile(source(), "older"));
        held = RawFile::Hold(source());
        QVERIFY(held.IsOpen());
        replacing = held.Identity();
        QVERIFY(QFile::remove(source()));
    } else {
        QVERIFY(QFile::remove(source()));
    }
    RecordingObserver observer;
    observer.onProgress = [&](int call) {
        if (call == 1)
            QVERIFY(TestFiles::WriteFile(source(), "another file"));
    };
    JoinReport report;
    QCOMPARE(RunJoin({.firstPiece = piece(1), .bufferSize = 1500, .report = &report, .replacing = replacing},
                 observer),
        RunOutcome::Failed);
    QCOMPARE(
        JoinProblemText(report), QStringLiteral("movie.mov appeared while joining; nothing was replaced"));
    QCOMPARE(TestFiles::ReadFile(source()), QByteArray("another file"));
    QCOMPARE(PieceSetLength(TakePieceSet(piece(1))), qint64(10000));
    QCOMPARE(names().size(), 5); // the file, three pieces and the checksum file: nothing hidden
}

// The source is cut and grown back to the same length while it is split: the set
// would not be the file, so the split fails and says why.
void TestSplitJoin::splitFailsWhenSourceIsRewritten()
{
    const QByteArray data = TestFiles::Pattern(10000);
    QVERIFY2(TestFiles::WriteFile(source(), data), qPrintable(qt_error_string()));
    // A file last written a while ago, as a file to split usually is: the system's
    // clock moves in steps of a few milliseconds, and a rewrite within the same step
    // as the file's creation would keep its times.
    const timespec past[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(source()).constData(), past, 0) == 0);
    RecordingObserver observer;
    observer.onProgress = [&](int call) {
        if (call == 1)
            QVERIFY(TestFiles::Truncate(source(), 0)
                && TestFiles::WriteFile(source(), TestFiles::Pattern(10000, 7)));
    };
    SplitReport report;
    PieceSet written;
    QCOMPARE(RunSplit({.sourcePath = source(),
                          .pieceSize = 4000,
                          .bufferSize = 1500,
                          .written = &written,
                          .report = &report},
                 observer),
        RunOutcome::Failed);
    QCOMPARE(SplitProblemText(report),
        QStringLiteral("The file changed while it was being split; the pieces were removed."));
}

// Stop in the middle of a piece of a verified join: the piece was cut short, not
// damaged; the join is stopped and names no piece.
void TestSplitJoin::stoppedVerifiedJoinBlamesNoPiece()
{
    QVERIFY2(TestFiles::WriteFile(source(), TestFiles::Pattern(10000)), qPrintable(qt_error_string()));
    RecordingObserver splitting;
    QCOMPARE(RunSplit({source(), 4000, 1500}, splitting), RunOutcome::Completed);
    QVERIFY(QFile::remove(source()));
    for (int stopAfter = 1; stopAfter <= 7; ++stopAfter) {
        RecordingObserver observer;
        observer.stopAfterProgress = stopAfter;
        JoinReport report;
        QCOMPARE(RunJoin({.firstPiece = piece(1), .bufferSize = 1500, .report = &report}, observer),
            RunOutcome::Stopped);
        QCOMPARE(JoinProblemText(report), QString());
        QVERIFY(!ItemExists(source()));
    }
}

// Where a file system makes no unnamed files, a run that was killed leaves its hidden
// file behind; the next run writing into that folder removes it once its process
// is gone and it has lain untouched. A live run's hidden file stays.
void TestSplitJoin::abandonedHiddenFilesGo()
{
    AllowUnnamedFiles(false);
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    const QString abandoned = m_dir->filePath(QStringLiteral(".sundra-%1-0badf00d").arg(deadPid));
    const QString fresh = m_dir->filePath(QStringLiteral(".sundra-%1-0badf00d").arg(deadPid + 1000000));
    const QString live = m_dir->filePath(QStringLiteral(".sundra-%1-0badf00d").arg(::getpid()));
    for (const QString& path : {abandoned, fresh, live})
        QVERIFY(TestFiles::WriteFile(path, "partial"));
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    for (const QString& path : {abandoned, live})
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0) == 0);

    QVERIFY2(TestFiles::WriteFile(source(), TestFiles::Pattern(3000)), qPrintable(qt_error_string()));
    RecordingObserver observer;
    const RunOutcome outcome = RunSplit({source(), 1000, 512}, observer);
    AllowUnnamedFiles(true);
    QCOMPARE(outcome, RunOutcome::Completed);
    QVERIFY(!ItemExists(abandoned));
    QVERIFY(ItemExists(fresh)); // written to a moment ago: its run may be elsewhere
    QVERIFY(ItemExists(live));
    QCOMPARE(TestFiles::ReadFile(piece(1)) + TestFiles::ReadFile(piece(2)) + TestFiles::ReadFile(piece(3)),
        TestFiles::Pattern(3000));
}

#include "tst_split_join.moc"
