#include "desktop/desktop_progress.h"

#include "text/program_name.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

namespace {

DesktopProgressSink* g_sink = nullptr;

// The launcher entry the docks match the signal against: the installed desktop entry.
const QString kApplicationUri = QStringLiteral("application://%1.desktop").arg(ApplicationId());

// The session bus, or none: without an address there is no session to talk to (and
// asking the library to find one may start a bus of its own).
bool SessionBus(QDBusConnection& bus)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    bus = QDBusConnection::sessionBus();
    return bus.isConnected();
}

void SendLauncherEntry(double fraction, bool visible)
{
    if (g_sink) {
        g_sink->TaskbarProgress(fraction, visible);
        return;
    }
    QDBusConnection bus(QStringLiteral("none"));
    if (!SessionBus(bus))
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/brackenhold/sundra/launcherentry"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const QVariantMap properties {
        {QStringLiteral("progress"), fraction},
        {QStringLiteral("progress-visible"), visible},
    };
    signal << kApplicationUri << properties;
    bus.send(signal);
}

} // namespace

void ShowTaskbarProgress(double fraction)
{
    SendLauncherEntry(std::clamp(fraction, 0.0, 1.0), true);
}

void ClearTaskbarProgress()
{
    SendLauncherEntry(0.0, false);
}

void NotifyDesktop(const QString& sentence)
{
    if (g_sink) {
        g_sink->Notification(ProgramName(), sentence);
        return;
    }
    QDBusConnection bus(QStringLiteral("none"));
    if (!SessionBus(bus))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    call << ProgramName() << quint32(0) << QStringLiteral("sundra") << ProgramName() << sentence
         << QStringList() << QVariantMap {{QStringLiteral("desktop-entry"), QStringLiteral("sundra")}}
         << qint32(-1);
    // Sent without waiting for the answer: a busy or missing notification server
    // must not hold the window up.
    bus.send(call);
}

DesktopProgressSink* SetDesktopProgressSink(DesktopProgressSink* sink)
{
    DesktopProgressSink* previous = g_sink;
    g_sink = sink;
    return previous;
}
