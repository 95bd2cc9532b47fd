#pragma once

// A small tmpfs of its own, standing in for a USB stick: the free space a run sees is
// real, and it can be made read-only. CI runs as root, so a mount that fails is a
// failure, not a reason to skip.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SmallDisk {
public:
    // `size` as mount takes it: "1m", "300k".
    explicit SmallDisk(const QString& size)
    {
        if (!m_dir.isValid())
            return;
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                            QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_dir.path()})
            == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool IsMounted() const { return m_mounted; }
    QString At(const QString& name) const { return m_dir.filePath(name); }
    QString Path() const { return m_dir.path(); }
    // Mounted again read-only: no one, root included, may write to it.
    bool MakeReadOnly() const
    {
        return QProcess::execute(QStringLiteral("mount"),
                   {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir.path()})
            == 0;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
