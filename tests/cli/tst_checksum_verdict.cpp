// One reading of the checksum files for every front end: the same set, with the
// same checksum files, is joined or refused alike by `sundra-cli join`, reported
// alike by `sundra-cli verify`, and joined or refused alike by the window.

#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "main_window/main_window.h"
#include "main_window/path_field.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "support/cli_runner.h"
#include "support/recorders.h"
#include "support/test_files.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Lowercase hex SHA-256 of the bytes, 64 characters, the form a checksum-file line starts with;
// Lay uses it to add lines or replace all of them.
QByteArray Sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

using Result = CliResult;

// Runs each row of the table through verify, the command-line join and the window's join button,
// in that order, on the same laid set, then checks that all three agree.
class TestChecksumVerdict : public QObject {
    Q_OBJECT

private:
    // Made anew in init and dropped in cleanup, so each row starts from an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Set once in initTestCase to 5000 pattern bytes, so a split at 2000 gives three pieces of
    // 2000, 2000 and 1000 bytes.
    QByteArray m_data;
    QString At(const QString& name) const { return m_dir->filePath(name); }
    QString Base() const { return At(QStringLiteral("set.bin")); }

    // The command-line program runs with the row's folder as its working directory.
    Result Run(const QStringList& arguments)
    {
        return RunProgram(QStringLiteral(SUNDRA_CLI), arguments, m_dir->path());
    }

    // Pieces of 2000 bytes and their checksum file, as a split writes them; then the
    // case's change to the checksum files or the pieces. The original goes.
    bool Lay(const QString& change)
    {
        // Every failing step returns false, so the caller's QVERIFY2 stops the row before any
        // front end runs.
        const QString base = Base();
        if (!TestFiles::WriteFile(base, m_data)
            || Run({QStringLiteral("split"), base, QStringLiteral("--size"), QStringLiteral("2000")}).status
                != 0
            || !QFile::remove(base))
            return false;
        // Read after the split, so the appending cases keep every line split wrote and only add to
        // them.
        const QString sums = SetFiles(base).Checksums();
        QByteArray text = TestFiles::ReadFile(sums);
        if (change == QLatin1String("other file"))
            return TestFiles::WriteFile(sums, text + Sha256Hex("notes") + "  notes.txt\n");
        if (change == QLatin1String("two lines disagree"))
            return TestFiles::WriteFile(sums, text + Sha256Hex("else") + "  set.bin.002\n");
        if (change == QLatin1String("whole file only"))
            return TestFiles::WriteFile(sums, Sha256Hex(m_data) + "  set.bin\n");
        if (change == QLatin1String("whole file only, piece damaged")) {
            QByteArray second = TestFiles::ReadFile(PieceFilePath(base, 2));
            // Flips the lowest bit of byte 3 of piece 2; its size stays 2000, so only the
            // whole-file hash can show the damage.
            second[3] = char(second[3] ^ 1);
            return TestFiles::WriteFile(sums, Sha256Hex(m_data) + "  set.bin\n")
                && TestFiles::WriteFile(PieceFilePath(base, 2), second);
        }
        if (change == QLatin1String("crc unreadable"))
            return TestFiles::WriteFile(SetFiles(base).Crc(), "filename=set.bin\nsize=many\ncrc32=zz\n");
        // size=1 against the 5000 bytes the pieces hold.
        if (change == QLatin1String("crc size differs"))
            return TestFiles::WriteFile(SetFiles(base).Crc(), "filename=set.bin\nsize=1\ncrc32=00000000\n");
        if (change == QLatin1String("checksum file is a pipe")) {
            QFile::remove(sums);
            // The checksum file becomes a named pipe; the rows expect every front end to report it
            // as unreadable.
            return QProcess::execute(QStringLiteral("mkfifo"), {sums}) == 0;
        }
        // An unknown change name returns false, so a misspelt row fails instead of testing an
        // intact set.
        return change == QLatin1String("none");
    }

private slots:
    void initTestCase()
    {
        // Fixes the default locale so locale-dependent text matches the English strings of the
        // table.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_data = TestFiles::Pattern(5000);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }

    void cleanup()
    {
        // Deletes any window a row built before its folder is removed.
        delete MainWindow::Existing();
        m_dir.reset();
    }

    void sameVerdictEverywhere_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("joins");
        QTest::addColumn<int>("verifyStatus");
        QTest::addColumn<QString>("verifySays"); // a line verify prints on stdout or stderr
        // Left empty where the set joins, since it is only checked on a refused join.
        QTest::addColumn<QString>("refusal"); // the message of a refused join

        QTest::newRow("intact") << QStringLiteral("none") << true << 0 << QStringLiteral("set.bin.003: OK")
                                << QString();
        QTest::newRow("a line about another file")
            << QStringLiteral("other file") << true << 0
            << QStringLiteral("notes.txt: NOT CHECKED (not a piece of this set)") << QString();
        QTest::newRow("two lines for one piece disagree")
            << QStringLiteral("two lines disagree") << false << 3
            << QStringLiteral("set.bin.sha256 gives two different checksums for set.bin.002")
            << QStringLiteral(
                   "set.bin.sha256 gives two different checksums for set.bin.002, the pieces cannot "
                   "be joined");
        QTest::newRow("sha256sum of the original")
            << QStringLiteral("whole file only") << true << 0
            << QStringLiteral("the pieces cannot be checked one by one") << QString();
        QTest::newRow("sha256sum of the original, a piece damaged")
            << QStringLiteral("whole file only, piece damaged") << false << 3
            << QStringLiteral("set.bin (whole file from the pieces): DAMAGED")
            << QStringLiteral(
                   "The joined file does not match the SHA-256 in set.bin.sha256, so it was not kept; "
                   "the pieces are unchanged");
        QTest::newRow("a .crc that cannot be read")
            << QStringLiteral("crc unreadable") << false << 3
            << QStringLiteral("The checksum file set.bin.crc cannot be read")
            << QStringLiteral("The checksum file set.bin.crc cannot be read, the pieces cannot be joined");
        // Only a fragment; it may appear anywhere in verify's output.
        QTest::newRow("a .crc of another size")
            << QStringLiteral("crc size differs") << false << 3 << QStringLiteral("DIFFERENT")
            << QStringLiteral(
                   "The pieces do not add up to the size given in set.bin.crc, the pieces cannot be "
                   "joined");
        QTest::newRow("a checksum file that is a pipe")
            << QStringLiteral("checksum file is a pipe") << false << 3
            << QStringLiteral("The checksum file set.bin.sha256 cannot be read")
            << QStringLiteral("The checksum file set.bin.sha256 cannot be read, the pieces cannot be joined");
    }

