// A split and a join with many recovery pieces inside a small memory control group:
// every buffer the recovery code holds fits in what the group allows, so the run
// ends with its status instead of being killed for memory it chose to take. Needs a
// memory controller the suite may write to (root); skipped where there is none.

#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// A memory group of its own for the processes put in it, cgroup version 2 or the
// version 1 memory controller; removed again with the object.
class MemoryGroup {
public:
    explicit MemoryGroup(qint64 bytes)
    {
        const QString name = QStringLiteral("sundra-test-%1").arg(::getpid());
        for (const auto& [root, limitFile] : {std::pair {QStringLiteral("/sys/fs/cgroup"), "memory.max"},
                 std::pair {QStringLiteral("/sys/fs/cgroup/memory"), "memory.limit_in_bytes"}}) {
            const bool controller = QFileInfo::exists(root + QStringLiteral("/cgroup.procs"))
                && (QFileInfo::exists(root + QStringLiteral("/cgroup.controllers"))
                    || root.endsWith(QLatin1String("/memory")));
            if (!controller || !QDir(root).mkdir(name))
                continue;
            m_path = root + QLatin1Char('/') + name;
            QFile limit(m_path + QLatin1Char('/') + QLatin1String(limitFile));
            if (limit.open(QIODevice::WriteOnly) && limit.write(QByteArray::number(bytes)) > 0
                && limit.flush())
                return;
            QDir(root).rmdir(name);
            m_path.clear();
        }
    }
    ~MemoryGroup()
    {
        if (!m_path.isEmpty())
            QDir().rmdir(m_path);
    }
    bool IsReady() const { return !m_path.isEmpty(); }
    // Runs the program in the group; its exit status (137 when it was killed).
    int Run(const QStringList& arguments, const QString& folder) const
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        QStringList shell {QStringLiteral("-c"),
            QStringLiteral("echo $$ > \"%1/cgroup.procs\" && exec \"$0\" \"$@\"").arg(m_path),
            QStringLiteral(SUNDRA_CLI)};
        process.start(QStringLiteral("/bin/sh"), shell + arguments);
        if (!process.waitForFinished(120000))
            return -1;
        return process.exitStatus() == QProcess::CrashExit ? 128 + 9 : process.exitCode();
    }

private:
    QString m_path;
};

} // namespace

class TestMemoryGroup : public QObject {
    Q_OBJECT

private slots:
    // 31 pieces of 4 MiB with 30 recovery pieces: windows of 4 MiB for 31 outputs on
    // two threads would take 248 MiB; the group allows 128 MiB.
    void manyRecoveryPiecesInASmallGroup()
    {
        MemoryGroup group(qint64 {128} << 20);
        if (!group.IsReady())
            QSKIP("no memory control group can be made here");
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("big"));
        QVERIFY(TestFiles::MakeSparse(source, qint64 {124} << 20));
        QVERIFY(TestFiles::WriteAt(source, 0, TestFiles::Pattern(1 << 20, 7)));
        QCOMPARE(group.Run({QStringLiteral("split"), QStringLiteral("big"), QStringLiteral("--size"),
                               QStringLiteral("4M"), QStringLiteral("--recovery"), QStringLiteral("30"),
                               QStringLiteral("--quiet")},
                     dir.path()),
            0);
        QVERIFY(QFile::rename(source, source + QStringLiteral(".orig")));
        for (int n = 2; n <= 31; ++n)
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("big.%1").arg(n, 3, 10, QLatin1Char('0')))));
        QCOMPARE(group.Run({QStringLiteral("join"), QStringLiteral("big.001"), QStringLiteral("--quiet")},
                     dir.path()),
            0);
        QVERIFY(TestFiles::ReadFile(source) == TestFiles::ReadFile(source + QStringLiteral(".orig")));
    }
};

QTEST_GUILESS_MAIN(TestMemoryGroup)
#include "tst_memory_group.moc"
