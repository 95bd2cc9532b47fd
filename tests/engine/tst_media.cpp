// A split onto several disks, one after the other, and the join back from them disk by
// disk: small tmpfs mounts are the sticks, and a function is the user who puts the
// next one in. What each disk holds is a complete, checkable part of the set; the
// pieces in disk order are the file; with a disk's worth of recovery pieces any one
// lost disk is rebuilt.

#include "engine/files/target_disk.h"
#include "engine/joining/join_run.h"
#include "engine/joining/media_join.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/medium_file.h"
#include "engine/pieces/set_files.h"
#include "engine/splitting/split_run.h"
#include "support/recording_observer.h"
#include "support/small_disk.h"
#include "support/test_files.h"
#include "text/native_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

constexpr qint64 kKiB = 1024;
const QString kName = QStringLiteral("film.bin");

// The user at the machine: offers the folders it is given, in order, and notes what
// it was asked; with no folder left it stops the split.
struct User {
    std::deque<QString> folders;
    QList<MediumAsk> asked;
    NextMedium Answers()
    {
        return [this](const MediumAsk& ask) -> std::optional<QString> {
            asked.append(ask);
            if (folders.empty())
                return std::nullopt;
            QString folder = folders.front();
            folders.pop_front();
            return folder;
        };
    }
    QList<MediumWanted> Reasons() const
    {
        QList<MediumWanted> reasons;
        for (const MediumAsk& ask : asked)
            reasons.append(ask.reason);
        return reasons;
    }
};

// The checksum file's lines, by file name.
QMap<QString, QByteArray> ChecksumLines(const QString& path)
{
    QMap<QString, QByteArray> lines;
    for (const QByteArray& line : TestFiles::ReadFile(path).split('\n')) {
        if (line.size() > 66)
            lines.insert(QString::fromUtf8(line.mid(66)), line.left(64));
    }
    return lines;
}

QByteArray Sha256Of(const QString& path)
{
    return FileSha256(path, TestFiles::Size(path), [] { return false; }).value_or(QByteArray());
}

} // namespace

