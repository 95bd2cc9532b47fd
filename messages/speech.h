#pragma once

// The spoken part of the completion alert, through the system's speech synthesis.

#include <QString>

// Starts speaking text in the background and returns at once; a sentence still being
// spoken is not cut off, the new one follows it. Says nothing when there is no audio
// output or no speech engine.
void SpeakInBackground(const QString& text);
