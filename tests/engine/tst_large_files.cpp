// Round trips where the filesystem matters: a source past 4 GiB (sparse, so it costs
// little disk and time), and, where the test runs as root with loop devices, a real
// XFS filesystem, whose copy_file_range may share blocks instead of copying them.

#include "engine/joining/join_run.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/splitting/split_run.h"
#include "support/recording_observer.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

// Filesystems known to keep holes: on them the large sparse case needs almost no space.
bool KeepsHoles(const QByteArray& type)
{
    static const QByteArrayList known {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "zfs", "f2fs", "bcachefs", "overlay"};
    return known.contains(type);
}

struct Block {
    qint64 offset;
    QByteArray bytes;
};

// Runs a command; true when it ran and exited with 0. Its output goes to `output`.
bool Run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString FindTool(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

// An XFS filesystem in a sparse image file, on a loop device, mounted in a temporary
// folder. Unmounted and detached when the object goes, also when a test fails early.
class XfsLoopMount {
public:
    // Empty when the filesystem is up; otherwise why it could not be made.
    QString setUp(qint64 imageSize)
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root for loop devices and mount");
        const QString losetup = FindTool(QStringLiteral("losetup"));
        const QString mkfs = FindTool(QStringLiteral("mkfs.xfs"));
        if (losetup.isEmpty() || mkfs.isEmpty())
            return QStringLiteral("needs losetup and mkfs.xfs (package xfsprogs)");
        if (!Run(losetup, {QStringLiteral("-f")}))
            return QStringLiteral("no free loop device (losetup -f failed)");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString image = m_dir.filePath(QStringLiteral("xfs.img"));
        m_mountPoint = m_dir.filePath(QStringLiteral("mnt"));
        QByteArray output;
        if (!TestFiles::MakeSparse(image, imageSize) || !QDir().mkdir(m_mountPoint))
            return QStringLiteral("cannot make the image file");
        if (!Run(mkfs, {QStringLiteral("-q"), QStringLiteral("-f"), image}, &output))
            return QStringLiteral("mkfs.xfs failed: ") + QString::fromLocal8Bit(output).trimmed();
        if (!Run(losetup, {QStringLiteral("-f"), QStringLiteral("--show"), image}, &output))
            return QStringLiteral("losetup could not attach the image: ")
                + QString::fromLocal8Bit(output).trimmed();
        m_device = QString::fromLocal8Bit(output).trimmed();
        m_losetup = losetup;
        if (!Run(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("xfs"), m_device, m_mountPoint}, &output))
            return QStringLiteral("mount failed: ") + QString::fromLocal8Bit(output).trimmed();
        m_mounted = true;
        return QString();
    }
    QString mountPoint() const { return m_mountPoint; }

    ~XfsLoopMount()
    {
        if (m_mounted && !Run(QStringLiteral("umount"), {m_mountPoint}))
            Run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
        if (!m_device.isEmpty())
            Run(m_losetup, {QStringLiteral("-d"), m_device});
    }

private:
    QTemporaryDir m_dir;
    QString m_mountPoint;
    QString m_device;
    QString m_losetup;
    bool m_mounted = false;
};

} // namespace

class TestLargeFiles : public QObject {
    Q_OBJECT

private slots:
    void sparsePast4GiB();
    void xfsRoundTrip_data();
    void xfsRoundTrip();
};

// A 4.3 GiB source that is almost all hole, with data at its start, across the first
// piece boundary and beyond 4 GiB: split into 1 GiB pieces with a 128 MiB buffer and
// joined back. Offsets past 32 bits come out right, and no output fills the holes.
void TestLargeFiles::sparsePast4GiB()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QStorageInfo storage(dir.path());
    constexpr qint64 kLength = 4 * kGiB + 300 * kMiB + 12345;
    const bool holes = KeepsHoles(storage.fileSystemType());
    const qint64 needed = holes ? 256 * kMiB : 3 * kLength + kGiB;
    if (storage.bytesAvailable() < needed)
        QSKIP(qPrintable(QStringLiteral("needs %1 MiB free in %2 (%3), has %4 MiB")
                             .arg(needed / kMiB)
                             .arg(dir.path(), QString::fromLatin1(storage.fileSystemType()))
                             .arg(storage.bytesAvailable() / kMiB)));

    const QString source = dir.filePath(QStringLiteral("disk.img"));
    const QList<Block> blocks {
        {0, TestFiles::Pattern(4 * kKiB, 1)},
        {kGiB - 100, TestFiles::Pattern(200, 2)},
        {4 * kGiB + 4097, TestFiles::Pattern(64 * kKiB, 3)},
        {kLength - 1000, TestFiles::Pattern(1000, 4)},
    };
    QVERIFY2(TestFiles::MakeSparse(source, kLength), qPrintable(qt_error_string()));
    for (const Block& block : blocks)
        QVERIFY2(TestFiles::WriteAt(source, block.offset, block.bytes), qPrintable(qt_error_string()));
    const qint64 sourceDisk = TestFiles::DiskBytes(source);
    if (sourceDisk > 16 * kMiB)
        QSKIP("this filesystem fills holes; the sparse case would cost gigabytes");

    constexpr qint64 kPiece = kGiB;
    RecordingObserver splitting;
    QCOMPARE(RunSplit({source, kPiece, 128 * kMiB}, splitting), RunOutcome::Completed);
    QCOMPARE(splitting.progress.size(), 4 * (8 + 1) + (2 + 1));
    QCOMPARE(splitting.progress.last(), 100);

    qint64 piecesDisk = 0;
    for (qint64 n = 1; n <= 5; ++n) {
        const QString piece = PieceFilePath(source, n);
        QCOMPARE(TestFiles::Size(piece), n < 5 ? kPiece : kLength - 4 * kPiece);
        piecesDisk += TestFiles::DiskBytes(piece);
    }
    QVERIFY(!QFileInfo::exists(PieceFilePath(source, 6)));
    QVERIFY2(piecesDisk <= sourceDisk + 64 * kKiB,
        qPrintable(
            QStringLiteral("pieces take %1 bytes of disk, the source %2").arg(piecesDisk).arg(sourceDisk)));
    for (const Block& block : blocks) {
        // A block may straddle two pieces.
        QByteArray inPieces;
        for (qint64 at = block.offset; at < block.offset + block.bytes.size();) {
            const qint64 n = at / kPiece + 1;
            const qint64 take = std::min<qint64>(block.offset + block.bytes.size() - at, n * kPiece - at);
            inPieces += TestFiles::ReadAt(PieceFilePath(source, n), at - (n - 1) * kPiece, take);
            at += take;
        }
        QCOMPARE(inPieces, block.bytes);
    }

    const QString original = dir.filePath(QStringLiteral("original.img"));
    QVERIFY(QFile::rename(source, original));
    // The checksums were made in the same pass, holes and all, and vouch for the join.
    QVERIFY(QFileInfo::exists(SetFiles(source).Checksums()));
    RecordingObserver joining;
    JoinReport report;
    QCOMPARE(RunJoin({PieceFilePath(source, 1), 128 * kMiB, true, std::nullopt, &report}, joining),
        RunOutcome::Completed);
    QVERIFY(report.verified);
    QCOMPARE(TestFiles::Size(source), kLength);
    QVERIFY2(TestFiles::DiskBytes(source) <= sourceDisk + 64 * kKiB,
        qPrintable(QStringLiteral("joined file takes %1 bytes of disk").arg(TestFiles::DiskBytes(source))));
    for (const Block& block : blocks)
        QCOMPARE(TestFiles::ReadAt(source, block.offset, block.bytes.size()), block.bytes);
    QCOMPARE(TestFiles::ReadAt(source, 3 * kGiB, kMiB), QByteArray(kMiB, '\0'));
}

