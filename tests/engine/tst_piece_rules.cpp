// The rules over plain values that the split, the join and the size feedback share:
// piece names, piece counts, the accepted piece sizes and the 999-piece limit.

#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_files.h"
#include "engine/recovery/recovery_format.h"
#include "engine/work/load_loop.h"

#include <QTest>

#include <limits>

// Data-driven QtTest cases check the plain-value rules behind piece sets: the path of piece n, the
// base recovered from a first piece, piece counts, typed size text turned into bytes and a
// verdict, the piece limit, progress percentages and how names within a set are classified. Each
// test slot reads, with QFETCH and by column name, the rows that its matching _data slot adds.
// Several tests cross-check two routines against each other. The count shown for a size must equal
// what PieceCount gives, and a name that Read classifies must be written back identically by Piece
// or RecoveryPiece. Kind is registered as a metatype so that it can serve as a data column.
Q_DECLARE_METATYPE(SetFiles::Kind)

namespace {
// Units here are binary, so 5 MB in these rows means 5 × 1024 × 1024 = 5,242,880 bytes, matching
// what PieceSizeBytes is expected to return.
constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;
} // namespace

// QtTest runs every private slot as a test, and a slot named X_data supplies the rows for slot X.
class TestPieceRules : public QObject {
    Q_OBJECT

private slots:
    void pieceFilePath_data();
    void pieceFilePath();
    void pieceBase_data();
    void pieceBase();
    void pieceCount_data();
    void pieceCount();
    void checkSplitSize_data();
    void checkSplitSize();
    void pieceSizeBytes_data();
    void pieceSizeBytes();
    void pieceLimit_data();
    void pieceLimit();
    void progressPercent_data();
    void progressPercent();
    void setFiles_data();
    void setFiles();
};

// Numbers are zero-padded to three digits, and numbers above 999 keep all their digits instead of
// being cut or wrapped.
void TestPieceRules::pieceFilePath_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1") << qint64(1) << QStringLiteral("/home/u/movie.mov.001");
    QTest::newRow("7") << qint64(7) << QStringLiteral("/home/u/movie.mov.007");
    QTest::newRow("10") << qint64(10) << QStringLiteral("/home/u/movie.mov.010");
    QTest::newRow("999") << qint64(999) << QStringLiteral("/home/u/movie.mov.999");
    QTest::newRow("1000 keeps all its digits") << qint64(1000) << QStringLiteral("/home/u/movie.mov.1000");
}

void TestPieceRules::pieceFilePath()
{
    QFETCH(qint64, n);
    QFETCH(QString, expected);
    // The suffix is appended to the full path, so the directory stays part of each piece name.
    QCOMPARE(SetFiles(QStringLiteral("/home/u/movie.mov")).Piece(n), expected);
}

void TestPieceRules::pieceBase_data()
{
    QTest::addColumn<QString>("firstPiece");
    QTest::addColumn<QString>("base");

    QTest::newRow("first piece") << QStringLiteral("/home/u/movie.mov.001")
                                 << QStringLiteral("/home/u/movie.mov");
    // The last four characters go whatever they are; the window checks for ".001".
    QTest::newRow("not checked") << QStringLiteral("/home/u/movie.mov.002")
                                 << QStringLiteral("/home/u/movie.mov");
    // An input shorter than the four-character suffix gives a null QString rather than a partial
    // cut.
    QTest::newRow("shorter than four") << QStringLiteral("ab") << QString();
}

void TestPieceRules::pieceBase()
{
    QFETCH(QString, firstPiece);
    QFETCH(QString, base);
    QCOMPARE(SetFiles::OfFirstPiece(firstPiece).Base(), base);
}

void TestPieceRules::pieceCount_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("pieceSize");
    QTest::addColumn<qint64>("count");

    // The count is length / pieceSize + 1, with the last piece taking the remainder even when that
    // remainder is zero. So 10 MiB / 5 MiB gives 2 + 1 = 3, and 12 MiB gives 2 + 1 = 3 with a 2
    // MiB last piece.
    QTest::newRow("10 MB in 5 MB: last piece empty") << 10 * kMiB << 5 * kMiB << qint64(3);
    QTest::newRow("10 MB + 1 in 5 MB: last piece 1 byte") << 10 * kMiB + 1 << 5 * kMiB << qint64(3);
    QTest::newRow("12 MB in 5 MB") << 12 * kMiB << 5 * kMiB << qint64(3);
    // By the same rule 0 / 1 + 1 = 1, so an empty file still yields one empty piece.
    QTest::newRow("empty file") << qint64(0) << qint64(1) << qint64(1);
    // Exactly 999 full pieces become 1000 because of the empty trailing piece, which is the case
    // pieceLimit rejects.
    QTest::newRow("999 x 1000 in 1000") << qint64(999000) << qint64(1000) << qint64(1000);
    // (5 GiB + 3) / 1 GiB + 1 = 6, with values past 2^31 checking that the arithmetic stays in 64
    // bits.
    QTest::newRow("past 32 bits") << 5 * kGiB + 3 << kGiB << qint64(6);
}

