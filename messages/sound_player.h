#pragma once

// Plays one sound file without blocking: the file is decoded here (AIFF, see
// aiff_reader.h) and handed to the default audio output, which plays it on its own.

#include <QString>

enum class SoundStart {
    Started, // the sound is playing (or had no samples to play)
    Beeped, // no such file, or not a sound that can be played: the system beep
    NoOutput, // no audio output device: the system beep, which needs none
};

// Starts playing the AIFF file at path at volume 0..100 (-1 keeps the sound's own
// level) and returns at once. Never fails loudly: anything that keeps the sound from
// playing gives the system beep instead.
SoundStart PlaySoundFile(const QString& path, int volume);
