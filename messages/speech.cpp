#include "messages/speech.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLocale>
#include <QMediaDevices>
#include <QPointer>
#include <QStringList>
#include <QTextToSpeech>
#include <QThread>

namespace {

// How long the speech server may take to answer before it is taken to be stuck.
constexpr int kServerAnswerMs = 500;
// Sentences kept while one is being spoken; more are dropped rather than pile up
// behind an engine that never finishes.
constexpr qsizetype kMaxWaiting = 4;
// How long the program, when it ends, waits for the speech thread to let go.
constexpr int kStopMs = 2000;

const QString kSpeechd = QStringLiteral("speechd");
const QString kFlite = QStringLiteral("flite");

// The local socket of the speech-dispatcher server, as its client library finds it;
// empty when the server is reached some other way.
QString SpeechDispatcherSocket()
{
    const QString address = qEnvironmentVariable("SPEECHD_ADDRESS");
    if (!address.isEmpty()) {
        const QString prefix = QStringLiteral("unix_socket:");
        return address.startsWith(prefix) ? address.mid(prefix.size()) : QString();
    }
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        runtime = qEnvironmentVariable("XDG_CACHE_HOME");
        if (runtime.isEmpty())
            runtime = QDir::home().filePath(QStringLiteral(".cache"));
    }
    return QDir(runtime).filePath(QStringLiteral("speech-dispatcher/speechd.sock"));
}

// The speech-dispatcher engine connects at once and waits for the server's answer
// without a time limit; a server stuck on an audio output that went away never
// answers, and no sentence would be spoken again. So the server is asked first, with
// a limit, and Flite speaks instead when it keeps silent. True when it answers, or
// when there is none yet (the engine then starts one).
bool SpeechDispatcherAnswers()
{
    const QString path = SpeechDispatcherSocket();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kServerAnswerMs))
        return socket.error() != QLocalSocket::SocketTimeoutError; // a stale socket: a new server is started
    socket.write("SET SELF CLIENT_NAME user:sundra:probe\r\n");
    const bool answered = socket.waitForReadyRead(kServerAnswerMs);
    socket.abort();
    return answered;
}

// An English voice when the engine has one: the system's own English, else US English,
// else any English.
void ChooseEnglish(QTextToSpeech* engine)
{
    const QList<QLocale> locales = engine->availableLocales();
    const QLocale system = QLocale::system();
    const auto find = [&](auto matches) -> const QLocale* {
        for (const QLocale& locale : locales) {
            if (matches(locale))
                return &locale;
        }
        return nullptr;
    };
    const QLocale* chosen = nullptr;
    if (system.language() == QLocale::English)
        chosen = find([&](const QLocale& l) {
            return l.language() == QLocale::English && l.territory() == system.territory();
        });
    if (!chosen)
        chosen = find([](const QLocale& l) {
            return l.language() == QLocale::English && l.territory() == QLocale::UnitedStates;
        });
    if (!chosen)
        chosen = find([](const QLocale& l) { return l.language() == QLocale::English; });
    if (chosen)
        engine->setLocale(*chosen);
}

// The first engine that starts without an error: speech-dispatcher (the desktop's
// own speech service), else Flite (built in, needs no server), else any other.
QTextToSpeech* CreateEngine(QObject* parent)
{
    const QStringList available = QTextToSpeech::availableEngines();
    QStringList order {kSpeechd, kFlite};
    for (const QString& name : available) {
        if (!order.contains(name))
            order.append(name);
    }
    for (const QString& name : std::as_const(order)) {
        if (!available.contains(name))
            continue;
        if (name == kSpeechd && !SpeechDispatcherAnswers())
            continue;
        auto* engine = new QTextToSpeech(name, parent);
        if (engine->state() != QTextToSpeech::Error) {
            ChooseEnglish(engine);
            return engine;
        }
        delete engine;
    }
    return nullptr;
}

// Lives in the speech thread: makes the engine when the first sentence comes, then
// speaks the sentences one after the other (saying one while another is spoken would
// cut that one off). Nothing waits on it: an engine without a working output can stay
// "speaking" for ever, and then later sentences are dropped.
class SpeechWorker : public QObject {
public:
    void Say(const QString& text)
    {
        if (m_waiting.size() < kMaxWaiting)
            m_waiting.append(text);
        if (!m_speaking)
            SpeakNext();
    }

private:
    void SpeakNext()
    {
        if (m_waiting.isEmpty())
            return;
        if (m_engine && m_engine->state() == QTextToSpeech::Error) {
            delete m_engine; // choose afresh: the service may be back
            m_engine = nullptr;
        }
        if (!m_engine) {
            m_engine = CreateEngine(this);
            if (!m_engine) {
                m_waiting.clear();
                return;
            }
            connect(m_engine, &QTextToSpeech::stateChanged, this, &SpeechWorker::StateChanged);
        }
        m_speaking = true;
        m_engine->say(m_waiting.takeFirst());
    }

    void StateChanged(QTextToSpeech::State state)
    {
        if (!m_speaking || (state != QTextToSpeech::Ready && state != QTextToSpeech::Error))
            return;
        m_speaking = false;
        // Not from inside the engine's own signal: the next sentence may replace it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_speaking)
                    SpeakNext();
            },
            Qt::QueuedConnection);
    }

    QTextToSpeech* m_engine = nullptr;
    bool m_speaking = false;
    QStringList m_waiting;
};

// The engines start slowly (speech-dispatcher lists every voice it has, for seconds)
// and may block on a stuck server, so they live in a thread of their own and the
// window never waits for them. Owned by the application object.
class SpeechThread : public QObject {
public:
    explicit SpeechThread(QObject* parent)
        : QObject(parent)
        , m_thread(new QThread)
        , m_worker(new SpeechWorker)
    {
        m_thread->setObjectName(QStringLiteral("speech"));
        m_worker->moveToThread(m_thread);
        connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start();
    }

    ~SpeechThread() override
    {
        m_thread->quit();
        if (m_thread->wait(QDeadlineTimer(kStopMs)))
            delete m_thread;
        // Otherwise it is stuck inside the speech service and ends with the process.
    }

    void Say(const QString& text)
    {
        SpeechWorker* worker = m_worker;
        QMetaObject::invokeMethod(
            worker, [worker, text] { worker->Say(text); }, Qt::QueuedConnection);
    }

private:
    QThread* m_thread;
    SpeechWorker* m_worker;
};

} // namespace

void SpeakInBackground(const QString& text)
{
    if (!QCoreApplication::instance())
        return;
    // Nothing could be heard; and a speech service with nowhere to send its sound
    // hangs in the middle of the sentence.
    if (QMediaDevices::defaultAudioOutput().isNull())
        return;
    static QPointer<SpeechThread> speech;
    if (!speech)
        speech = new SpeechThread(QCoreApplication::instance());
    speech->Say(text);
}