void TestPieceRules::pieceCount()
{
    QFETCH(qint64, length);
    QFETCH(qint64, pieceSize);
    QFETCH(qint64, count);
    QCOMPARE(PieceCount(length, pieceSize), count);
}

void TestPieceRules::checkSplitSize_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<int>("popupIndex");
    QTest::addColumn<SizeVerdict>("verdict");
    QTest::addColumn<qint64>("pieces");

    // The comparison is made in whole units: a 1500-byte file is 1 KB long.
    QTest::newRow("1 KB of a 1500-byte file")
        << qint64(1500) << QStringLiteral("1") << int(SizeUnit::KB) << SizeVerdict::TooLarge << qint64(0);
    // 1500 / 1000 + 1 = 2 pieces: one full piece and a 500-byte remainder.
    QTest::newRow("1000 Bytes of a 1500-byte file")
        << qint64(1500) << QStringLiteral("1000") << int(SizeUnit::Bytes) << SizeVerdict::Accepted
        << qint64(2);
    QTest::newRow("abc") << qint64(1500) << QStringLiteral("abc") << int(SizeUnit::Bytes)
                         << SizeVerdict::NotPositive << qint64(0);
    // 0.5 truncates to zero whole units, so it is rejected as not positive rather than rounded up
    // to 1 KB.
    QTest::newRow("0.5") << qint64(1500) << QStringLiteral("0.5") << int(SizeUnit::KB)
                         << SizeVerdict::NotPositive << qint64(0);
    QTest::newRow("negative") << qint64(1500) << QStringLiteral("-3") << int(SizeUnit::Bytes)
                              << SizeVerdict::NotPositive << qint64(0);
    QTest::newRow("empty") << qint64(1500) << QString() << int(SizeUnit::Bytes) << SizeVerdict::NotPositive
                           << qint64(0);
    QTest::newRow("5 MB of 10 MB") << 10 * kMiB << QStringLiteral("5") << int(SizeUnit::MB)
                                   << SizeVerdict::Accepted << qint64(3);
    // 10 MiB / 1 MiB + 1 = 11, with an empty last piece.
    QTest::newRow("1 MB of 10 MB") << 10 * kMiB << QStringLiteral("1") << int(SizeUnit::MB)
                                   << SizeVerdict::Accepted << qint64(11);
    // A size equal to the length is rejected, so an accepted size must be strictly below the file
    // length in whole units.
    QTest::newRow("equal to the file")
        << 10 * kMiB << QStringLiteral("10") << int(SizeUnit::MB) << SizeVerdict::TooLarge << qint64(0);
    QTest::newRow("15 MB of 10 MB") << 10 * kMiB << QStringLiteral("15") << int(SizeUnit::MB)
                                    << SizeVerdict::TooLarge << qint64(0);
    QTest::newRow("5 GB of 2 GB") << 2 * kGiB << QStringLiteral("5") << int(SizeUnit::GB)
                                  << SizeVerdict::TooLarge << qint64(0);
    // Popup index -1, meaning nothing is selected, is mapped by SizeUnitAt to bytes.
    QTest::newRow("no unit selected counts bytes")
        << qint64(1500) << QStringLiteral("1000") << -1 << SizeVerdict::Accepted << qint64(2);
    // A zero-length file rejects every positive size as too large, so no size is accepted for it.
    QTest::newRow("empty file") << qint64(0) << QStringLiteral("1") << int(SizeUnit::Bytes)
                                << SizeVerdict::TooLarge << qint64(0);
}

void TestPieceRules::checkSplitSize()
{
    QFETCH(qint64, length);
    QFETCH(QString, sizeText);
    QFETCH(int, popupIndex);
    // Units travel as popup indexes so that out-of-range values such as -1 and 7 can be fed
    // through SizeUnitAt.
    const SizeUnit unit = SizeUnitAt(popupIndex);
    QFETCH(SizeVerdict, verdict);
    QFETCH(qint64, pieces);

    const SizeCheck check = CheckSplitSize(length, sizeText, unit);
    QCOMPARE(check.verdict, verdict);
    // The pieces column is checked only for accepted rows; rejected rows carry 0, which is not
    // compared.
    if (verdict == SizeVerdict::Accepted) {
        QCOMPARE(check.pieces, pieces);
        // The count shown beside the size is the count the split writes.
        QCOMPARE(PieceCount(length, PieceSizeBytes(sizeText, unit)), pieces);
    }
}