// Piece sizes that are and are not multiples of the 4096-byte block, where the kernel
// may share extents between the source and a piece: the bytes must be the same as a
// plain copy would give.
void TestLargeFiles::xfsRoundTrip_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("pieceSize");
    QTest::addColumn<qint64>("buffer");
    QTest::addColumn<bool>("sparse");

    QTest::newRow("block multiple") << 24 * kMiB + 5000 << 8 * kMiB << 4 * kMiB << false;
    QTest::newRow("not a block multiple") << 24 * kMiB + 5000 << 8 * kMiB + 1000 << 4 * kMiB << false;
    QTest::newRow("small unaligned pieces") << kMiB + 7 << qint64(100000) << qint64(65536) << false;
    QTest::newRow("with holes, block multiple") << 40 * kMiB << 8 * kMiB << 4 * kMiB << true;
    QTest::newRow("with holes, not a block multiple") << 40 * kMiB << 8 * kMiB - 123 << 4 * kMiB << true;
}

void TestLargeFiles::xfsRoundTrip()
{
    QFETCH(qint64, length);
    QFETCH(qint64, pieceSize);
    QFETCH(qint64, buffer);
    QFETCH(bool, sparse);

    XfsLoopMount xfs;
    const QString why = xfs.setUp(300 * kMiB);
    if (!why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no XFS loop mount: ") + why));

    const QString source = xfs.mountPoint() + QStringLiteral("/movie.mov");
    QByteArray data;
    if (sparse) {
        // Data, a hole of 12 MiB starting inside a piece, data to the end.
        data = TestFiles::Pattern(length, 5);
        data.replace(10 * kMiB, 12 * kMiB, QByteArray(12 * kMiB, '\0'));
        QVERIFY2(TestFiles::MakeSparse(source, length), qPrintable(qt_error_string()));
        QVERIFY2(TestFiles::WriteAt(source, 0, data.left(10 * kMiB)), qPrintable(qt_error_string()));
        QVERIFY2(TestFiles::WriteAt(source, 22 * kMiB, data.mid(22 * kMiB)), qPrintable(qt_error_string()));
    } else {
        data = TestFiles::Pattern(length, 6);
        QVERIFY2(TestFiles::WriteFile(source, data), qPrintable(qt_error_string()));
    }

    RecordingObserver splitting;
    QCOMPARE(RunSplit({source, pieceSize, buffer}, splitting), RunOutcome::Completed);
    const qint64 count = PieceCount(length, pieceSize);
    for (qint64 n = 1; n <= count; ++n)
        QCOMPARE(TestFiles::ReadFile(PieceFilePath(source, n)), data.mid((n - 1) * pieceSize, pieceSize));
    QVERIFY(!QFileInfo::exists(PieceFilePath(source, count + 1)));

    // Changing the source afterwards must not show through shared blocks.
    QVERIFY2(TestFiles::WriteAt(source, 0, QByteArray(8192, 'x')), qPrintable(qt_error_string()));
    QCOMPARE(TestFiles::ReadFile(PieceFilePath(source, 1)).left(8192), data.left(8192));

    QVERIFY(QFile::remove(source));
    RecordingObserver joining;
    QCOMPARE(RunJoin({PieceFilePath(source, 1), buffer, true}, joining), RunOutcome::Completed);
    QCOMPARE(TestFiles::ReadFile(source), data);
    QCOMPARE(joining.progress.last(), 100);
}

QTEST_GUILESS_MAIN(TestLargeFiles)
#include "tst_large_files.moc"
