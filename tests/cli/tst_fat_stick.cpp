// A USB stick as a desktop often sees it: FAT through a user-space driver, which
// keeps no permissions, makes no unnamed files and has no hard links. Split onto it
// with checksums and a join kit, check it, and join back from it.

#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestFatStick : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_mount;
    bool m_mounted = false;

    int Run(const QStringList& arguments, QByteArray* err = nullptr)
    {
        QProcess cli;
        cli.start(QStringLiteral(SUNDRA_CLI), arguments);
        if (!cli.waitForFinished(60000))
            return -1;
        if (err)
            *err = cli.readAllStandardError();
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
            QSKIP("this machine has no FUSE device");
        const QString image = m_dir.filePath(QStringLiteral("stick.img"));
        m_mount = m_dir.filePath(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(m_mount));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(64 * 1048576));
        file.close();
        QCOMPARE(QProcess::execute(
                     QStringLiteral("mkfs.vfat"), {QStringLiteral("-n"), QStringLiteral("STICK"), image}),
            0);
        // A sandbox may offer the device yet refuse user-space mounts: that is the
        // machine's limit, not the program's, and the test says so.
        if (QProcess::execute(
                QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, m_mount})
            != 0)
            QSKIP("this machine refuses FUSE mounts");
        m_mounted = true;
    }

    void cleanupTestCase()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mount});
    }

    // Permissions the stick cannot store fail nothing: the set, its checksum file and
    // the kit are written, checked and joined back.
    void splitCheckJoin()
    {
        const QByteArray data = TestFiles::Pattern(3 * 1048576 + 99);
        const QString source = m_dir.filePath(QStringLiteral("holiday.mkv"));
        QVERIFY(TestFiles::WriteFile(source, data));
        QByteArray err;
        QCOMPARE(Run({QStringLiteral("split"), source, QStringLiteral("--size"), QStringLiteral("1M"),
                         QStringLiteral("--to"), m_mount, QStringLiteral("--kit")},
                     &err),
            0);
        const QString onStick = QDir(m_mount).filePath(QStringLiteral("holiday.mkv"));
        for (const char* name : {".001", ".002", ".003", ".004", ".sha256", ".join.sh", ".join.cmd"})
            QVERIFY2(QFileInfo::exists(onStick + QLatin1String(name)), name);
        QCOMPARE(Run({QStringLiteral("verify"), onStick + QStringLiteral(".001")}), 0);
        QCOMPARE(
            Run({QStringLiteral("join"), onStick + QStringLiteral(".001"), QStringLiteral("--delete")}), 0);
        QCOMPARE(TestFiles::ReadFile(onStick), data);
        QVERIFY(!QFileInfo::exists(onStick + QStringLiteral(".001")));
        // Nothing hidden is left on the stick.
        QCOMPARE(QDir(m_mount)
                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                     .filter(QStringLiteral(".sundra-")),
            QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFatStick)

#include "tst_fat_stick.moc"