    void sameVerdictEverywhere()
    {
        QFETCH(QString, change);
        QFETCH(bool, joins);
        QFETCH(int, verifyStatus);
        QFETCH(QString, verifySays);
        QFETCH(QString, refusal);
        QVERIFY2(Lay(change), "laying the set failed");
        // The first piece, set.bin.001, names the set to every front end.
        const QString first = SetFiles(Base()).Piece(1);

        const Result verify = Run({QStringLiteral("verify"), first});
        QCOMPARE(verify.status, verifyStatus);
        // stdout and stderr together, since the expected line may be on either.
        const QByteArray said = verify.out + verify.err;
        QVERIFY2(said.contains(verifySays.toUtf8()), said.constData());

        const Result join = Run({QStringLiteral("join"), first});
        QCOMPARE(join.status, joins ? 0 : 3);
        // A refused join must not leave the original there: a missing or differing set.bin both
        // compare unequal.
        QCOMPARE(TestFiles::ReadFile(Base()) == m_data, joins);
        if (!joins)
            QVERIFY2(join.err.contains(refusal.toUtf8()), join.err.constData());
        // Removed so the window's join finds no existing target.
        QFile::remove(Base());

        WriteFirstRunDefaults();
        RecordingMessages messages;
        RecordingAlert alert;
        MainWindow* w = MainWindow::Instance();
        w->show();
        w->edJoinFile->setText(first);
        w->btnJoin->click();
        // A refused window join posts exactly one notify message with the same text as the command
        // line's refusal; a successful one posts none.
        QCOMPARE(messages.log, joins ? QStringList() : QStringList {QStringLiteral("notify: ") + refusal});
        QCOMPARE(TestFiles::ReadFile(Base()) == m_data, joins);
        // The alert log is filled exactly when the join succeeded.
        QCOMPARE(alert.log.isEmpty(), !joins);
    }

    // --no-check is the command line's way past the checksum files: a damaged piece
    // joins as it is. The window always checks.
    void joinWithoutChecking()
    {
        // Damage that only the whole-file hash can find, so --no-check joins it: the result has
        // 5000 bytes but differs from the original.
        QVERIFY(Lay(QStringLiteral("whole file only, piece damaged")));
        const Result join
            = Run({QStringLiteral("join"), SetFiles(Base()).Piece(1), QStringLiteral("--no-check")});
        QCOMPARE(join.status, 0);
        QCOMPARE(TestFiles::ReadFile(Base()).size(), m_data.size());
        QVERIFY(TestFiles::ReadFile(Base()) != m_data);
    }
};

QTEST_MAIN(TestChecksumVerdict)

#include "tst_checksum_verdict.moc"
