// The routines that work on a whole piece set on disk: the question and deletion
// before a split, the removal after a join (permanently or into the Trash), the
// total size of a set and the search for a gap.

#include "engine/joining/set_removal.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/planning/run_plan.h"
#include "support/recording_observer.h"
#include "support/test_files.h"
#include "text/native_path.h"
#include "text/path_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Older pieces before a split, as both front ends handle them: the plan finds them,
// the question is asked once, and Yes removes them. A source is laid when none is there.
bool DeletePiecesBeforeSplit(const QString& source, RecordingObserver& observer)
{
    if (!QFileInfo::exists(source) && !TestFiles::WriteFile(source, "source"))
        return false;
    const SplitPlan plan
        = PlanSplit({.source = source, .folder = QFileInfo(source).absolutePath(), .pieceSize = 1});
    for (const PlanFinding& finding : plan.findings) {
        if (finding.what != Finding::PiecesExist)
            continue;
        if (!observer.AskUser(FindingText(finding)))
            return false;
        RemoveOldSet(plan);
    }
    return plan.Refusal() == nullptr;
}

} // namespace

namespace {

// A temporary folder with a base path in it and helpers to lay out pieces.
class PieceFolder {
public:
    explicit PieceFolder(const QString& where = QString(), const QString& name = QStringLiteral("movie.mov"))
        : m_dir(where.isEmpty() ? QTemporaryDir() : QTemporaryDir(where + QStringLiteral("/pieces-XXXXXX")))
        , m_name(name)
    { }
    bool isValid() const { return m_dir.isValid(); }
    QString errorString() const { return m_dir.errorString(); }
    QString path() const { return m_dir.path(); }
    QString base() const { return m_dir.filePath(m_name); }
    QString piece(qint64 n) const { return SetFiles(base()).Piece(n); }
    QString pieceName(qint64 n) const { return QFileInfo(piece(n)).fileName(); }

    // Pieces n of the given sizes; a negative size leaves that number missing.
    bool lay(const QList<qint64>& sizes) const
    {
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            if (sizes[i] >= 0
                && !TestFiles::WriteFile(piece(i + 1), TestFiles::Pattern(sizes[i], quint32(i + 1))))
                return false;
        }
        return true;
    }
    // A folder named like piece n, with a file inside so that an accidental delete shows.
    bool layFolder(qint64 n) const
    {
        return QDir().mkpath(piece(n)) && TestFiles::WriteFile(piece(n) + QStringLiteral("/keep"), "keep");
    }
    QList<qint64> present(qint64 upTo = 10) const
    {
        QList<qint64> numbers;
        for (qint64 n = 1; n <= upTo; ++n) {
            if (PathNamesItem(piece(n)))
                numbers.append(n);
        }
        return numbers;
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
};

// Points HOME at a folder of the test's own for the life of the object, so that the
// Trash is one the test can look into, and restores everything afterwards.
class PrivateHome {
public:
    explicit PrivateHome(const QString& home)
        : m_home(qEnvironmentVariable("HOME"))
        , m_dataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME")
                  ? std::optional<QString>(qEnvironmentVariable("XDG_DATA_HOME"))
                  : std::nullopt)
        , m_cwd(QDir::currentPath())
    {
        qputenv("HOME", QFile::encodeName(home));
        qunsetenv("XDG_DATA_HOME");
    }
    ~PrivateHome()
    {
        QDir::setCurrent(m_cwd);
        qputenv("HOME", QFile::encodeName(m_home));
        if (m_dataHome)
            qputenv("XDG_DATA_HOME", QFile::encodeName(*m_dataHome));
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    QString m_home;
    std::optional<QString> m_dataHome;
    QString m_cwd;
};

} // namespace

class TestPieceSets : public QObject {
    Q_OBJECT

private slots:
    void deleteBeforeSplit_data();
    void deleteBeforeSplit();
    void deleteBeforeSplitSparesLookalikes();
    void deleteBeforeSplitSparesFolders();
    void findMissingPiece_data();
    void findMissingPiece();
    void deleteAfterJoin();
    void deleteAfterJoinStopsAtFirstFailure_data();
    void deleteAfterJoinStopsAtFirstFailure();
    void deleteAfterJoinToTrash_data();
    void deleteAfterJoinToTrash();
    void deleteAfterJoinKeepsChangedPieces_data();
    void deleteAfterJoinKeepsChangedPieces();
    void existenceSeesLinks();
};

