// The split of a stream ends in nothing named when it is stopped or cannot read its
// input: a stopped piece never takes its name, and the run's clean-up has the rest.

#include "engine/joining/set_removal.h"
#include "engine/splitting/stream_split.h"
#include "support/recording_observer.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Stops at the first bytes the run reports.
class StopAtFirstBytes final : public RecordingObserver {
public:
    void ShowBytesDone(qint64 bytes) override { seen = bytes; }
    bool StopRequested() override { return seen > 0; }
    qint64 seen = 0;
};

} // namespace

class TestStreamSplit : public QObject {
    Q_OBJECT

private slots:
    void endsInNothingNamed_data()
    {
        QTest::addColumn<bool>("stop"); // else the input is a folder, which cannot be read
        QTest::addColumn<int>("outcome");
        QTest::newRow("stopped in the first piece") << true << int(RunOutcome::Stopped);
        QTest::newRow("an input that cannot be read") << false << int(RunOutcome::Failed);
    }
    void endsInNothingNamed()
    {
        QFETCH(bool, stop);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        int input = -1;
        int ends[2] = {-1, -1};
        if (stop) {
            QVERIFY(::pipe(ends) == 0);
            const QByteArray data = TestFiles::Pattern(10000, 5);
            QCOMPARE(::write(ends[1], data.constData(), size_t(data.size())), ssize_t(data.size()));
            ::close(ends[1]);
            input = ends[0];
        } else {
            input = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
            QVERIFY(input >= 0);
        }
        StopAtFirstBytes observer;
        PieceSet written;
        StreamSplitReport report;
        const RunOutcome ended = RunStreamSplit({.inputFd = input,
                                                    .piecesBase = dir.filePath(QStringLiteral("s.bin")),
                                                    .pieceSize = 1000,
                                                    .bufferSize = 1000,
                                                    .recovery = 1,
                                                    .written = &written,
                                                    .report = &report},
            observer);
        ::close(input);
        QCOMPARE(int(ended), outcome);
        if (stop)
            QCOMPARE(TestFiles::Names(dir.path()), QStringList()); // the piece under way never took its name
        else
            QCOMPARE(StreamSplitProblemText(report),
                QStringLiteral("The input could not be read; nothing was kept"));
        DiscardSplitPieces(written, observer);
        QCOMPARE(TestFiles::Names(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestStreamSplit)
#include "tst_stream_split.moc"
