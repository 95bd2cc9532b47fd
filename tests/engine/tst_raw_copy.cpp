// The copier under the loops: every transfer method gives the same bytes at the same
// offsets, holes stay holes, an input that ends early is a failure, a copy between
// two filesystems falls back to a method that works there, and an output never
// destroys an input. And how much memory a run may hold instead of reading twice.

#include "engine/files/byte_copier.h"
#include "engine/files/memory_budget.h"
#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "support/recording_observer.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(ByteCopier::Method)

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kHoleBlock = 64 * kKiB; // larger than any filesystem block here

// A source with data, a hole and data again: [0, 64K) data, [64K, 1M + 64K) hole,
// [1M + 64K, 1M + 192K) data. The expected bytes hold zeros where the hole is.
struct HoledSource {
    QByteArray expected;
    qint64 holeStart = kHoleBlock;
    qint64 holeEnd = kMiB + kHoleBlock;

    bool create(const QString& path)
    {
        const QByteArray head = TestFiles::Pattern(kHoleBlock, 7);
        const QByteArray tail = TestFiles::Pattern(2 * kHoleBlock, 8);
        expected = head + QByteArray(static_cast<qsizetype>(holeEnd - holeStart), '\0') + tail;
        return TestFiles::MakeSparse(path, expected.size()) && TestFiles::WriteAt(path, 0, head)
            && TestFiles::WriteAt(path, holeEnd, tail);
    }
};

dev_t DeviceOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

} // namespace

class TestRawCopy : public QObject {
    Q_OBJECT

private slots:
    // The control group's memory limit, as /proc/self/cgroup and the group files give
    // it: version 2 and version 1, the smallest along the path up, "max" for none.
    void cgroupMemoryLimit_data()
    {
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QByteArrayList>("files"); // path=value under the cgroup root
        QTest::addColumn<qint64>("limit"); // -1: none
        QTest::newRow("v2, own limit")
            << QByteArray("0::/user.slice/app\n") << QByteArrayList {"user.slice/app/memory.max=1073741824"}
            << qint64(1073741824);
        QTest::newRow("v2, a parent's smaller limit")
            << QByteArray("0::/user.slice/app\n")
            << QByteArrayList {"user.slice/app/memory.max=max", "user.slice/memory.max=536870912"}
            << qint64(536870912);
        QTest::newRow("v2, no limit anywhere")
            << QByteArray("0::/user.slice/app\n") << QByteArrayList {"user.slice/app/memory.max=max"}
            << qint64(-1);
        QTest::newRow("v1, the memory controller among others")
            << QByteArray("12:pids:/x\n7:memory,foo:/bench\n1:name=systemd:/y\n")
            << QByteArrayList {"memory/bench/memory.limit_in_bytes=805306368",
                   "memory/memory.limit_in_bytes=9223372036854771712"}
            << qint64(805306368);
        QTest::newRow("v1 without a memory controller")
            << QByteArray("12:pids:/x\n") << QByteArrayList {"pids/x/pids.max=100"} << qint64(-1);
        QTest::newRow("garbage") << QByteArray("no colons here\n::\n") << QByteArrayList() << qint64(-1);
    }
    void cgroupMemoryLimit()
    {
        QFETCH(QByteArray, cgroup);
        QFETCH(QByteArrayList, files);
        QFETCH(qint64, limit);
        QTemporaryDir root;
        for (const QByteArray& file : files) {
            const qsizetype equals = file.indexOf('=');
            const QString path = root.filePath(QString::fromUtf8(file.left(equals)));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(TestFiles::WriteFile(path, file.mid(equals + 1) + "\n"));
        }
        QCOMPARE(CgroupMemoryLimit(cgroup, root.path()).value_or(-1), limit);
    }

    void methodsGiveSameBytes_data();
    void methodsGiveSameBytes();
    void shortInputFails_data();
    void shortInputFails();
    void acrossFilesystems_data();
    void acrossFilesystems();
    void pendingFileTakesItsName_data();
    void pendingFileTakesItsName();
    void openRefusesNonFiles();
};

