#include "messages/sound_player.h"

#include "messages/aiff_reader.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTimer>

#include <cstring>

namespace {

// Alert sounds last a second or two; a file this large is not one of them.
constexpr qint64 kMaxSoundFileBytes = qint64 {64} * 1024 * 1024;
// How long past the sound's own length a player waits for its output to report the
// end before giving up on it, so a stalled output cannot keep a player forever.
constexpr qint64 kEndGraceMs = 5000;
constexpr int kMaxVolume = 100;

void Beep()
{
    // The beep goes through the window system, which exists only with a GUI application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

// The samples as 16-bit PCM in native order, a format every output device takes.
QByteArray ToInt16(const AiffSound& sound)
{
    const qsizetype count = sound.samples.size() / sound.sampleBytes;
    QByteArray pcm(count * qsizetype(sizeof(qint16)), Qt::Uninitialized);
    const char* in = sound.samples.constData();
    char* out = pcm.data();
    for (qsizetype i = 0; i < count; ++i, in += sound.sampleBytes, out += sizeof(qint16)) {
        qint16 value = 0;
        if (sound.sampleBytes == 1) {
            qint8 s = 0;
            std::memcpy(&s, in, sizeof s);
            value = static_cast<qint16>(s * 256);
        } else if (sound.sampleBytes == 2) {
            std::memcpy(&value, in, sizeof value);
        } else {
            qint32 s = 0;
            std::memcpy(&s, in, sizeof s);
            value = static_cast<qint16>(s >> 16);
        }
        std::memcpy(out, &value, sizeof value);
    }
    return pcm;
}

// One sound on its way out. It owns the output and the buffer the output reads, and
// deletes itself (and them) when the output has played everything or stopped.
class SoundPlayer : public QObject {
public:
    SoundPlayer(const QAudioDevice& device, const QAudioFormat& format, const QByteArray& pcm, int volume,
        qint64 lengthMs)
        : QObject(QCoreApplication::instance())
    {
        // The output is made first so that it is destroyed before the buffer it reads.
        m_sink = new QAudioSink(device, format, this);
        m_buffer = new QBuffer(this);
        m_buffer->setData(pcm);
        m_buffer->open(QIODevice::ReadOnly);
        if (volume >= 0)
            m_sink->setVolume(qMin(volume, kMaxVolume) / double(kMaxVolume));
        connect(m_sink, &QAudioSink::stateChanged, this, &SoundPlayer::StateChanged);
        QTimer::singleShot(lengthMs + kEndGraceMs, this, &SoundPlayer::Finish);
        m_sink->start(m_buffer);
        if (m_sink->error() != QAudio::NoError)
            Finish();
    }

    ~SoundPlayer() override
    {
        // Reached without Finish() only when the application ends mid-sound.
        m_sink->disconnect(this);
        m_sink->stop();
    }

private:
    void StateChanged(QAudio::State state)
    {
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            Finish();
    }

    void Finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_sink->disconnect(this);
        m_sink->stop();
        deleteLater();
    }

    QAudioSink* m_sink = nullptr;
    QBuffer* m_buffer = nullptr;
    bool m_finished = false;
};

} // namespace

SoundStart PlaySoundFile(const QString& path, int volume)
{
    std::optional<AiffSound> sound;
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxSoundFileBytes)
            sound = ReadAiff(file.read(kMaxSoundFileBytes));
    }
    if (!sound) {
        Beep();
        return SoundStart::Beeped;
    }

    const QAudioDevice device
        = QCoreApplication::instance() ? QMediaDevices::defaultAudioOutput() : QAudioDevice();
    if (device.isNull()) {
        Beep();
        return SoundStart::NoOutput;
    }
    if (sound->frames == 0)
        return SoundStart::Started;

    QAudioFormat format;
    format.setSampleRate(sound->sampleRate);
    format.setChannelCount(sound->channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        Beep();
        return SoundStart::Beeped;
    }
    const qint64 lengthMs = sound->frames * 1000 / sound->sampleRate;
    new SoundPlayer(device, format, ToInt16(*sound), volume, lengthMs);
    return SoundStart::Started;
}