class TestMedia : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<SmallDisk>> m_disks;

    QString At(const QString& name) const { return m_dir->filePath(name); }

    // A stick of `size` ("300k"), mounted.
    QString Stick(const QString& size)
    {
        m_disks.push_back(std::make_unique<SmallDisk>(size));
        if (!m_disks.back()->IsMounted())
            return QString();
        return m_disks.back()->Path();
    }

    // Every disk as a split left it: its pieces under their names and nothing hidden,
    // its checksum lines right for what it holds, its medium file saying which disk of
    // which split it is; the pieces in disk order are the source. The last disk's
    // checksum file has every line, the whole file's too.
    static void CheckDisks(const std::vector<FilledMedium>& media, const QByteArray& source, qint64 pieceSize)
    {
        QVERIFY(!media.empty());
        const int k = static_cast<int>(source.size() / pieceSize) + 1;
        QByteArray joined;
        QByteArray set;
        int next = 1;
        for (size_t j = 0; j < media.size(); ++j) {
            const FilledMedium& disk = media[j];
            const SetFiles files(QDir(disk.folder).filePath(kName));
            const auto medium = ReadMediumFile(files.Medium());
            QVERIFY2(medium, qPrintable(disk.folder));
            QCOMPARE(medium->medium, int(j) + 1);
            QCOMPARE(medium->holds, disk.pieces);
            QCOMPARE(medium->holdsRecovery, disk.recovery);
            QCOMPARE(medium->pieces, k);
            QVERIFY(set.isEmpty() || medium->set == set);
            set = medium->set;
            const auto lines = ChecksumLines(files.Checksums());
            QStringList expected {SetFiles::NameOf(files.Checksums()), SetFiles::NameOf(files.Medium())};
            for (const int n : disk.pieces) {
                QCOMPARE(n, next++);
                const QString piece = files.Piece(n);
                joined += TestFiles::ReadFile(piece);
                QCOMPARE(lines.value(SetFiles::NameOf(piece)), Sha256Of(piece));
                expected << SetFiles::NameOf(piece);
            }
            for (const int r : disk.recovery) {
                const QString piece = files.RecoveryPiece(r);
                QCOMPARE(lines.value(SetFiles::NameOf(piece)), Sha256Of(piece));
                expected << SetFiles::NameOf(piece);
            }
            expected.sort();
            QCOMPARE(TestFiles::Names(disk.folder), expected);
            if (j + 1 == media.size()) {
                QCOMPARE(lines.size(), k + medium->recovery + 1);
                QVERIFY(lines.contains(kName));
            }
        }
        QCOMPARE(next, k + 1);
        QVERIFY(joined == source);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        SetFreeBytesProbe(nullptr);
        m_disks.clear();
    }

    void mediumFileReadsBack()
    {
        const MediumFile medium {.set = NewMediumSetId(),
            .name = QStringLiteral("holiday video.mkv"),
            .medium = 2,
            .length = 41000000000,
            .pieceSize = 16000000000,
            .pieces = 3,
            .recovery = 2,
            .atMost = 2,
            .holds = {2, 3},
            .holdsRecovery = {}};
        QCOMPARE(ParseMediumFile(MediumFileText(medium)), medium);
        QVERIFY(NewMediumSetId() != medium.set);
        QCOMPARE(NumberRanges({1, 2, 3, 4, 6, 8, 9}), QByteArray("1-4,6,8-9"));
        QCOMPARE(ParseNumberRanges("1-4,6,8-9"), std::optional<std::vector<int>>({1, 2, 3, 4, 6, 8, 9}));
        QCOMPARE(ParseNumberRanges(""), std::optional<std::vector<int>>(std::vector<int> {}));
        // Later keys are skipped; a later version, or a value out of its range, is refused.
        QByteArray text = MediumFileText(medium);
        QVERIFY(ParseMediumFile(text + "label Summer\n"));
        for (const auto& [from, to] :
            std::initializer_list<std::pair<QByteArray, QByteArray>> {{"sundra-medium 1", "sundra-medium 2"},
                {"holds 2-3", "holds 2-4"}, {"holds 2-3", "holds 3-2"}, {"medium 2", "medium 0"},
                {"name holiday video.mkv", "name ../x"}, {"set ", "set x"}}) {
            QByteArray changed = text;
            changed.replace(from, to);
            QVERIFY2(!ParseMediumFile(changed), from.constData());
        }
    }

    // Sticks of the same size and of different sizes are filled one after the other,
    // each finished before the next is asked for.
    void fillsDisksOneAfterAnother_data()
    {
        QTest::addColumn<QStringList>("sticks");
        const auto sizes = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
        QTest::addColumn<int>("recovery");
        QTest::newRow("three the same") << sizes("400k 400k 400k") << 0;
        QTest::newRow("different sizes") << sizes("500k 150k 400k") << 0;
        QTest::newRow("recovery pieces on the last") << sizes("400k 400k 400k 400k 400k") << 2;
    }
    void fillsDisksOneAfterAnother()
    {
        QFETCH(QStringList, sticks);
        QFETCH(int, recovery);
        const qint64 pieceSize = 100 * kKiB;
        const QByteArray source = TestFiles::Pattern(700 * kKiB + 5);
        QVERIFY(TestFiles::WriteFile(At(kName), source));
        User user;
        QString first;
        for (const QString& size : sticks) {
            const QString stick = Stick(size);
            QVERIFY2(!stick.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
            (first.isEmpty() ? first : user.folders.emplace_back()) = stick;
        }
        RecordingObserver observer;
        SplitReport report;
        PieceSet written;
        const RunOutcome outcome = RunSplit({.sourcePath = At(kName),
                                                .pieceSize = pieceSize,
                                                .bufferSize = 64 * kKiB,
                                                .written = &written,
                                                .piecesBase = QDir(first).filePath(kName),
                                                .report = &report,
                                                .recovery = recovery,
                                                .nextMedium = user.Answers()},
            observer);
        QCOMPARE(outcome, RunOutcome::Completed);
        CheckDisks(report.media, source, pieceSize);
        QVERIFY(report.media.size() >= 3);
        for (const MediumAsk& ask : user.asked)
            QCOMPARE(ask.reason, MediumWanted::Next);
        QCOMPARE(user.asked.size(), qsizetype(report.media.size()) - 1);
        QCOMPARE(user.asked.back().medium, int(report.media.size()));
        QCOMPARE(user.asked.back().name, kName);
    }

    // With a disk's worth of recovery pieces, and no disk holding more files of the
    // set than that, the set comes back whole whichever disk is lost.
    void lostDiskIsRebuilt()
    {
        const qint64 pieceSize = 60 * kKiB;
        const QByteArray source = TestFiles::Pattern(500 * kKiB + 77, 7);
        QVERIFY(TestFiles::WriteFile(At(kName), source));
        User user;
        const QString first = Stick(QStringLiteral("200k"));
        QVERIFY2(!first.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        for (int i = 0; i < 6; ++i)
            user.folders.push_back(Stick(QStringLiteral("200k")));
        const int m = RecoveryForOneMedium(qint64(source.size()), pieceSize, first);
        QCOMPARE(m, 2); // 200k holds two pieces of 60k and room for the lists
        RecordingObserver observer;
        SplitReport report;
        QCOMPARE(RunSplit({.sourcePath = At(kName),
                              .pieceSize = pieceSize,
                              .bufferSize = 64 * kKiB,
                              .piecesBase = QDir(first).filePath(kName),
                              .report = &report,
                              .recovery = m,
                              .nextMedium = user.Answers(),
                              .atMostPerMedium = m},
                     observer),
            RunOutcome::Completed);
        CheckDisks(report.media, source, pieceSize);
        for (const FilledMedium& disk : report.media)
            QVERIFY(disk.pieces.size() + disk.recovery.size() <= size_t(m));

        for (size_t lost = 0; lost < report.media.size(); ++lost) {
            QTemporaryDir gathered;
            for (size_t j = 0; j < report.media.size(); ++j) {
                if (j == lost)
                    continue;
                for (const QString& name : TestFiles::Names(report.media[j].folder)) {
                    if ((name.endsWith(QLatin1String(".sha256")) && j + 1 != report.media.size())
                        || name.endsWith(QLatin1String(".medium")))
                        continue; // the last disk's list has every line
                    QVERIFY(
                        QFile::copy(QDir(report.media[j].folder).filePath(name), gathered.filePath(name)));
                }
            }
            JoinReport joined;
            QCOMPARE(RunJoin({.firstPiece = gathered.filePath(kName + QStringLiteral(".001")),
                                 .bufferSize = 64 * kKiB,
                                 .report = &joined},
                         observer),
                RunOutcome::Completed);
            QVERIFY2(
                TestFiles::ReadFile(gathered.filePath(kName)) == source, qPrintable(QString::number(lost)));
            QCOMPARE(joined.rebuilt.size(), qsizetype(report.media[lost].pieces.size()));

            // The same straight from the disks, the lost one answered as lost (when the
            // first is lost, the join is started from a name on the second).
            const NextMedium user = [&](const MediumAsk& ask) -> std::optional<QString> {
                if (ask.medium < 1 || ask.medium > int(report.media.size()))
                    return std::nullopt;
                return size_t(ask.medium - 1) == lost ? QString()
                                                      : report.media[size_t(ask.medium - 1)].folder;
            };
            const QString start = lost == 0 ? report.media[1].folder : report.media[0].folder;
            if (lost == 0) // the join needs the set's medium file beside the name it starts from
                continue;
            QTemporaryDir out;
            JoinReport fromDisks;
            QCOMPARE(RunMediaJoin({.firstPiece = QDir(start).filePath(kName + QStringLiteral(".001")),
                                      .targetPath = out.filePath(kName),
                                      .bufferSize = 64 * kKiB,
                                      .ask = user,
                                      .report = &fromDisks},
                         observer),
                RunOutcome::Completed);
            QVERIFY2(TestFiles::ReadFile(out.filePath(kName)) == source, qPrintable(QString::number(lost)));
            QCOMPARE(fromDisks.rebuilt.size(), qsizetype(report.media[lost].pieces.size()));
            QVERIFY(fromDisks.wholeChecked || lost + 1 == report.media.size());
        }
    }

    // A disk offered that will not do is refused with its reason and asked for again:
    // one the split filled already, one that cannot be written, one that holds files
    // of another split of the name.
    void refusedDisks_data()
    {
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("reason");
        QTest::newRow("the same disk again") << 0 << int(MediumWanted::Same);
        QTest::newRow("read-only") << 1 << int(MediumWanted::ReadOnly);
        QTest::newRow("another split's") << 2 << int(MediumWanted::Wrong);
    }
    void refusedDisks()
    {
        QFETCH(int, offered);
        QFETCH(int, reason);
        const qint64 pieceSize = 100 * kKiB;
        const QByteArray source = TestFiles::Pattern(350 * kKiB, 3);
        QVERIFY(TestFiles::WriteFile(At(kName), source));
        const QString first = Stick(QStringLiteral("300k"));
        const QString readOnly = Stick(QStringLiteral("300k"));
        const QString another = Stick(QStringLiteral("300k"));
        const QString good = Stick(QStringLiteral("300k"));
        QVERIFY2(!good.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        QVERIFY(m_disks[1]->MakeReadOnly());
        QVERIFY(TestFiles::WriteFile(QDir(another).filePath(kName + QStringLiteral(".001")), "older"));
        User user;
        user.folders = {QStringList {first, readOnly, another}[offered], good};
        RecordingObserver observer;
        SplitReport report;
        QCOMPARE(RunSplit({.sourcePath = At(kName),
                              .pieceSize = pieceSize,
                              .bufferSize = 64 * kKiB,
                              .piecesBase = QDir(first).filePath(kName),
                              .report = &report,
                              .nextMedium = user.Answers()},
                     observer),
            RunOutcome::Completed);
        QCOMPARE(user.Reasons(), (QList<MediumWanted> {MediumWanted::Next, MediumWanted(reason)}));
        QCOMPARE(user.asked[1].medium, 2);
        QCOMPARE(report.media.size(), size_t(2));
        CheckDisks(report.media, source, pieceSize);
        QCOMPARE(
            TestFiles::ReadFile(QDir(another).filePath(kName + QStringLiteral(".001"))), QByteArray("older"));
    }

    // Every disk through one port: the user takes the full stick out and puts an empty
    // one in under the same folder (its device number may well be the one before's);
    // the split goes on with it. A name with pattern characters is read as it is: a
    // disk with another set of that very name is refused, and its files stay.
    void onePortAndPatternNames()
    {
        const QString name = QStringLiteral("f [x].bin");
        const qint64 pieceSize = 100 * kKiB;
        const QByteArray source = TestFiles::Pattern(650 * kKiB, 13);
        QVERIFY(TestFiles::WriteFile(At(name), source));
        const QString port = Stick(QStringLiteral("300k"));
        const QString another = Stick(QStringLiteral("300k"));
        QVERIFY2(!another.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        const QString otherPiece = QDir(another).filePath(name + QStringLiteral(".001"));
        QVERIFY(TestFiles::WriteFile(otherPiece, "older"));
        QVERIFY(TestFiles::WriteFile(QDir(another).filePath(name + QStringLiteral(".sha256")),
            QByteArray(64, 'a') + "  " + name.toUtf8() + ".001\n"));
        QList<MediumAsk> asked;
        QStringList taken; // the sticks taken out, in order
        const NextMedium user = [&](const MediumAsk& ask) -> std::optional<QString> {
            asked.append(ask);
            if (asked.size() == 1)
                return another;
            const QString out = At(QStringLiteral("stick%1").arg(taken.size() + 1));
            QDir().mkpath(out);
            for (const QString& file : TestFiles::Names(port)) {
                if (!QFile::copy(QDir(port).filePath(file), QDir(out).filePath(file))
                    || !QFile::remove(QDir(port).filePath(file)))
                    return std::nullopt;
            }
            taken << out;
            return QString(); // the same folder, another stick in it
        };
        SplitReport report;
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = At(name),
                              .pieceSize = pieceSize,
                              .bufferSize = 64 * kKiB,
                              .piecesBase = QDir(port).filePath(name),
                              .report = &report,
                              .nextMedium = user},
                     observer),
            RunOutcome::Completed);
        QCOMPARE(asked.value(1).reason, MediumWanted::Wrong);
        QCOMPARE(TestFiles::ReadFile(otherPiece), QByteArray("older"));
        QCOMPARE(TestFiles::Names(another).size(), 2);
        taken << port;
        QByteArray joined;
        int disk = 1;
        for (const QString& stick : taken) {
            const auto medium = ReadMediumFile(QDir(stick).filePath(name + QStringLiteral(".medium")));
            QVERIFY(medium);
            QCOMPARE(medium->medium, disk++);
            for (const int n : medium->holds)
                joined += TestFiles::ReadFile(
                    QDir(stick).filePath(name + QStringLiteral(".%1").arg(n, 3, 10, QLatin1Char('0'))));
        }
        QVERIFY2(taken.size() >= 3,
            qPrintable(
                QString::number(taken.size()) + QLatin1Char(' ') + QString::number(report.media.size())));
        QVERIFY(joined == source);
    }

    // A disk that fills under a piece (it said it had more room than it had): the
    // piece goes, unnamed, and is written whole on the next disk.
    void diskFullUnderAPiece()
    {
        const qint64 pieceSize = 100 * kKiB;
        const QByteArray source = TestFiles::Pattern(420 * kKiB, 5);
        QVERIFY(TestFiles::WriteFile(At(kName), source));
        const QString first = Stick(QStringLiteral("250k"));
        const QString second = Stick(QStringLiteral("1m"));
        QVERIFY2(!second.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        SetFreeBytesProbe([first](const QString& folder) -> std::optional<qint64> {
            if (folder == first)
                return 100 * 1024 * 1024;
            return std::nullopt;
        });
        User user;
        user.folders = {second};
        RecordingObserver observer;
        SplitReport report;
        QCOMPARE(RunSplit({.sourcePath = At(kName),
                              .pieceSize = pieceSize,
                              .bufferSize = 32 * kKiB,
                              .piecesBase = QDir(first).filePath(kName),
                              .report = &report,
                              .nextMedium = user.Answers()},
                     observer),
            RunOutcome::Completed);
        QCOMPARE(user.Reasons(), QList<MediumWanted> {MediumWanted::Next});
        QCOMPARE(report.media.size(), size_t(2));
        QCOMPARE(report.media[0].pieces, (std::vector<int> {1, 2}));
        CheckDisks(report.media, source, pieceSize);
    }

    // Stopped when asked for the next disk: what is on the disks before stays, complete
    // and checkable, and nothing of it is left for the clean-up to remove.
    // The join back, disk by disk as the user puts them in: in order; with a disk lost
    // or a piece damaged and a disk's worth of recovery pieces; a wrong disk offered
    // first; all disks through one port (the same folder, another disk in it each
    // time); and a lost disk with nothing to rebuild it, which joins nothing.
    void joinsBackFromDisks_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<int>("lostDisk"); // from 1; 0: none
        QTest::addColumn<int>("damaged"); // a piece; 0: none
        QTest::addColumn<bool>("wrongFirst");
        QTest::addColumn<bool>("onePort");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("missing"); // a piece gone from its disk; 0: none
        QTest::addColumn<bool>("foreignRecovery"); // the recovery pieces are another user's
        QTest::newRow("in order") << false << 0 << 0 << false << false << true << 0 << false;
        QTest::newRow("a lost disk") << true << 2 << 0 << false << false << true << 0 << false;
        QTest::newRow("the first disk's second piece lost")
            << true << 0 << 2 << false << false << true << 2 << false;
        QTest::newRow("a damaged piece") << true << 0 << 4 << false << false << true << 0 << false;
        QTest::newRow("a piece gone from disk 2") << true << 0 << 0 << false << false << true << 3 << false;
        QTest::newRow("the disk after first") << false << 0 << 0 << true << false << true << 0 << false;
        QTest::newRow("one port") << true << 3 << 0 << false << true << true << 0 << false;
        QTest::newRow("lost, nothing to rebuild") << false << 2 << 0 << false << false << false << 0 << false;
        QTest::newRow("recovery pieces another user put there")
            << true << 2 << 0 << false << false << false << 0 << true;
    }
    void joinsBackFromDisks()
    {
        QFETCH(bool, recovery);
        QFETCH(int, lostDisk);
        QFETCH(int, damaged);
        QFETCH(bool, wrongFirst);
        QFETCH(bool, onePort);
        QFETCH(bool, whole);
        QFETCH(int, missing);
        QFETCH(bool, foreignRecovery);
        const qint64 pieceSize = 60 * kKiB;
        const QByteArray source = TestFiles::Pattern(400 * kKiB + 9, 11);
        QVERIFY(TestFiles::WriteFile(At(kName), source));
        User splitter;
        const QString first = Stick(QStringLiteral("200k"));
        QVERIFY2(!first.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        for (int i = 0; i < 6; ++i)
            splitter.folders.push_back(Stick(QStringLiteral("200k")));
        const int m = recovery ? RecoveryForOneMedium(qint64(source.size()), pieceSize, first) : 0;
        RecordingObserver observer;
        SplitReport split;
        QCOMPARE(RunSplit({.sourcePath = At(kName),
                              .pieceSize = pieceSize,
                              .bufferSize = 64 * kKiB,
                              .piecesBase = QDir(first).filePath(kName),
                              .report = &split,
                              .recovery = m,
                              .nextMedium = splitter.Answers(),
                              .atMostPerMedium = m},
                     observer),
            RunOutcome::Completed);
        QVERIFY(split.media.size() >= 3);
        if (damaged > 0) {
            const QString piece
                = QDir(split.media[size_t((damaged - 1) / 2)].folder)
                      .filePath(kName + QStringLiteral(".%1").arg(damaged, 3, 10, QLatin1Char('0')));
            QVERIFY(TestFiles::WriteAt(piece, 100, "DAMAGE"));
        }
        const auto pieceName
            = [&](int n) -> QString { return kName + QStringLiteral(".%1").arg(n, 3, 10, QLatin1Char('0')); };
        if (missing > 0)
            QVERIFY(QFile::remove(
                QDir(split.media[size_t((missing - 1) / 2)].folder).filePath(pieceName(missing))));
        for (const FilledMedium& disk : split.media) {
            for (const int r : disk.recovery) {
                const QString path
                    = QDir(disk.folder)
                          .filePath(kName + QStringLiteral(".rec%1").arg(r, 3, 10, QLatin1Char('0')));
                QVERIFY(!foreignRecovery || ::chown(NativePath(path).constData(), 4321, 4321) == 0);
            }
        }

        // The user: the disk asked for (the one after it first, when so), "" for the lost
        // one; through one port each disk's files are put in one folder in turn.
        const QString port = At(QStringLiteral("port"));
        QList<MediumAsk> asked;
        bool wrongOffered = false;
        const NextMedium user = [&](const MediumAsk& ask) -> std::optional<QString> {
            asked.append(ask);
            if (ask.medium < 1 || ask.medium > int(split.media.size()))
                return std::nullopt;
            if (ask.medium == lostDisk)
                return QString();
            int disk = ask.medium;
            if (wrongFirst && !wrongOffered && disk < int(split.media.size())) {
                wrongOffered = true;
                ++disk;
            }
            const QString folder = split.media[size_t(disk - 1)].folder;
            if (!onePort)
                return folder;
            QDir(port).removeRecursively();
            QDir().mkpath(port);
            for (const QString& name : TestFiles::Names(folder))
                QFile::copy(QDir(folder).filePath(name), QDir(port).filePath(name));
            return port;
        };
        const QString startFolder = onePort ? port : first;
        if (onePort) {
            QDir().mkpath(port);
            for (const QString& name : TestFiles::Names(first))
                QVERIFY(QFile::copy(QDir(first).filePath(name), QDir(port).filePath(name)));
        }
        const QString target = At(QStringLiteral("joined/") + kName);
        QVERIFY(QDir().mkpath(At(QStringLiteral("joined"))));
        JoinReport report;
        const RunOutcome outcome
            = RunMediaJoin({.firstPiece = QDir(startFolder).filePath(kName + QStringLiteral(".001")),
                               .targetPath = target,
                               .bufferSize = 32 * kKiB,
                               .ask = user,
                               .report = &report},
                observer);
        if (!whole) {
            QCOMPARE(outcome, RunOutcome::Failed);
            QCOMPARE(report.problem, JoinReport::Problem::TooManyLost);
            QVERIFY(!QFile::exists(target));
            QCOMPARE(TestFiles::Names(At(QStringLiteral("joined"))), QStringList());
            return;
        }
        QCOMPARE(outcome, RunOutcome::Completed);
        QVERIFY(TestFiles::ReadFile(target) == source);
        QVERIFY(report.wholeChecked || report.verified);
        QCOMPARE(report.rebuilt.isEmpty(), lostDisk == 0 && damaged == 0 && missing == 0);
        // What was rebuilt is vouched for by the whole file's line, from the last disk.
        QVERIFY(report.rebuilt.isEmpty() || report.wholeChecked);
        if (wrongFirst)
            QCOMPARE(asked.value(1).reason, MediumWanted::Wrong);
        QCOMPARE(asked.front().medium, 2);
        QCOMPARE(asked.front().need,
            kName + QStringLiteral(".%1").arg(split.media[1].pieces.front(), 3, 10, QLatin1Char('0')));
        // Nothing of the recovery pieces' copies stays beside the joined file.
        QCOMPARE(TestFiles::Names(At(QStringLiteral("joined"))), QStringList {kName});
    }

    void stopWhenAsked()
    {
        const qint64 pieceSize = 100 * kKiB;
        const QByteArray source = TestFiles::Pattern(500 * kKiB, 9);
        QVERIFY(TestFiles::WriteFile(At(kName), source));
        const QString first = Stick(QStringLiteral("300k"));
        QVERIFY2(!first.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        User user;
        RecordingObserver observer;
        SplitReport report;
        PieceSet written;
        QCOMPARE(RunSplit({.sourcePath = At(kName),
                              .pieceSize = pieceSize,
                              .bufferSize = 64 * kKiB,
                              .written = &written,
                              .piecesBase = QDir(first).filePath(kName),
                              .report = &report,
                              .nextMedium = user.Answers()},
                     observer),
            RunOutcome::Stopped);
        QVERIFY(written.empty());
        QCOMPARE(report.media.size(), size_t(1));
        QCOMPARE(report.media[0].pieces, (std::vector<int> {1, 2}));
        const auto medium = ReadMediumFile(QDir(first).filePath(kName + QStringLiteral(".medium")));
        QVERIFY(medium);
        QCOMPARE(medium->holds, (std::vector<int> {1, 2}));
        const auto lines = ChecksumLines(QDir(first).filePath(kName + QStringLiteral(".sha256")));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(TestFiles::ReadFile(QDir(first).filePath(kName + QStringLiteral(".002"))),
            source.mid(pieceSize, pieceSize));
    }
};

QTEST_GUILESS_MAIN(TestMedia)
#include "tst_media.moc"