void TestPieceSets::deleteBeforeSplit_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QList<qint64>>("left");

    const QList<qint64> gap {5, 5, -1, 5};
    // Stale pieces past a gap would join the next set: they go too.
    QTest::newRow("yes deletes past the gap") << gap << true << true << 1 << QList<qint64> {};
    QTest::newRow("no deletes nothing") << gap << false << false << 1 << QList<qint64> {1, 2, 4};
    QTest::newRow("no piece 001 still asks")
        << QList<qint64> {-1, 5} << true << true << 1 << QList<qint64> {};
    QTest::newRow("no pieces at all") << QList<qint64> {} << false << true << 0 << QList<qint64> {};
    QTest::newRow("empty pieces count") << QList<qint64> {0, 0} << true << true << 1 << QList<qint64> {};
}

void TestPieceSets::deleteBeforeSplit()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(bool, answer);
    QFETCH(bool, result);
    QFETCH(int, questions);
    QFETCH(QList<qint64>, left);

    PieceFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QVERIFY2(TestFiles::WriteFile(folder.base(), "source"), qPrintable(qt_error_string()));
    QVERIFY(folder.lay(sizes));

    RecordingObserver observer;
    observer.answer = answer;
    QCOMPARE(DeletePiecesBeforeSplit(folder.base(), observer), result);
    QCOMPARE(observer.questions.size(), questions);
    if (questions > 0)
        QCOMPARE(observer.questions.first(), EngineTexts::DeleteExistingPieces());
    QVERIFY(observer.messages.isEmpty());
    QCOMPARE(folder.present(), left);
    QCOMPARE(TestFiles::ReadFile(folder.base()), QByteArray("source"));
}

// A folder named like a piece counts as part of the set but is never deleted; the
// files around it are.
// Files whose names end in a dot and four or more digits (a rotated log, a year) are
// not pieces of a short set: the question's Yes leaves them.
void TestPieceSets::deleteBeforeSplitSparesLookalikes()
{
    PieceFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QVERIFY2(TestFiles::WriteFile(folder.base(), "source"), qPrintable(qt_error_string()));
    QVERIFY(folder.lay({5, 5}));
    for (const char* lookalike : {".2024", ".1700000000", ".1000"})
        QVERIFY(TestFiles::WriteFile(folder.base() + QLatin1String(lookalike), "keep"));
    RecordingObserver observer;
    QVERIFY(DeletePiecesBeforeSplit(folder.base(), observer));
    QCOMPARE(folder.present(), QList<qint64>());
    for (const char* lookalike : {".2024", ".1700000000", ".1000"})
        QCOMPARE(TestFiles::ReadFile(folder.base() + QLatin1String(lookalike)), QByteArray("keep"));
}

void TestPieceSets::deleteBeforeSplitSparesFolders()
{
    PieceFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QVERIFY(folder.lay({5}));
    QVERIFY(folder.layFolder(2));
    QVERIFY(folder.lay({-1, -1, 5}));

    RecordingObserver observer;
    QVERIFY(DeletePiecesBeforeSplit(folder.base(), observer));
    QCOMPARE(observer.questions.size(), 1);
    QCOMPARE(folder.present(), QList<qint64> {2});
    QVERIFY(QFileInfo(folder.piece(2)).isDir());
    QCOMPARE(TestFiles::ReadFile(folder.piece(2) + QStringLiteral("/keep")), QByteArray("keep"));
}

void TestPieceSets::findMissingPiece_data()
{
    QTest::addColumn<QList<qint64>>("numbers");
    QTest::addColumn<QString>("missing");

    QTest::newRow("complete") << QList<qint64> {1, 2, 3} << QString();
    QTest::newRow("001, 002, 004") << QList<qint64> {1, 2, 4} << QStringLiteral("movie.mov.003");
    QTest::newRow("001 missing") << QList<qint64> {2, 3} << QStringLiteral("movie.mov.001");
    QTest::newRow("gap far up") << QList<qint64> {1, 999} << QStringLiteral("movie.mov.002");
    QTest::newRow("nothing") << QList<qint64> {} << QString();
    // A file named like a high number beside a short set is somebody else's.
    QTest::newRow("001 and 1000") << QList<qint64> {1, 1000} << QString();
    QTest::newRow("001, 002 and 2024") << QList<qint64> {1, 2, 2024} << QString();
    QList<qint64> gapAt1000;
    for (qint64 n = 1; n <= 999; ++n)
        gapAt1000.append(n);
    gapAt1000.append(1001);
    QTest::newRow("gap at 1000") << gapAt1000 << QStringLiteral("movie.mov.1000");
    QTest::newRow("past 999 without a gap") << (gapAt1000.mid(0, 999) << 1000 << 1001) << QString();
    // Names that only look like pieces are not part of the set.
    QTest::newRow("four-digit 0004 is not piece 4") << QList<qint64> {1, 2} << QString();
}