void TestPieceRules::pieceSizeBytes_data()
{
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<int>("popupIndex");
    QTest::addColumn<qint64>("bytes");

    // Fractions are truncated to whole units, so 1.9 KB becomes 1 KB, that is 1024 bytes.
    QTest::newRow("1.9 KB") << QStringLiteral("1.9") << int(SizeUnit::KB) << qint64(1024);
    // Text that does not parse, or that truncates to no whole unit as 0.5 GB does, gives 0 bytes.
    QTest::newRow("abc") << QStringLiteral("abc") << int(SizeUnit::KB) << qint64(0);
    QTest::newRow("0.5 GB") << QStringLiteral("0.5") << int(SizeUnit::GB) << qint64(0);
    QTest::newRow("100 Bytes") << QStringLiteral("100") << int(SizeUnit::Bytes) << qint64(100);
    QTest::newRow("5 MB") << QStringLiteral("5") << int(SizeUnit::MB) << 5 * kMiB;
    QTest::newRow("3 GB, past 32 bits") << QStringLiteral("3") << int(SizeUnit::GB) << 3 * kGiB;
    // Index 7 lies outside the unit list and falls back to bytes, so "3" stays 3.
    QTest::newRow("no unit selected") << QStringLiteral("3") << 7 << qint64(3);
    // A product beyond the 64-bit range saturates at the largest qint64 instead of wrapping.
    QTest::newRow("too large for 64 bits")
        << QStringLiteral("1e30") << int(SizeUnit::GB) << std::numeric_limits<qint64>::max();
}

void TestPieceRules::pieceSizeBytes()
{
    QFETCH(QString, sizeText);
    QFETCH(int, popupIndex);
    const SizeUnit unit = SizeUnitAt(popupIndex);
    QFETCH(qint64, bytes);
    QCOMPARE(PieceSizeBytes(sizeText, unit), bytes);
}

void TestPieceRules::pieceLimit_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("pieceSize");
    QTest::addColumn<bool>("within");

    // 999000 / 1000 + 1 = 1000 pieces, one past the limit, while 999000 / 1001 + 1 = 998 + 1 =
    // 999, which is within it.
    QTest::newRow("999 x 1000 in 1000: 1000 pieces") << qint64(999000) << qint64(1000) << false;
    QTest::newRow("999 x 1000 in 1001: 999 pieces") << qint64(999000) << qint64(1001) << true;
    // 998999 / 1000 + 1 = 998 + 1 = 999 pieces, the largest set allowed.
    QTest::newRow("998 x 1000 + 999 in 1000: 999 pieces") << qint64(998999) << qint64(1000) << true;
    // A zero piece size is reported as outside the limit instead of being divided by.
    QTest::newRow("no piece size") << qint64(999000) << qint64(0) << false;
}

void TestPieceRules::pieceLimit()
{
    QFETCH(qint64, length);
    QFETCH(qint64, pieceSize);
    QFETCH(bool, within);
    QCOMPARE(WithinPieceLimit(length, pieceSize), within);
}

void TestPieceRules::progressPercent_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");

    QTest::newRow("start") << qint64(0) << qint64(10) << 0;
    QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
    // 2/3 is 66.67% and gives 67, so the result is rounded, not truncated, while 1/3 gives 33.
    QTest::newRow("two thirds rounds up") << qint64(2) << qint64(3) << 67;
    QTest::newRow("done") << qint64(10) << qint64(10) << 100;
    // A zero total reports 100 rather than dividing by zero.
    QTest::newRow("nothing to do is done") << qint64(0) << qint64(0) << 100;
    // Progress past the total is clamped to 100.
    QTest::newRow("never above 100") << qint64(11) << qint64(10) << 100;
    // 3 GiB of 4 GiB gives 75, so done × 100 must not overflow 32 bits.
    QTest::newRow("past 32 bits") << 3 * kGiB << 4 * kGiB << 75;
}

void TestPieceRules::progressPercent()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(ProgressPercent(done, total), percent);
}