void TestRawCopy::methodsGiveSameBytes_data()
{
    QTest::addColumn<ByteCopier::Method>("method");
    QTest::addColumn<qint64>("buffer");
    QTest::addColumn<qint64>("inOffset");
    QTest::addColumn<qint64>("outOffset");
    QTest::addColumn<qint64>("count");

    const struct {
        const char* name;
        ByteCopier::Method method;
    } methods[] = {
        {"copy_file_range", ByteCopier::Method::CopyFileRange},
        {"sendfile", ByteCopier::Method::SendFile},
        {"read/write", ByteCopier::Method::ReadWrite},
    };
    const qint64 all = kMiB + 3 * kHoleBlock;
    for (const auto& m : methods) {
        QTest::addRow("%s, whole file", m.name) << m.method << 4 * kKiB << qint64(0) << qint64(0) << all;
        QTest::addRow("%s, from inside the hole to inside the data", m.name)
            << m.method << 4 * kKiB << kHoleBlock + 100 << qint64(5) << kMiB;
        QTest::addRow("%s, odd offsets, 1-byte buffer", m.name)
            << m.method << qint64(1) << kHoleBlock - 7 << qint64(3) << qint64(20);
        QTest::addRow("%s, only hole", m.name)
            << m.method << 4 * kKiB << 2 * kHoleBlock << qint64(0) << kHoleBlock;
        QTest::addRow("%s, to the end, buffer larger than the file", m.name)
            << m.method << 4 * kMiB << qint64(1) << qint64(0) << all - 1;
    }
}

void TestRawCopy::methodsGiveSameBytes()
{
    QFETCH(ByteCopier::Method, method);
    QFETCH(qint64, buffer);
    QFETCH(qint64, inOffset);
    QFETCH(qint64, outOffset);
    QFETCH(qint64, count);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    HoledSource source;
    const QString inPath = dir.filePath(QStringLiteral("in"));
    const QString outPath = dir.filePath(QStringLiteral("out"));
    QVERIFY(source.create(inPath));

    RawFile in = RawFile::OpenForReading(inPath);
    PendingFile out = PendingFile::Create(outPath);
    QVERIFY(in.IsOpen() && out.IsOpen());
    ByteCopier copier(buffer);
    copier.ForceMethod(method);
    QVERIFY(copier.Copy(in.Descriptor(), inOffset, out.File().Descriptor(), outOffset, count));
    if (method == ByteCopier::Method::ReadWrite)
        QCOMPARE(copier.CurrentMethod(), ByteCopier::Method::ReadWrite);
    // A hole at the end is left to the caller, who sets the length.
    QVERIFY(out.File().ExtendTo(outOffset + count));
    QVERIFY(out.Commit(PendingFile::Flush::No));

    QByteArray expected(static_cast<qsizetype>(outOffset), '\0');
    expected += source.expected.mid(inOffset, count);
    QCOMPARE(TestFiles::ReadFile(outPath), expected);

    // Where the range crossed the whole hole, the output has it as a hole too.
    if (inOffset <= source.holeStart && inOffset + count >= source.holeEnd)
        QVERIFY(TestFiles::DiskBytes(outPath) < TestFiles::Size(outPath) - kMiB / 2);
}

// An input shorter than the range asked for fails the copy with every method.
void TestRawCopy::shortInputFails_data()
{
    QTest::addColumn<ByteCopier::Method>("method");
    QTest::addColumn<qint64>("inOffset");
    QTest::addColumn<qint64>("count");

    const qint64 length = 10000;
    QTest::newRow("copy_file_range, ends inside")
        << ByteCopier::Method::CopyFileRange << qint64(9000) << qint64(2000);
    QTest::newRow("copy_file_range, starts past the end")
        << ByteCopier::Method::CopyFileRange << length + 10 << qint64(5);
    QTest::newRow("sendfile, ends inside") << ByteCopier::Method::SendFile << qint64(9000) << qint64(2000);
    QTest::newRow("read/write, ends inside") << ByteCopier::Method::ReadWrite << qint64(0) << length + 1;
    QTest::newRow("read/write, starts at the end") << ByteCopier::Method::ReadWrite << length << qint64(1);
}

void TestRawCopy::shortInputFails()
{
    QFETCH(ByteCopier::Method, method);
    QFETCH(qint64, inOffset);
    QFETCH(qint64, count);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString inPath = dir.filePath(QStringLiteral("in"));
    QVERIFY2(TestFiles::WriteFile(inPath, TestFiles::Pattern(10000)), qPrintable(qt_error_string()));
    RawFile in = RawFile::OpenForReading(inPath);
    PendingFile out = PendingFile::Create(dir.filePath(QStringLiteral("out")));
    QVERIFY(in.IsOpen() && out.IsOpen());
    ByteCopier copier(4096);
    copier.ForceMethod(method);
    QVERIFY(!copier.Copy(in.Descriptor(), inOffset, out.File().Descriptor(), 0, count));
}

// /dev/shm is a memory filesystem, the temporary folder a disk one: copy_file_range
// refuses such a pair, and the copier must get there by another way, holes and all.
void TestRawCopy::acrossFilesystems_data()
{
    QTest::addColumn<bool>("fromMemory");
    QTest::newRow("memory to disk") << true;
    QTest::newRow("disk to memory") << false;
}

