#include "messages/alert.h"

#include "messages/message_windows.h"
#include "messages/sound_player.h"
#include "messages/speech.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "text/resource_path.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// Plays the named sound from the resources folder; an empty name would name the folder
// itself: it has no sound, so it beeps.
void PlayResourceSound(const QString& name, int volume)
{
    PlaySoundFile(name.isEmpty() ? QString() : ResourceFile(name + QLatin1String(".aiff")), volume);
}

constexpr int kAlertVolume = 100;
// The pause between the sound and the spoken sentence, so that the two do not mix.
constexpr int kSpeechAfterSoundMs = 1000;

// The speakers, the speech engine and the alert window.
class RealOutput : public AlertOutput {
public:
    void PlaySound(const QString& name, int volume) override { PlayResourceSound(name, volume); }

    // The window keeps painting meanwhile, but takes no clicks or keys: the pause
    // stands for a plain wait.
    void Wait(int milliseconds) override
    {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    void Speak(const QString& text) override { SpeakInBackground(text); }
    void ShowDialog(const QString& text) override { Messages::ShowAlertWindow(text); }
};

AlertOutput* g_output = nullptr;

AlertOutput& Output()
{
    static RealOutput real;
    return g_output ? *g_output : real;
}

} // namespace

AlertOutput* SetAlertOutput(AlertOutput* output)
{
    AlertOutput* previous = g_output;
    g_output = output;
    return previous;
}

void AlertUser(const QString& spokenText, const QString& dialogText)
{
    // Each switch is read when its step comes, so the file as it is now decides.
    if (!GetBoolPref(PrefKeys::Alert()))
        return;
    AlertOutput& output = Output();
    bool soundPlayed = false;
    if (GetBoolPref(PrefKeys::AlertSound())) {
        output.PlaySound(GetPref(PrefKeys::Sound()), kAlertVolume);
        soundPlayed = true;
    }
    if (GetBoolPref(PrefKeys::AlertSpeak())) {
        if (soundPlayed)
            output.Wait(kSpeechAfterSoundMs);
        output.Speak(spokenText);
    }
    if (GetBoolPref(PrefKeys::AlertDialog()))
        output.ShowDialog(dialogText);
}

void PlaySound(const QString& name, int volume)
{
    // The notify options' Test button comes here; with a test output installed it
    // records the call like the alert's own sounds.
    Output().PlaySound(name, volume);
}