void TestPieceSets::findMissingPiece()
{
    QFETCH(QList<qint64>, numbers);
    QFETCH(QString, missing);

    PieceFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    for (const qint64 n : numbers)
        QVERIFY2(TestFiles::WriteFile(folder.piece(n), "x"), qPrintable(qt_error_string()));
    for (const char* lookalike : {".0004", ".04", ".004x", ".x004"})
        QVERIFY2(TestFiles::WriteFile(folder.base() + QLatin1String(lookalike), "x"),
            qPrintable(qt_error_string()));
    QCOMPARE(FindMissingPiece(folder.piece(1)), missing);
}

void TestPieceSets::deleteAfterJoin()
{
    PieceFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QVERIFY(folder.lay({5, 5, 2, -1, 5}));

    RecordingObserver observer;
    QVERIFY(DeletePiecesAfterJoin(TakePieceSet(folder.piece(1)), RemoveHow::Permanently, observer));
    QVERIFY(observer.messages.isEmpty());
    QCOMPARE(folder.present(), QList<qint64> {5});
}

// The first piece that cannot go stops the removal with one message: the pieces
// before it are gone, it and those after it stay.
void TestPieceSets::deleteAfterJoinStopsAtFirstFailure_data()
{
    QTest::addColumn<bool>("toTrash");
    QTest::newRow("delete") << false;
    QTest::newRow("to Trash") << true;
}

void TestPieceSets::deleteAfterJoinStopsAtFirstFailure()
{
    QFETCH(bool, toTrash);

    QTemporaryDir home;
    QVERIFY2(home.isValid(), qPrintable(home.errorString()));
    PrivateHome privateHome(home.path());
    PieceFolder folder(home.path());
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QVERIFY(folder.lay({5}));
    QVERIFY(folder.layFolder(2));
    QVERIFY(folder.lay({-1, -1, 5}));

    RecordingObserver observer;
    QVERIFY(!DeletePiecesAfterJoin(
        TakePieceSet(folder.piece(1)), toTrash ? RemoveHow::ToTrash : RemoveHow::Permanently, observer));
    QCOMPARE(observer.messages, QStringList {EngineTexts::DeletePiecesFailed()});
    QCOMPARE(folder.present(), (QList<qint64> {2, 3}));
    QVERIFY(QFileInfo(folder.piece(2)).isDir());
    QCOMPARE(TestFiles::ReadFile(folder.piece(2) + QStringLiteral("/keep")), QByteArray("keep"));
}

// The pieces arrive in the home Trash with their information files, also when the
// user's data folder (~/.local/share) does not exist yet; nothing lands beside the
// current folder.
void TestPieceSets::deleteAfterJoinToTrash_data()
{
    QTest::addColumn<bool>("dataFolderExists");
    QTest::addColumn<QString>("name");
    const QString plain = QStringLiteral("movie.mov");
    QTest::newRow("fresh home") << false << plain;
    QTest::newRow("data folder present") << true << plain;
    // Qt's Trash cannot name it; the program's own moves it byte for byte.
    QTest::newRow("name not UTF-8, fresh home") << false << PathFromNative("caf\xe9.mov");
    QTest::newRow("name not UTF-8, data folder present") << true << PathFromNative("caf\xe9.mov");
}

