// Recovery pieces end to end through the engine: a split writes them, and a join
// rebuilds what was lost or damaged, byte for byte, in both code sizes; one loss too
// many is refused with every bad piece named and nothing written.

#include "engine/checking/set_check.h"
#include "engine/checking/set_repair.h"
#include "engine/files/memory_budget.h"
#include "engine/joining/join_run.h"
#include "engine/joining/set_removal.h"
#include "engine/joining/stream_join.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/planning/run_plan.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/splitting/split_run.h"
#include "support/recording_observer.h"
#include "support/recovery_cases.h"
#include "support/stream_output.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/stat.h>

class TestRecoveryPieces : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString Base() const { return m_dir->filePath(QStringLiteral("set.bin")); }
    // `data` as the source, split into pieces of `pieceSize` with `m` recovery pieces.
    [[nodiscard]] bool SplitWithRecovery(const QByteArray& data, qint64 pieceSize, int m) const
    {
        RecordingObserver observer;
        return TestFiles::WriteFile(Base(), data)
            && RunSplit({.sourcePath = Base(), .pieceSize = pieceSize, .bufferSize = 4096, .recovery = m},
                   observer)
            == RunOutcome::Completed;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }

    void acceptance_data() { RecoveryCases::AddRows(QStringLiteral("set.bin")); }

    void acceptance()
    {
        const auto [length, pieceSize, m, change, named, refused] = RecoveryCases::Fetch();
        const QByteArray data = TestFiles::Pattern(length, 5);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = Base(), .pieceSize = pieceSize, .bufferSize = 4096, .recovery = m},
                     observer),
            RunOutcome::Completed);
        const int k = static_cast<int>(PieceCount(length, pieceSize));
        for (int r = 1; r <= m; ++r)
            QVERIFY(QFileInfo::exists(SetFiles(Base()).RecoveryPiece(r)));
        QCOMPARE(ReadChecksumFile(SetFiles(Base()).Checksums())->size(), size_t(k + 1 + m));
        QVERIFY(QFile::remove(Base()));
        QVERIFY(RecoveryCases::Damage(Base(), k, change));
        const QStringList before = TestFiles::Names(m_dir->path());

        // Lost pieces are rebuilt from the join's one read when they fit in memory, and
        // from a second read when not: the same outcome either way.
        for (const qint64 budget : {qint64 {1} << 30, qint64 {0}}) {
            OverrideMemoryBudget(budget);
            const auto restore = qScopeGuard([] { OverrideMemoryBudget(std::nullopt); });
            const JoinPlan plan
                = PlanJoin({.firstPiece = SetFiles(Base()).Piece(1), .folder = m_dir->path()});
            JoinReport report;
            RecordingObserver joining;
            const RunOutcome outcome = RunJoin({.firstPiece = SetFiles(Base()).Piece(1),
                                                   .bufferSize = 4096,
                                                   .set = plan.set,
                                                   .report = &report},
                joining);
            if (refused) {
                QCOMPARE(outcome, RunOutcome::Failed);
                QCOMPARE(report.lost, named);
                QVERIFY2(JoinProblemText(report).startsWith(RecoveryCases::RefusalStart(named)),
                    qPrintable(JoinProblemText(report)));
                QCOMPARE(TestFiles::Names(m_dir->path()), before);
                continue;
            }
            QCOMPARE(outcome, RunOutcome::Completed);
            QCOMPARE(report.rebuilt, named);
            QVERIFY(TestFiles::ReadFile(Base()) == data);
            // The bar never goes back, and ends full, whatever passes the join made.
            QVERIFY(std::is_sorted(joining.progress.begin(), joining.progress.end()));
            QCOMPARE(joining.progress.value(joining.progress.size() - 1), 100);
            QVERIFY(QFile::remove(Base()));
        }
        // The join into a pipe, with each piece held in memory and with none (then it is
        // hashed before its turn and again as it is sent), and into a file it reads
        // back: the file, or a refusal.
        const QString sent = m_dir->filePath(QStringLiteral("sent"));
        using Into = StreamOutput::Into;
        for (const auto& [budget, into] : {std::pair {qint64 {1} << 30, Into::Pipe},
                 std::pair {qint64 {0}, Into::Pipe}, std::pair {qint64 {1} << 30, Into::File}}) {
            OverrideMemoryBudget(budget);
            const auto restore = qScopeGuard([] { OverrideMemoryBudget(std::nullopt); });
            QFile out;
            QVERIFY(StreamOutput::Open(out, sent, into));
            JoinReport report;
            const RunOutcome outcome = RunJoinToStream({.firstPiece = SetFiles(Base()).Piece(1),
                                                           .outputFd = out.handle(),
                                                           .bufferSize = 4096,
                                                           .report = &report},
                observer);
            out.close();
            if (refused) {
                QCOMPARE(outcome, RunOutcome::Failed);
                QCOMPARE(report.lost, named);
                continue;
            }
            QCOMPARE(outcome, RunOutcome::Completed);
            QCOMPARE(report.rebuilt, named);
            QVERIFY(StreamOutput::Sent(sent, into) == data);
        }
    }

    // A lost piece of zeros (a sparse file's hole) is rebuilt as a hole: the joined file,
    // and the piece repair writes back, take no room for it, and read back the same.
    void rebuiltZerosStayHoles()
    {
        constexpr qint64 kPiece = 4 * 1048576;
        QByteArray data = TestFiles::Pattern(3 * kPiece, 3);
        std::fill(data.begin() + kPiece, data.begin() + 2 * kPiece, char(0));
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = Base(), .pieceSize = kPiece, .bufferSize = 1048576, .recovery = 1},
                     observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        QVERIFY(QFile::remove(SetFiles(Base()).Piece(2)));
        const auto allocated = [](const QString& path) {
            struct stat st { };
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
        };

        JoinReport report;
        QCOMPARE(RunJoin({.firstPiece = SetFiles(Base()).Piece(1), .bufferSize = 1048576, .report = &report},
                     observer),
            RunOutcome::Completed);
        QCOMPARE(report.rebuilt, QStringList {QStringLiteral("set.bin.002")});
        QVERIFY(TestFiles::ReadFile(Base()) == data);
        QVERIFY2(allocated(Base()) <= 2 * kPiece + 65536, qPrintable(QString::number(allocated(Base()))));

        SetAssessment set = AssessSet(SetFiles(Base()).Piece(1), SetChecks::Read);
        RepairReport repaired;
        QCOMPARE(RepairSet(set, repaired, [] { return false; }), RunOutcome::Completed);
        const QString second = SetFiles(Base()).Piece(2);
        QVERIFY(TestFiles::ReadFile(second) == data.mid(kPiece, kPiece));
        QVERIFY2(allocated(second) <= 65536, qPrintable(QString::number(allocated(second))));
    }

    // Windows are made on two threads: every output must come out as one pass over the
    // whole payload would make it, placed once per window and digested in order, in
    // both fields.
    // Stop reaches the middle of a window: a window of many large pieces ends between
    // two of its pieces, not after all of them.
    void aWindowStopsBetweenPieces()
    {
        const Recovery::Code code(60, 2);
        const qint64 payload = 256 * 1024; // one window
        std::atomic<int> reads {0};
        std::atomic<int> asked {0};
        const bool ran = Recovery::RunMap(
            code.Encoder(), payload,
            [&](int, qint64, std::uint8_t* buffer, qint64 length) {
                std::memset(buffer, 7, size_t(length));
                ++reads;
                return true;
            },
            [](int, qint64, const std::uint8_t*, qint64) { return true; },
            [](int, qint64, const std::uint8_t*, qint64) { return true; },
            {.inTurn = nullptr, .anyTime = [&] { return ++asked > 10; }});
        QVERIFY(!ran);
        QCOMPARE(reads.load(), 10);
    }

    void windowsOnTwoThreads_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("GF(2^8)") << int(Recovery::Field::Gf8);
        QTest::newRow("GF(2^16)") << int(Recovery::Field::Gf16);
    }
    void windowsOnTwoThreads()
    {
        QFETCH(int, field);
        const Recovery::Code code(3, 2, Recovery::Field(field));
        // Four windows and a block: the last window is short.
        const qint64 payload = code.PayloadLength(4 * 4 * 1024 * 1024 + 100);
        std::vector<QByteArray> sources;
        for (int s = 0; s < code.k(); ++s)
            sources.push_back(TestFiles::Pattern(payload, 11 + s));
        using Bytes = std::vector<std::uint8_t>;
        std::vector<Bytes> whole(2, Bytes(size_t(payload)));
        std::vector<std::uint8_t*> at;
        for (Bytes& output : whole)
            at.push_back(output.data());
        const Recovery::Code::Map encoder = code.Encoder();
        for (int s = 0; s < code.k(); ++s)
            encoder.Update(
                s, reinterpret_cast<const std::uint8_t*>(sources[size_t(s)].constData()), payload, at.data());

        std::vector<Bytes> placed(2, Bytes(size_t(payload)));
        std::vector<Bytes> digested(2);
        std::atomic<int> placings {0};
        const bool ran = Recovery::RunMap(
            encoder, payload,
            [&](int s, qint64 offset, std::uint8_t* buffer, qint64 length) {
                std::memcpy(buffer, sources[size_t(s)].constData() + offset, size_t(length));
                return true;
            },
            [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
                std::memcpy(placed[size_t(o)].data() + offset, data, size_t(length));
                ++placings;
                return true;
            },
            [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
                Bytes& digest = digested[size_t(o)];
                if (offset != qint64(digest.size()))
                    return false; // out of order
                digest.insert(digest.end(), data, data + length);
                return true;
            },
            {});
        QVERIFY(ran);
        QCOMPARE(placings.load(), 2 * 5);
        for (size_t o = 0; o < 2; ++o) {
            QVERIFY(placed[o] == whole[o]);
            QVERIFY(digested[o] == whole[o]);
        }
    }

    // With recovery pieces the bar counts their making too, never backwards: payloads
    // made in memory as the copy reads the source are written out after it; when they
    // do not fit, a second pass over the file makes them.
    void progressCountsTheRecoveryPieces_data()
    {
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<bool>("secondPass");
        QTest::newRow("in memory") << qint64 {1} << false;
        QTest::newRow("second pass") << qint64 {0} << true;
    }
    void progressCountsTheRecoveryPieces()
    {
        QFETCH(qint64, budget);
        QFETCH(bool, secondPass);
        const qint64 piece = 9 * 1024 * 1024;
        const qint64 length = 3 * piece - 12345;
        OverrideMemoryBudget(budget * 1024 * 1024 * 1024);
        const auto restore = qScopeGuard([] { OverrideMemoryBudget(std::nullopt); });
        QCOMPARE(RecoveryInOnePass(length, piece, 2), !secondPass);
        QVERIFY(TestFiles::WriteFile(Base(), TestFiles::Pattern(length, 6)));
        RecordingObserver observer;
        QList<int> afterCopy; // shown once the last piece stands under its name
        observer.onProgress = [&](int) {
            if (QFileInfo::exists(SetFiles(Base()).Piece(3)))
                afterCopy.append(observer.progress.last());
        };
        QCOMPARE(
            RunSplit({.sourcePath = Base(), .pieceSize = piece, .bufferSize = 1024 * 1024, .recovery = 2},
                observer),
            RunOutcome::Completed);
        const QList<int>& shown = observer.progress;
        QVERIFY(std::is_sorted(shown.begin(), shown.end()));
        const qint64 copyEnds = secondPass ? 50 : ProgressPercent(length, length + 2 * piece);
        QCOMPARE(shown.at(shown.size() - afterCopy.size() - 1), copyEnds);
        // Three windows (of 4 MiB) a piece: at least three steps from there to the end.
        QVERIFY2(afterCopy.size() >= 3, qPrintable(QDebug::toString(afterCopy)));
        QVERIFY2(
            afterCopy.first() > copyEnds && afterCopy.last() == 100, qPrintable(QDebug::toString(afterCopy)));
    }

    // Recovery pieces made in memory from the split's one read are byte for byte those
    // of the second pass, whatever the loads (a GF(2^16) code takes whole blocks).
    void sameRecoveryPiecesEitherWay_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("pieceSize");
        QTest::addColumn<int>("m");
        QTest::addColumn<qint64>("buffer");
        QTest::newRow("GF(2^8), short last piece") << qint64(11500) << qint64(1000) << 3 << qint64(4096);
        QTest::newRow("GF(2^8), exact multiple") << qint64(12000) << qint64(1000) << 2 << qint64(300);
        QTest::newRow("GF(2^16), loads across blocks")
            << qint64(300 * 200 * 1024 - 7) << qint64(200 * 1024) << 3 << qint64(48 * 1024 + 5);
    }
    void sameRecoveryPiecesEitherWay()
    {
        QFETCH(qint64, length);
        QFETCH(qint64, pieceSize);
        QFETCH(int, m);
        QFETCH(qint64, buffer);
        QVERIFY(TestFiles::WriteFile(Base(), TestFiles::Pattern(length, 8)));
        const auto split = [&](qint64 budget) {
            OverrideMemoryBudget(budget);
            const auto restore = qScopeGuard([] { OverrideMemoryBudget(std::nullopt); });
            RecordingObserver observer;
            std::vector<QByteArray> made;
            if (RecoveryInOnePass(length, pieceSize, m) != (budget > 0))
                return made;
            if (RunSplit({.sourcePath = Base(), .pieceSize = pieceSize, .bufferSize = buffer, .recovery = m},
                    observer)
                != RunOutcome::Completed)
                return made;
            for (int r = 1; r <= m; ++r)
                made.push_back(TestFiles::ReadFile(SetFiles(Base()).RecoveryPiece(r)));
            made.push_back(TestFiles::ReadFile(SetFiles(Base()).Checksums()));
            for (const QString& name : TestFiles::Names(m_dir->path())) {
                if (name != QFileInfo(Base()).fileName())
                    QFile::remove(m_dir->filePath(name));
            }
            return made;
        };
        const std::vector<QByteArray> inMemory = split(qint64 {1} << 30);
        const std::vector<QByteArray> twoPasses = split(0);
        QCOMPARE(inMemory.size(), size_t(m + 1));
        QVERIFY(inMemory == twoPasses);
    }

    // What a join rebuilds from its one read is checked before it is written: one
    // wrong byte in what fed the decoder, and the rebuilt piece is refused by name.
    void rebuiltInMemoryIsChecked()
    {
        const QByteArray data = TestFiles::Pattern(11500, 4);
        QVERIFY(SplitWithRecovery(data, 1000, 2));
        const auto trailer = Recovery::ReadTrailer(SetFiles(Base()).RecoveryPiece(1));
        QVERIFY(trailer);
        const std::vector<int> lost {3, 8};
        for (const int flipped : {0, 5}) { // none, then a byte of piece 005
            auto rebuild = Recovery::RebuildInMemory::Make(*trailer, lost, {1, 2}, qint64 {1} << 20);
            QVERIFY(rebuild);
            const auto feed = [&](int source, QByteArray bytes) {
                rebuild->Decoder().Feed(
                    source, reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
                rebuild->Decoder().EndSource(source);
            };
            for (int n = 1; n <= trailer->k; ++n) {
                if (rebuild->SourceOfPiece(n) < 0)
                    continue;
                QByteArray piece = TestFiles::ReadFile(SetFiles(Base()).Piece(n));
                if (n == flipped)
                    piece[17] = char(piece[17] ^ 0x40);
                feed(rebuild->SourceOfPiece(n), piece);
            }
            for (int a = 0; a < 2; ++a)
                feed(rebuild->SourceOfRecovery(a),
                    TestFiles::ReadFile(SetFiles(Base()).RecoveryPiece(a + 1)).left(trailer->payloadLength));
            QStringList delivered;
            QString why;
            const bool ok = rebuild->Deliver(
                [&](int n, const std::uint8_t* bytes, qint64 length) {
                    delivered << QString::number(n);
                    return QByteArray(reinterpret_cast<const char*>(bytes), length)
                        == data.mid((n - 1) * 1000, 1000);
                },
                Base(), why);
            QCOMPARE(ok, flipped == 0);
            if (flipped == 0)
                QCOMPARE(delivered, QStringList({QStringLiteral("3"), QStringLiteral("8")}));
            else
                QVERIFY(why == QStringLiteral("set.bin.003") && delivered.isEmpty()); // nothing written
        }
    }

    // A recipient without the program can rebuild one piece with any XOR tool: the
    // first recovery piece's payload is the XOR of the zero-padded pieces.
    void firstRecoveryPieceIsTheXor()
    {
        const QByteArray data = TestFiles::Pattern(5500, 9);
        QVERIFY(SplitWithRecovery(data, 1000, 2));
        QByteArray x = TestFiles::ReadFile(SetFiles(Base()).RecoveryPiece(1)).left(1000);
        for (int n = 1; n <= 6; ++n) {
            if (n == 4)
                continue;
            const QByteArray piece = TestFiles::ReadFile(SetFiles(Base()).Piece(n));
            for (qsizetype i = 0; i < piece.size(); ++i)
                x[i] = char(x[i] ^ piece[i]);
        }
        QCOMPARE(x, TestFiles::ReadFile(SetFiles(Base()).Piece(4)));
    }

    // 999 pieces, the most a split writes, with two recovery pieces: two lost pieces
    // come back.
    void nineHundredNinetyNinePieces()
    {
        const QByteArray data = TestFiles::Pattern(999 * 40 - 7, 3);
        QVERIFY(SplitWithRecovery(data, 40, 2));
        RecordingObserver observer;
        QVERIFY(QFile::remove(Base()));
        QVERIFY(RecoveryCases::Damage(Base(), 999, QStringLiteral("d1 d998")));
        JoinReport report;
        QCOMPARE(RunJoin({.firstPiece = SetFiles(Base()).Piece(1), .bufferSize = 4096, .report = &report},
                     observer),
            RunOutcome::Completed);
        QCOMPARE(report.rebuilt, QStringList({QStringLiteral("set.bin.001"), QStringLiteral("set.bin.998")}));
        QVERIFY(TestFiles::ReadFile(Base()) == data);
    }

    // Recovery pieces of an older cut of the file (the file changed and was split
    // again) disagree with the checksum file's lines: they are not used, and never
    // rebuild the old file over a good piece of the new one.
    void recoveryPiecesOfAnotherCutAreNotUsed()
    {
        QByteArray data = TestFiles::Pattern(3500, 2);
        QVERIFY(SplitWithRecovery(data, 1000, 2));
        RecordingObserver observer;
        const QByteArray old1 = TestFiles::ReadFile(SetFiles(Base()).RecoveryPiece(1));
        const QByteArray old2 = TestFiles::ReadFile(SetFiles(Base()).RecoveryPiece(2));
        data[1500] = char(data[1500] ^ 0x55);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RemoveOldSet(PlanSplit({.source = Base(), .folder = m_dir->path(), .pieceSize = 1000}));
        QCOMPARE(RunSplit({.sourcePath = Base(), .pieceSize = 1000, .bufferSize = 4096}, observer),
            RunOutcome::Completed);
        QVERIFY(TestFiles::WriteFile(SetFiles(Base()).RecoveryPiece(1), old1));
        QVERIFY(TestFiles::WriteFile(SetFiles(Base()).RecoveryPiece(2), old2));
        QVERIFY(QFile::remove(Base()));
        JoinReport report;
        QCOMPARE(RunJoin({.firstPiece = SetFiles(Base()).Piece(1), .bufferSize = 4096, .report = &report},
                     observer),
            RunOutcome::Completed);
        QVERIFY(report.rebuilt.isEmpty());
        QVERIFY(TestFiles::ReadFile(Base()) == data);
    }

    // A checksum file of the user's own, about the whole file only, still has its say
    // after a rebuild; and a piece past the set's last one is refused, not joined.
    void theUsersChecksumFileAndStrayPieces()
    {
        const QByteArray data = TestFiles::Pattern(3500, 6);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        QVERIFY(TestFiles::WriteFile(SetFiles(Base()).Checksums(), QByteArray(64, 'a') + "  set.bin\n"));
        RecordingObserver observer;
        SplitReport split;
        QCOMPARE(RunSplit({.sourcePath = Base(),
                              .pieceSize = 1000,
                              .bufferSize = 4096,
                              .report = &split,
                              .recovery = 1},
                     observer),
            RunOutcome::Completed);
        QVERIFY(split.checksumFileKept);
        QVERIFY(QFile::remove(Base()));
        QVERIFY(QFile::remove(SetFiles(Base()).Piece(2)));
        JoinReport report;
        QCOMPARE(RunJoin({.firstPiece = SetFiles(Base()).Piece(1), .bufferSize = 4096, .report = &report},
                     observer),
            RunOutcome::Failed);
        QCOMPARE(report.problem, JoinReport::Problem::WholeFileDiffers);
        QVERIFY(!ItemExists(Base()));

        QVERIFY(QFile::remove(SetFiles(Base()).Checksums()));
        QVERIFY(TestFiles::WriteFile(SetFiles(Base()).Piece(5), "stray"));
        const JoinPlan plan = PlanJoin({.firstPiece = SetFiles(Base()).Piece(1), .folder = m_dir->path()});
        QVERIFY(plan.Refusal());
        QCOMPARE(FindingText(*plan.Refusal()),
            QStringLiteral(
                "Piece file set.bin.005 is not listed in set.bin.rec001, the pieces cannot be joined"));
    }

    // "Delete them?" Yes never removes the file being split when it bears a recovery
    // piece's name.
    void theSourceUnderARecoveryName()
    {
        const QString real = m_dir->filePath(QStringLiteral("set.bin.rec001"));
        QVERIFY(TestFiles::WriteFile(real, TestFiles::Pattern(3000)));
        const QString link = m_dir->filePath(QStringLiteral("elsewhere/set.bin"));
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(real, link));
        const SplitPlan plan = PlanSplit(
            {.source = link, .folder = m_dir->path(), .pieceSize = 1000, .piecesFolder = m_dir->path()});
        RemoveOldSet(plan);
        QCOMPARE(TestFiles::ReadFile(real), TestFiles::Pattern(3000));
    }

    // Recovery pieces are made again from the data pieces held open since they were
    // found whole: a piece replaced at its name since (here by other bytes) is not
    // read, and the recovery piece comes out byte for byte as the split made it. A
    // piece not held fails the remake before anything is written.
    void remakeReadsOnlyThePiecesChecked()
    {
        QVERIFY(SplitWithRecovery(TestFiles::Pattern(10000, 7), 3000, 2));
        const QString first = SetFiles(Base()).RecoveryPiece(1);
        const QByteArray made = TestFiles::ReadFile(first);
        QVERIFY(QFile::remove(first));
        const SetAssessment set = AssessSet(SetFiles(Base()).Piece(1), SetChecks::Read);
        QVERIFY(set.Rebuilds());
        std::vector<RawFile> pieces;
        for (const QString& path : set.DataPaths())
            pieces.push_back(RawFile::OpenForReading(path));

        const QString second = SetFiles(Base()).Piece(2);
        const QString other = second + QStringLiteral(".other");
        QVERIFY(TestFiles::WriteFile(other, TestFiles::Pattern(3000, 8)));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(second).constData()) == 0);
        const Recovery::StopChecks never {.inTurn = [] { return false; }, .anyTime = [] { return false; }};
        QVERIFY(Recovery::RemakeRecoveryPieces(Base(), set.Described(), pieces, {1}, {}, 0644, never));
        QCOMPARE(TestFiles::ReadFile(first), made);

        QVERIFY(QFile::remove(first));
        pieces[2] = RawFile();
        QVERIFY(!Recovery::RemakeRecoveryPieces(Base(), set.Described(), pieces, {1}, {}, 0644, never));
        QVERIFY(!QFileInfo::exists(first));
    }

    // Stop in each part of a split with recovery pieces leaves nothing of it: in the
    // copy, while the payloads made in memory are written out, in the second pass.
    void stopInEveryPart_data()
    {
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<bool>("inRecovery"); // stop once the last piece stands
        QTest::newRow("in the copy") << (qint64 {1} << 30) << false;
        QTest::newRow("writing the recovery pieces out") << (qint64 {1} << 30) << true;
        QTest::newRow("in the second pass") << qint64 {0} << true;
    }
    void stopInEveryPart()
    {
        QFETCH(qint64, budget);
        QFETCH(bool, inRecovery);
        OverrideMemoryBudget(budget);
        const auto restore = qScopeGuard([] { OverrideMemoryBudget(std::nullopt); });
        const qint64 piece = 9 * 1024 * 1024;
        QVERIFY(TestFiles::WriteFile(Base(), TestFiles::Pattern(3 * piece - 12345, 2)));
        const SplitRequest request {
            .sourcePath = Base(), .pieceSize = piece, .bufferSize = 1024 * 1024, .recovery = 2};
        // A whole run first, to know how many progress values the copy shows.
        int copyShows = 0;
        RecordingObserver counting;
        counting.onProgress = [&](int) {
            if (!QFileInfo::exists(SetFiles(Base()).Piece(3)))
                ++copyShows;
        };
        QCOMPARE(RunSplit(request, counting), RunOutcome::Completed);
        for (const QString& name : TestFiles::Names(m_dir->path())) {
            if (name != QFileInfo(Base()).fileName())
                QVERIFY(QFile::remove(m_dir->filePath(name)));
        }

        RecordingObserver stopping;
        // Past the copy's last value, the first window of the recovery pieces is made.
        stopping.stopAfterProgress = inRecovery ? copyShows + 2 : 3;
        PieceSet written;
        SplitRequest stopped = request;
        stopped.written = &written;
        QCOMPARE(RunSplit(stopped, stopping), RunOutcome::Stopped);
        QCOMPARE(QFileInfo::exists(SetFiles(Base()).Piece(3)), inRecovery);
        DiscardSplitPieces(written, stopping);
        QCOMPARE(TestFiles::Names(m_dir->path()), QStringList {QStringLiteral("set.bin")});
    }

    // A stopped split leaves no recovery piece; "delete them?" Yes removes stale ones.
    void stoppedSplitLeavesNone()
    {
        QVERIFY(TestFiles::WriteFile(Base(), TestFiles::Pattern(10000)));
        RecordingObserver stopping;
        stopping.stopAfterProgress = 3;
        PieceSet written;
        QCOMPARE(RunSplit({.sourcePath = Base(),
                              .pieceSize = 1000,
                              .bufferSize = 500,
                              .written = &written,
                              .recovery = 2},
                     stopping),
            RunOutcome::Stopped);
        DiscardSplitPieces(written, stopping);
        QCOMPARE(TestFiles::Names(m_dir->path()), QStringList {QStringLiteral("set.bin")});

        QVERIFY(TestFiles::WriteFile(SetFiles(Base()).RecoveryPiece(3), "stale"));
        const SplitPlan plan = PlanSplit({.source = Base(), .folder = m_dir->path(), .pieceSize = 1000});
        QCOMPARE(plan.findings.size(), size_t(1));
        QCOMPARE(plan.findings.front().what, Finding::PiecesExist);
        RemoveOldSet(plan);
        QVERIFY(!QFileInfo::exists(SetFiles(Base()).RecoveryPiece(3)));
    }
};

QTEST_GUILESS_MAIN(TestRecoveryPieces)

#include "tst_recovery_pieces.moc"