void TestRawCopy::acrossFilesystems()
{
    QFETCH(bool, fromMemory);

    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        QSKIP("/dev/shm is not writable here");
    QTemporaryDir memory(QStringLiteral("/dev/shm/sundra-test-XXXXXX"));
    QTemporaryDir disk;
    QVERIFY(memory.isValid() && disk.isValid());
    if (DeviceOf(memory.path()) == DeviceOf(disk.path()))
        QSKIP("/dev/shm and the temporary folder are on the same filesystem here");

    const QString inPath = (fromMemory ? memory : disk).filePath(QStringLiteral("in"));
    const QString outPath = (fromMemory ? disk : memory).filePath(QStringLiteral("out"));
    HoledSource source;
    QVERIFY(source.create(inPath));
    const qint64 length = source.expected.size();

    RawFile in = RawFile::OpenForReading(inPath);
    PendingFile out = PendingFile::Create(outPath);
    QVERIFY(in.IsOpen() && out.IsOpen());
    ByteCopier copier(64 * kKiB);
    QVERIFY(copier.Copy(in.Descriptor(), 0, out.File().Descriptor(), 0, length));
    QVERIFY(copier.CurrentMethod() != ByteCopier::Method::CopyFileRange);
    QVERIFY(out.File().ExtendTo(length));
    QVERIFY(out.Commit(PendingFile::Flush::Yes));

    QCOMPARE(TestFiles::ReadFile(outPath), source.expected);
    QVERIFY(TestFiles::DiskBytes(outPath) < length - kMiB / 2);
}

// A new output takes its name only when committed, and then replaces whatever name
// stood there without following it: a link to the input (symbolic or hard) is
// replaced and the input keeps its bytes; a folder or a pipe there is refused and
// stays. Uncommitted, it leaves nothing under any name.
void TestRawCopy::pendingFileTakesItsName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("commits");

    QTest::newRow("symbolic link to the input") << QStringLiteral("symlink") << true;
    QTest::newRow("hard link to the input") << QStringLiteral("hardlink") << true;
    QTest::newRow("dangling link") << QStringLiteral("dangling") << true;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
    QTest::newRow("named pipe") << QStringLiteral("pipe") << false;
    QTest::newRow("unrelated file") << QStringLiteral("other") << true;
    QTest::newRow("new file") << QStringLiteral("new") << true;
}

void TestRawCopy::pendingFileTakesItsName()
{
    QFETCH(QString, kind);
    QFETCH(bool, commits);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString inPath = dir.filePath(QStringLiteral("in"));
    const QByteArray data = TestFiles::Pattern(5000);
    QVERIFY2(TestFiles::WriteFile(inPath, data), qPrintable(qt_error_string()));
    const QString outPath = dir.filePath(QStringLiteral("out"));
    if (kind == QLatin1String("symlink"))
        QVERIFY(QFile::link(inPath, outPath));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), outPath));
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(inPath).constData(), QFile::encodeName(outPath).constData()), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY2(QDir().mkdir(outPath), qPrintable(qt_error_string()));
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(outPath).constData(), 0644), 0);
    else if (kind == QLatin1String("other"))
        QVERIFY2(TestFiles::WriteFile(outPath, "old contents"), qPrintable(qt_error_string()));
    const ItemKind before = ExamineItem(outPath);

    {
        PendingFile dropped = PendingFile::Create(outPath);
        QVERIFY(dropped.IsOpen());
        QVERIFY(::write(dropped.File().Descriptor(), "x", 1) == 1);
    }
    QCOMPARE(ExamineItem(outPath), before);
    QCOMPARE(TestFiles::Names(dir.path()).size(), kind == QLatin1String("new") ? 1 : 2);

    PendingFile out = PendingFile::Create(outPath);
    QVERIFY(out.IsOpen());
    QVERIFY(::write(out.File().Descriptor(), "new", 3) == 3);
    QCOMPARE(out.Commit(PendingFile::Flush::Yes), commits);
    if (commits) {
        QCOMPARE(ExamineItem(outPath), ItemKind::File);
        QCOMPARE(TestFiles::ReadFile(outPath), QByteArray("new"));
    } else {
        QCOMPARE(ExamineItem(outPath), before);
    }
    QCOMPARE(TestFiles::ReadFile(inPath), data);
    QCOMPARE(TestFiles::Names(dir.path()).size(), 2); // nothing hidden left behind
}

void TestRawCopy::openRefusesNonFiles()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(!RawFile::OpenForReading(dir.path()).IsOpen());
    QVERIFY(!RawFile::OpenForReading(dir.filePath(QStringLiteral("missing"))).IsOpen());
    QVERIFY(!RawFile::OpenForReading(QString()).IsOpen());
    QVERIFY(!RawFile::OpenForReading(QStringLiteral("/dev/zero")).IsOpen());
}

QTEST_GUILESS_MAIN(TestRawCopy)
#include "tst_raw_copy.moc"