void TestPieceSets::deleteAfterJoinToTrash()
{
    QFETCH(bool, dataFolderExists);
    QFETCH(QString, name);

    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QVERIFY(home.isValid() && elsewhere.isValid());
    const TestFiles::EmptiedByBytes emptied(home.path());
    PrivateHome privateHome(home.path());
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QString dataHome = home.filePath(QStringLiteral(".local/share"));
    if (dataFolderExists)
        QVERIFY2(QDir().mkpath(dataHome), qPrintable(qt_error_string()));
    QVERIFY(!QFileInfo::exists(dataHome + QStringLiteral("/Trash")));

    // The pieces live under the home folder, so the home Trash is the right one.
    PieceFolder folder(home.path(), name);
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const QList<qint64> sizes {5, 5, 2};
    QVERIFY(folder.lay(sizes));

    RecordingObserver observer;
    QVERIFY(DeletePiecesAfterJoin(TakePieceSet(folder.piece(1)), RemoveHow::ToTrash, observer));
    QVERIFY(observer.messages.isEmpty());
    QVERIFY(folder.present().isEmpty());

    const QString trashFiles = dataHome + QStringLiteral("/Trash/files");
    const QString trashInfo = dataHome + QStringLiteral("/Trash/info");
    for (qint64 n = 1; n <= 3; ++n) {
        const QString trashed = trashFiles + QLatin1Char('/') + folder.pieceName(n);
        QVERIFY2(PathNamesItem(trashed), qPrintable(trashed));
        QCOMPARE(TestFiles::ReadFile(trashed), TestFiles::Pattern(sizes[n - 1], quint32(n)));
        const QByteArray info = TestFiles::ReadFile(
            trashInfo + QLatin1Char('/') + folder.pieceName(n) + QStringLiteral(".trashinfo"));
        // Where it came from, percent-encoded byte for byte, as the file manager reads it.
        QVERIFY2(
            info.contains(QByteArray("\nPath=" + NativePath(folder.piece(n)).toPercentEncoding("/") + '\n')),
            info.constData());
    }
    QCOMPARE(TestFiles::Names(elsewhere.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestPieceSets)
// Pieces that are not the files that were joined are kept, and the user is told:
// a piece written again, one replaced by another file, one that appeared after the
// set was taken. The others go.
void TestPieceSets::deleteAfterJoinKeepsChangedPieces_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("rewritten in place") << QStringLiteral("rewrite");
    QTest::newRow("replaced by another file") << QStringLiteral("replace");
    QTest::newRow("removed") << QStringLiteral("remove");
}

void TestPieceSets::deleteAfterJoinKeepsChangedPieces()
{
    QFETCH(QString, change);

    PieceFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QVERIFY(folder.lay({5, 5, 2}));
    const PieceSet joined = TakePieceSet(folder.piece(1));
    QCOMPARE(joined.size(), size_t(3));
    // A piece that arrived later is not in the set.
    QVERIFY2(TestFiles::WriteFile(folder.piece(4), "late"), qPrintable(qt_error_string()));
    if (change == QLatin1String("rewrite")) {
        QVERIFY2(TestFiles::WriteFile(folder.piece(2), "newer bytes"), qPrintable(qt_error_string()));
    } else if (change == QLatin1String("replace")) {
        const QString other = folder.path() + QStringLiteral("/other");
        QVERIFY2(TestFiles::WriteFile(other, TestFiles::Pattern(5, 2)), qPrintable(qt_error_string()));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(folder.piece(2)).constData())
            == 0);
    } else {
        QVERIFY(QFile::remove(folder.piece(2)));
    }

    RecordingObserver observer;
    QVERIFY(!DeletePiecesAfterJoin(joined, RemoveHow::Permanently, observer));
    QCOMPARE(observer.messages, QStringList {EngineTexts::ChangedPiecesKept({folder.pieceName(2)})});
    const bool secondStays = change != QLatin1String("remove");
    QCOMPARE(folder.present(), secondStays ? (QList<qint64> {2, 4}) : (QList<qint64> {4}));
    QCOMPARE(TestFiles::ReadFile(folder.piece(4)), QByteArray("late"));
}

// A symbolic link counts as something standing there, a dangling one too; piece
// numbers are read from the folder, links included.
void TestPieceSets::existenceSeesLinks()
{
    PieceFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QVERIFY(QFile::link(folder.path() + QStringLiteral("/nowhere"), folder.piece(2)));
    QVERIFY(!QFileInfo::exists(folder.piece(2)));
    QVERIFY(ItemExists(folder.piece(2)));
    QCOMPARE(ExamineItem(folder.piece(2)), ItemKind::Link);
    QCOMPARE(PieceNumbersPresent(folder.base()), std::vector<qint64> {2});

    RecordingObserver observer;
    QVERIFY(DeletePiecesBeforeSplit(folder.base(), observer));
    QCOMPARE(observer.questions.size(), 1);
    QVERIFY(!ItemExists(folder.piece(2)));
}

#include "tst_piece_sets.moc"
