#pragma once

// The completion alert given after a split or join ends normally: a sound, then
// (after a one-second pause when both are on) a spoken sentence, then a dialog, each
// as the preferences say at that moment.

#include <QString>

void AlertUser(const QString& spokenText, const QString& dialogText);

// Plays the named alert sound from the resources folder ("Tink" plays Tink.aiff) at
// volume 0..100 (-1 keeps the sound's own); the system beep when there is no such
// file. Returns as soon as playing has started; never blocks the window.
void PlaySound(const QString& name, int volume);

// Test seam for the alert: what the alert does, in order, goes to the output while
// one is installed instead of the speakers, the speech engine and the dialog.
class AlertOutput {
public:
    virtual ~AlertOutput() = default;
    virtual void PlaySound(const QString& name, int volume) = 0;
    virtual void Wait(int milliseconds) = 0;
    virtual void Speak(const QString& text) = 0;
    virtual void ShowDialog(const QString& text) = 0;
};
// Installs an output (nullptr restores the real one); returns the previous one.
AlertOutput* SetAlertOutput(AlertOutput* output);