// One rule for every name of a set, both ways: what a file name is in the set
// "f.bin", and which set a path names (the base of /x/f.bin for every file of it).
void TestPieceRules::setFiles_data()
{
    using Kind = SetFiles::Kind;
    QTest::addColumn<QString>("name");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint64>("number");
    QTest::newRow("first piece") << QStringLiteral("f.bin.001") << Kind::Piece << qint64(1);
    QTest::newRow("piece 999") << QStringLiteral("f.bin.999") << Kind::Piece << qint64(999);
    QTest::newRow("piece 1000") << QStringLiteral("f.bin.1000") << Kind::Piece << qint64(1000);
    // Suffixes above 999 may not start with a zero, so each number has a single spelling and
    // ".0999" belongs to no set.
    QTest::newRow("leading zero above 999") << QStringLiteral("f.bin.0999") << Kind::None << qint64(0);
    QTest::newRow("two digits") << QStringLiteral("f.bin.01") << Kind::None << qint64(0);
    // Numbering starts at 1, so ".000" is never a piece.
    QTest::newRow("no piece 0") << QStringLiteral("f.bin.000") << Kind::None << qint64(0);
    QTest::newRow("first recovery piece")
        << QStringLiteral("f.bin.rec001") << Kind::RecoveryPiece << qint64(1);
    QTest::newRow("last recovery piece")
        << QStringLiteral("f.bin.rec999") << Kind::RecoveryPiece << qint64(999);
    QTest::newRow("no recovery piece 0") << QStringLiteral("f.bin.rec000") << Kind::None << qint64(0);
    // Recovery pieces take exactly three digits, 001 to 999; unlike data pieces, they have no
    // four-digit form.
    QTest::newRow("four recovery digits") << QStringLiteral("f.bin.rec1000") << Kind::None << qint64(0);
    QTest::newRow("two recovery digits") << QStringLiteral("f.bin.rec01") << Kind::None << qint64(0);
    QTest::newRow("recovery not digits") << QStringLiteral("f.bin.recabc") << Kind::None << qint64(0);
    QTest::newRow("checksums") << QStringLiteral("f.bin.sha256") << Kind::Checksums << qint64(0);
    QTest::newRow("crc") << QStringLiteral("f.bin.crc") << Kind::Crc << qint64(0);
    QTest::newRow("medium") << QStringLiteral("f.bin.medium") << Kind::Medium << qint64(0);
    QTest::newRow("shell kit") << QStringLiteral("f.bin.join.sh") << Kind::Kit << qint64(0);
    QTest::newRow("windows kit") << QStringLiteral("f.bin.join.cmd") << Kind::Kit << qint64(0);
    // The base file itself is not a member: Read gives None with number 0.
    QTest::newRow("the joined file") << QStringLiteral("f.bin") << Kind::None << qint64(0);
    QTest::newRow("another set's piece") << QStringLiteral("g.bin.001") << Kind::None << qint64(0);
    QTest::newRow("another set's recovery piece")
        << QStringLiteral("g.bin.rec001") << Kind::None << qint64(0);
    // The base must be followed directly by the dot, so "f.bins.001" is not read as belonging to
    // f.bin.
    QTest::newRow("a longer name") << QStringLiteral("f.bins.001") << Kind::None << qint64(0);
}

// Each name is checked four ways: Read classifies it, Piece or RecoveryPiece writes it back, Of
// maps the path to a base, and the FirstPiece-only form of Of accepts only a first-piece name.
void TestPieceRules::setFiles()
{
    QFETCH(QString, name);
    QFETCH(SetFiles::Kind, kind);
    QFETCH(qint64, number);
    const SetFiles files(QStringLiteral("/x/f.bin"));
    // Member is compared on kind and number together, so None rows must also carry number 0.
    QCOMPARE(files.Read(name), (SetFiles::Member {kind, number}));
    // Written as read.
    if (kind == SetFiles::Kind::Piece)
        QCOMPARE(files.Piece(number), QStringLiteral("/x/") + name);
    // Only numbered kinds can be written back, because Checksums, Crc, Medium and Kit rows have no
    // number to pass.
    if (kind == SetFiles::Kind::RecoveryPiece)
        QCOMPARE(files.RecoveryPiece(number), QStringLiteral("/x/") + name);
    // Any file of the set reads back to its base; a data piece only by its first
    // (".002" may be anybody's numbered file), and the base is itself.
    const QString path = QStringLiteral("/x/") + name;
    // Every member kind reads back to the base, except that a data piece does so only when its
    // number is 1.
    const bool readsBack = kind != SetFiles::Kind::None && (kind != SetFiles::Kind::Piece || number == 1);
    if (readsBack || name == QLatin1String("f.bin"))
        QCOMPARE(SetFiles::Of(path).Base(), files.Base());
    if (name.startsWith(QLatin1String("f.bin.")))
        QCOMPARE(SetFiles::OfRecoveryPiece(path).has_value(), kind == SetFiles::Kind::RecoveryPiece);
    // A command that takes a first piece reads nothing else back.
    QCOMPARE(SetFiles::Of(path, SetFiles::Accept::FirstPiece).Base(),
        IsFirstPieceName(path) ? path.chopped(4) : path);
}

// QTEST_GUILESS_MAIN builds a main that runs the slots without a GUI application, and the moc
// include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPieceRules)
#include "tst_piece_rules.moc"
